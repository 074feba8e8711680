/*
 * Matches the files of one album by exact path. setImagePaths keeps the paths as given, for the
 * dictionary, and a cleaned set for lookups. The constructor and expandOwnPaths both go through
 * it, so the list and the set never drift apart. rootDirectories derives the parent folders from
 * the cleaned set.
 */
#include "kit/core/OQiPhotoAlbumFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPathUtils.h"

#include <QSet>
#include <algorithm>

using namespace OQDictionaryValues;

OQiPhotoAlbumFilter::OQiPhotoAlbumFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
    , _iPhotoAlbumId(stringValue(dictionary, OQBackupFilter_iPhotoAlbumId))
{
    setImagePaths(stringListValue(dictionary, OQBackupFilter_iPhotoAlbumImagePaths));
}

void OQiPhotoAlbumFilter::setImagePaths(const QStringList& paths)
{
    _imagePaths = paths;
    // Empty paths are dropped and duplicates collapse in the set, while the raw list keeps them as
    // given.
    _cleanImagePaths.clear();
    for (const QString& path : paths) {
        if (!path.isEmpty())
            _cleanImagePaths.insert(OQPathUtils::cleanPath(path));
    }
}

QStringList OQiPhotoAlbumFilter::rootDirectories() const
{
    // An album of thousands of photos has them in a few folders: each folder is kept once, before sorting.
    QSet<QString> distinct;
    for (const QString& path : _cleanImagePaths) {
        // QFileInfo::path(), without making a QFileInfo per photo.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // For "/pics/trip/a.jpg" the last slash is at 10, which gives "/pics/trip". For "/a.jpg"
        // the slash is at 0 and would give an empty string, so at least one character is kept and
        // the folder is "/".
        distinct.insert(slash < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(slash, 1)));
    }
    QStringList folders(distinct.cbegin(), distinct.cend());
    folders.sort();
    return OQPathUtils::unionOfDirectories(folders, false);
}

bool OQiPhotoAlbumFilter::matchesItem(const OQBackupFilterItem& item) const
{
    // A plain set lookup, not a prefix test: only the listed files match, never the folder that
    // holds them.
    return itemIsInScope(item) && _cleanImagePaths.contains(item.path());
}

OQFilterPtr OQiPhotoAlbumFilter::copyWithoutChildren() const
{
    return std::make_shared<OQiPhotoAlbumFilter>(*this);
}

void OQiPhotoAlbumFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_iPhotoAlbumId, _iPhotoAlbumId);
    dictionary.insert(OQBackupFilter_iPhotoAlbumImagePaths, _imagePaths);
}

void OQiPhotoAlbumFilter::expandOwnPaths()
{
    QStringList expanded;
    for (const QString& path : std::as_const(_imagePaths))
        expanded.append(OQKitStrings::expandTilde(path));
    setImagePaths(expanded);
}

OQFilterPtr OQiPhotoAlbumGroupFilter::copyWithoutChildren() const
{
    return std::make_shared<OQiPhotoAlbumGroupFilter>(*this);
}
