/*
 * Builds a filter that matches files by extension. The typed list is kept as given for the
 * dictionary form, and a trimmed copy with its prefixes taken off goes into the OQExtensionSet
 * that matchesItem tests.
 */
#include "kit/core/OQFileCategoryFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

OQFileCategoryFilter::OQFileCategoryFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
{
    setExtensions(OQDictionaryValues::stringListValue(dictionary, OQBackupFilter_Extensions));
}

void OQFileCategoryFilter::setExtensions(const QStringList& extensions)
{
    _extensions = extensions;
    QStringList bareExtensions;
    // Example: " *.JPG " is trimmed to "*.JPG", loses "*." and enters the set as "JPG"; "*." alone
    // becomes empty and is dropped.
    for (QString extension : extensions) {
        extension = extension.trimmed();
        if (extension.startsWith(QLatin1String("*.")))
            extension.remove(0, 2);
        else if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty())
            bareExtensions.append(extension);
    }
    _bareExtensions = OQExtensionSet(bareExtensions);
}

bool OQFileCategoryFilter::matchesItem(const OQBackupFilterItem& item) const
{
    // The set holds no empty extension, so a name without one never matches.
    return itemIsInScope(item) && _bareExtensions.containsExtensionOf(item.name());
}

OQFilterPtr OQFileCategoryFilter::copyWithoutChildren() const
{
    // The copy keeps both the typed list and the set built from it.
    return std::make_shared<OQFileCategoryFilter>(*this);
}

void OQFileCategoryFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_Extensions, _extensions);
}
