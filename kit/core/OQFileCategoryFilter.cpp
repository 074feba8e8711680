#include "kit/core/OQFileCategoryFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQPredicate.h"

OQFileCategoryFilter::OQFileCategoryFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
{
    setExtensions(OQDictionaryValues::stringListValue(dictionary, OQBackupFilter_Extensions));
}

void OQFileCategoryFilter::setExtensions(const QStringList& extensions)
{
    _extensions = extensions;
    _lowercaseExtensions.clear();
    for (QString extension : extensions) {
        extension = extension.trimmed();
        if (extension.startsWith(QLatin1String("*.")))
            extension.remove(0, 2);
        else if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty())
            _lowercaseExtensions.append(extension.toLower());
    }
}

bool OQFileCategoryFilter::matchesItem(const OQBackupFilterItem& item) const
{
    if (!itemIsInScope(item))
        return false;
    const QString extension = OQPathExtension(item.name());
    return !extension.isEmpty() && _lowercaseExtensions.contains(extension.toLower());
}

OQFilterPtr OQFileCategoryFilter::copyWithoutChildren() const
{
    return std::make_shared<OQFileCategoryFilter>(*this);
}

void OQFileCategoryFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_Extensions, _extensions);
}
