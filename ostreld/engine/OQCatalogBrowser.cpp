/*
 * Turns catalog queries into the records a browser of the store is sent. Each request resolves a
 * shown path to the catalog nodes whose names show alike. It then walks their children, either as
 * the heads stand now or as a snapshot dated by the caller held them, and keeps those the filter
 * and the deleted-items option allow. Records go to the caller's send callback in batches, the
 * last marked final, and a send that returns false ends the walk. The catalog is used only through
 * the reference given at construction, so one browser is used by one thread at a time.
 */
#include "ostreld/engine/OQCatalogBrowser.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQPathUtils.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQEngineKeys.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>

namespace {

// Catalog dates are seconds with a fraction, rounded to the nearest millisecond: 1.2346 s becomes
// 1235 ms.
QDateTime dateOf(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

// Integer division drops the sub-millisecond part: 1500999999 ns becomes 1500 ms.
QDateTime modificationDateOf(qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000, Qt::UTC);
}

// An entry with no head counts as not deleted.
bool isDeleted(const OQCatalogEntry& entry)
{
    return entry.head && entry.head->deleted;
}

// versionCount leaves deletions out, so the multiple-versions flag needs two stored versions. Size
// and modification date are shown only when there is a head, and a negative size shows as 0.
QVariantMap recordOf(const OQCatalogEntry& entry)
{
    int properties = 0;
    if (entry.versionCount > 1)
        properties |= OQDirectoryContentsFSItemHasMultipleVersions;
    if (isDeleted(entry))
        properties |= OQDirectoryContentsFSItemIsDeleted;
    QVariantMap record { { OQDirectoryContentsFSItemNameKey, OQFileNameCodec::displayName(entry.name) },
        { OQDirectoryContentsFSItemPropertiesKey, properties } };
    if (entry.head) {
        record.insert(OQDirectoryContentsFSItemSizeKey, quint64(std::max<qint64>(entry.head->size, 0)));
        record.insert(OQDirectoryContentsFSItemLastModifiedDateKey, modificationDateOf(entry.head->mtimeNs));
    }
    return record;
}

// The filter judges a file by its head's size, permissions and owner; without a head those fields
// stay as a new item has them. Without a filter every file is in scope.
bool fileIsInScope(const QString& folder, const OQCatalogEntry& entry, const OQFilterPtr& filter)
{
    if (!filter)
        return true;
    OQBackupFilterItem item;
    item.setIsFile(true);
    item.setParent(folder);
    item.setName(entry.name);
    if (entry.head) {
        item.setFileSize(quint64(std::max<qint64>(entry.head->size, 0)));
        item.setPOSIXPermissions(quint16(entry.head->mode));
        item.setUid(entry.head->uid);
        item.setGid(entry.head->gid);
    }
    return filter->matchesItem(item);
}

} // namespace

OQCatalogBrowser::OQCatalogBrowser(OQCatalog& catalog)
    : _catalog(catalog)
{
}

// A folder is in scope when it lies inside a root or holds one, so the folders above a root stay
// browsable on the way down. With root "/home/a", both "/home" and "/home/a/b" pass, "/tmp" does
// not.
bool OQCatalogBrowser::folderIsInScope(const QString& path, const OQFilterPtr& filter)
{
    if (!filter)
        return true;
    const QStringList roots = filter->rootDirectories();
    if (roots.isEmpty())
        return true;
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QString& root) {
        return OQPathUtils::cleanPathIsInsideFolder(path, root) || OQPathUtils::cleanPathIsInsideFolder(root, path);
    });
}

// For each node, folders are listed before files, and a batch goes out whenever the two lists
// together reach batchSize. The final send goes out even when it is empty, but not once the caller
// has stopped.
void OQCatalogBrowser::directoryContents(const QString& path, const OQFilterPtr& filter, int options,
    const SendContents& send, std::optional<double> snapshotDate)
{
    QList<QVariantMap> files;
    QList<QVariantMap> folders;
    const bool includeDeleted = options & OQRequestIncludesDeletedItems;
    bool going = true;
    // Returning `going` makes the visitor stop the catalog walk as soon as a send is refused.
    const auto flushIfFull = [&] {
        if (files.size() + folders.size() < batchSize)
            return true;
        going = send(files, folders, false);
        files.clear();
        folders.clear();
        return going;
    };
    // Folders whose names show alike are listed as one.
    for (const qint64 node : _catalog.nodesForDisplayPath(path, true)) {
        const QString folder = _catalog.pathOf(node);
        if (!folderIsInScope(folder, filter))
            continue;
        const auto forEachChild = [&](bool folders, const std::function<bool(const OQCatalogEntry&)>& visit) {
            if (snapshotDate)
                _catalog.forEachChildAt(node, folders, *snapshotDate, visit);
            else
                _catalog.forEachChild(node, folders, visit);
        };
        forEachChild(true, [&](const OQCatalogEntry& entry) {
            if ((includeDeleted || !isDeleted(entry))
                && folderIsInScope(OQFileSystemEntries::childPath(folder, entry.name), filter))
                folders.append(recordOf(entry));
            return flushIfFull();
        });
        // Files are skipped when the folder walk was stopped.
        if (going) {
            forEachChild(false, [&](const OQCatalogEntry& entry) {
                if ((includeDeleted || !isDeleted(entry)) && fileIsInScope(folder, entry, filter)) {
                    files.append(recordOf(entry));
                    // In a snapshot listing, each file carries the id of the version that snapshot
                    // holds, so that exact version can be asked for.
                    if (snapshotDate)
                        files.last().insert(OQDirectoryContentsFSItemVersionIdKey, heldVersionId(entry, *snapshotDate));
                }
                return flushIfFull();
            });
        }
        if (!going)
            return;
    }
    send(files, folders, true);
}

