#pragma once

#include "kit/core/OQFilter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class OQCatalog;
struct OQCatalogEntry;

// Answers the questions a restore window asks of a plan's catalog, in batches: each batch goes
// to `send` as soon as it is full, so that the first rows of a large folder or search arrive
// while the rest is still being read. `send` returns false to stop (the request was aborted).
// Records are in the kit's dictionary form, dates as QDateTime. Names and paths, in records and in
// requests, are as people see them (OQFileNameCodec::displayName): a path whose shown name stands
// for several stored ones names them all.
class OQCatalogBrowser final {
public:
    static constexpr qsizetype batchSize = 1000;
    static constexpr qint64 searchBatchWaitMsecs = 50;

    using SendContents
        = std::function<bool(const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool last)>;
    using SendRecords = std::function<bool(const QList<QVariantMap>& records, bool last)>;
    using SendDates = std::function<bool(const QList<double>& dates, bool last)>;

    static constexpr qsizetype maximumVersions = 1000;
    // More than a year of hourly runs; the last batch of dates, about 80 KB, stays far below what
    // one message of the bus may carry.
    static constexpr qsizetype maximumSnapshots = 10000;

    explicit OQCatalogBrowser(OQCatalog& catalog);

    // The folders and files ever stored in the folder at `path` that the scope filter covers, with
    // their bits (several versions, deleted at the source); a path that is no folder gives nothing.
    // With a snapshot date, the folder as that snapshot held it: only entries stored by then, each
    // as it stood then (deleted when it was deleted by then, several versions when several were
    // stored by then), and a file with the id of its version then.
    void directoryContents(const QString& path, const OQFilterPtr& filter, int options, const SendContents& send,
        std::optional<double> snapshotDate = std::nullopt);
    // The file's stored versions, oldest first (a folder's when no file has the path; the first one's
    // when the path names several); the newest maximumVersions of them, so that the answer fits in
    // one message however many a catalog holds.
    QList<QVariantMap> versions(const QString& path);
    // Dates of the snapshots that stored or deleted something the filter covers, oldest first;
    // every batch has the whole list so far. The newest maximumSnapshots of them only.
    void snapshots(const OQFilterPtr& filter, const SendDates& send);
    // Files whose name contains the keyword whatever the case.
    void search(const QString& keyword, int options, const SendRecords& send);
    // Names of the folders in the folder at `path`.
    QStringList directories(const QString& path, const OQFilterPtr& filter, int options);

    // Whether a folder can hold something the filter covers.
    static bool folderIsInScope(const QString& path, const OQFilterPtr& filter);

private:
    // The id of the version a snapshot holds of a file listed at its date.
    QString heldVersionId(const OQCatalogEntry& entry, double snapshotDate);

    OQCatalog& _catalog;
};
