/*
 * Turns a property list bundled as a resource into filters. filtersNamed finds and reads the file
 * within size and depth limits, and filtersFromList checks its shape and builds one filter per
 * entry through the filters factory. Before that, resolved rewrites the entry's folder, and those
 * of its children, through resolvedFolder. A failure of the whole list gives an empty list, while
 * an OQException thrown for one entry is caught for that entry alone, so the others still load.
 */
#include "plans/OQBundleFilterList.h"

#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "platform/OQBundle.h"
#include "platform/OQException.h"
#include "platform/OQPropertyList.h"

#include <QMetaType>
#include <QStandardPaths>

namespace {

const QString filtersKey = QStringLiteral("filters");

struct UserFolder {
    const char* name;
    QStandardPaths::StandardLocation location;
};

// The names a list may put at the start of a folder, each with the Qt location it stands for;
// resolvedFolder tries them in this order.
constexpr UserFolder userFolders[] = {
    { "$XDG_DESKTOP_DIR", QStandardPaths::DesktopLocation },
    { "$XDG_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation },
    { "$XDG_MUSIC_DIR", QStandardPaths::MusicLocation },
    { "$XDG_PICTURES_DIR", QStandardPaths::PicturesLocation },
    { "$XDG_VIDEOS_DIR", QStandardPaths::MoviesLocation },
    { "$XDG_CONFIG_HOME", QStandardPaths::GenericConfigLocation },
    { "$XDG_DATA_HOME", QStandardPaths::GenericDataLocation },
};

// The dictionary with the folders of it and of its children resolved; throws for an unknown folder name.
QVariantMap resolved(QVariantMap dictionary)
{
    const auto directory = dictionary.find(OQBackupFilter_Directory);
    if (directory != dictionary.end()) {
        const std::optional<QString> folder = OQBundleFilterList::resolvedFolder(directory.value().toString());
        if (!folder) {
            throw OQException(OQException::NSInvalidArgumentException,
                QStringLiteral("Unknown folder \"%1\"").arg(directory.value().toString()));
        }
        directory.value() = *folder;
    }
    // Only children that are maps are resolved, recursively; other children, and a children value
    // that is not a list, pass through unchanged. An unknown folder anywhere below throws out of
    // the top call, so the whole top-level entry is dropped, not just that child.
    const auto children = dictionary.find(OQBackupFilter_Children);
    if (children != dictionary.end() && children.value().typeId() == QMetaType::QVariantList) {
        QVariantList resolvedChildren;
        for (const QVariant& child : children.value().toList())
            resolvedChildren.append(
                child.typeId() == QMetaType::QVariantMap ? QVariant(resolved(child.toMap())) : child);
        children.value() = resolvedChildren;
    }
    return dictionary;
}

} // namespace

std::optional<QString> OQBundleFilterList::resolvedFolder(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('$')))
        return folder;
    for (const UserFolder& userFolder : userFolders) {
        const QLatin1String name(userFolder.name);
        // A name matches only when it stands alone or is followed by '/': "$XDG_DATA_HOME/x"
        // matches, "$XDG_DATA_HOMEx" does not and ends as an unknown name.
        if (folder != name && !folder.startsWith(name + QLatin1Char('/')))
            continue;
        const QString location = QStandardPaths::writableLocation(userFolder.location);
        // With no writable location of that kind the folder cannot be resolved, and resolved turns
        // that into a thrown error.
        if (location.isEmpty())
            return std::nullopt;
        // The rest of the folder, from the '/' on, is appended: "$XDG_MUSIC_DIR/Live" with a music
        // folder "/home/u/Music" gives "/home/u/Music/Live" before abbreviateWithTilde.
        return OQKitStrings::abbreviateWithTilde(location + folder.mid(name.size()));
    }
    return std::nullopt;
}

OQFilterList OQBundleFilterList::filtersNamed(const QString& listName)
{
    const QString path = OQBundle::mainBundle()->pathForResource(listName, QStringLiteral("plist"));
    if (path.isEmpty()) {
        OQLogWarning(QStringLiteral("The list %1 is not in the bundle").arg(listName));
        return {};
    }
    // The reader gets these limits, so a file larger than MaxListBytes or nested deeper than 32
    // levels is refused there.
    OQPropertyListLimits limits;
    limits.maxBytes = MaxListBytes;
    limits.maxDepth = 32;
    QString error;
    const std::optional<QVariant> list = OQPropertyList::readFile(path, &error, limits);
    if (!list) {
        OQLogWarning(QStringLiteral("The list %1 cannot be read: %2").arg(listName, error));
        return {};
    }
    return filtersFromList(*list, listName);
}

OQFilterList OQBundleFilterList::filtersFromList(const QVariant& list, const QString& listName)
{
    const QVariant filters = list.toMap().value(filtersKey);
    // The map is looked up before the type check, but input that is not a map yields an invalid
    // filters value, so both cases reach this one warning.
    if (list.typeId() != QMetaType::QVariantMap || filters.typeId() != QMetaType::QVariantList) {
        OQLogWarning(QStringLiteral("The list %1 has no array of filters").arg(listName));
        return {};
    }
    OQFilterList result;
    for (const QVariant& entry : filters.toList()) {
        // Each entry has its own try, so a non-dictionary, an unknown folder or a refusal by the
        // factory skips only that entry, with one warning.
        try {
            if (entry.typeId() != QMetaType::QVariantMap)
                throw OQException(OQException::NSInvalidArgumentException, QStringLiteral("Not a dictionary"));
            result.append(OQFiltersFactory::instanceFromDictionary(resolved(entry.toMap())));
        } catch (const OQException& exception) {
            OQLogWarning(exception.logText(QStringLiteral("Skipping an entry of the list %1.").arg(listName)));
        }
    }
    return result;
}