// When the held version is a deletion, the id is that of the latest stored version dated no later
// than the snapshot, or empty when there is none.
QString OQCatalogBrowser::heldVersionId(const OQCatalogEntry& entry, double snapshotDate)
{
    if (!isDeleted(entry))
        return QString::number(entry.head->id);
    const std::optional<OQCatalogVersion> stored = _catalog.lastStoredVersionAt(entry.node, snapshotDate);
    return stored ? QString::number(stored->id) : QString();
}

// A file node is looked for first, then a folder node with the same shown path; only the first
// node found is listed. Deletions are not listed but give the version before them its deletion
// date, and every record shows the entry's first-stored date as its creation date.
QList<QVariantMap> OQCatalogBrowser::versions(const QString& path)
{
    QList<qint64> nodes = _catalog.nodesForDisplayPath(path, false);
    if (nodes.isEmpty())
        nodes = _catalog.nodesForDisplayPath(path, true);
    QList<QVariantMap> records;
    if (nodes.isEmpty())
        return records;
    const qint64 node = nodes.constFirst();
    const std::optional<OQCatalogEntry> entry = _catalog.entry(node);
    const QList<OQCatalogVersion> history = _catalog.versions(node, maximumVersions);
    for (qsizetype i = 0; i < history.size(); ++i) {
        const OQCatalogVersion& version = history[i];
        if (version.deleted)
            continue;
        QVariantMap record {
            { OQVersionInfoIdKey, QString::number(version.id) },
            { OQVersionInfoVersionCreationDateKey, dateOf(version.date) },
            { OQVersionInfoCreateDateKey, dateOf(entry ? entry->created : version.date) },
            { OQVersionInfoLastModifiedDateKey, modificationDateOf(version.mtimeNs) },
            { OQVersionInfoOriginalSizeKey, quint64(std::max<qint64>(version.size, 0)) },
        };
        // For history [v1, v2, deletion d], the records are v1 and v2, and v2 is marked deleted at
        // d's date.
        if (i + 1 < history.size() && history[i + 1].deleted)
            record.insert(OQVersionInfoDeletedDateKey, dateOf(history[i + 1].date));
        records.append(record);
    }
    return records;
}

// With root folders in the filter, only snapshots of runs that stored or deleted something under
// them are listed. Over maximumSnapshots, the dates at the start of the list are dropped.
void OQCatalogBrowser::snapshots(const OQFilterPtr& filter, const SendDates& send)
{
    QList<double> dates;
    const QStringList roots = filter ? filter->rootDirectories() : QStringList();
    if (roots.isEmpty()) {
        dates = _catalog.snapshotDates();
    } else {
        QList<qint64> subtrees;
        for (const QString& root : roots)
            subtrees.append(_catalog.nodesForDisplayPath(root, true));
        dates = _catalog.snapshotDatesTouching(subtrees);
    }
    if (dates.size() > maximumSnapshots)
        dates.remove(0, dates.size() - maximumSnapshots);
    // Batches grow rather than follow on: with 250 dates and a batchSize of 100, the sends carry
    // 100, then 200, then all 250 marked final.
    for (qsizetype shown = batchSize; shown < dates.size(); shown += batchSize) {
        if (!send(dates.first(shown), false))
            return;
    }
    send(dates, true);
}

void OQCatalogBrowser::search(const QString& keyword, int options, const SendRecords& send)
{
    // Each parent's shown path is cached, so pathOf runs once per folder rather than once per
    // match.
    QHash<qint64, QString> folderPaths;
    QList<QVariantMap> records;
    bool going = true;
    // A keyword found rarely fills a batch late in a large catalog: what was found goes out after a
    // short wait even when the batch is not full.
    QElapsedTimer sinceSent;
    sinceSent.start();
    _catalog.search(keyword, options & OQRequestIncludesDeletedItems, [&](const OQCatalogEntry& entry) {
        auto folder = folderPaths.find(entry.parent);
        if (folder == folderPaths.end())
            folder = folderPaths.insert(entry.parent, OQFileNameCodec::displayName(_catalog.pathOf(entry.parent)));
        QVariantMap record = recordOf(entry);
        record.insert(OQDirectoryContentsFSItemPathKey, *folder);
        records.append(record);
        // Search batches are a quarter of batchSize, and a batch also goes out after the wait, as
        // long as a match has come in.
        if (records.size() >= batchSize / 4 || sinceSent.hasExpired(searchBatchWaitMsecs)) {
            going = send(records, false);
            records.clear();
            sinceSent.restart();
        }
        return going;
    });
    if (going)
        send(records, true);
}

// Names are gathered from every node that shows alike, so the same name can appear twice. The
// whole list is returned at once, with no batches and no snapshot.
QStringList OQCatalogBrowser::directories(const QString& path, const OQFilterPtr& filter, int options)
{
    QStringList names;
    for (const qint64 node : _catalog.nodesForDisplayPath(path, true)) {
        const QString folder = _catalog.pathOf(node);
        _catalog.forEachChild(node, true, [&](const OQCatalogEntry& entry) {
            if (((options & OQRequestIncludesDeletedItems) || !isDeleted(entry))
                && folderIsInScope(OQFileSystemEntries::childPath(folder, entry.name), filter))
                names.append(OQFileNameCodec::displayName(entry.name));
            return true;
        });
    }
    return names;
}
