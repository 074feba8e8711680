/*
 * Reads the photo library database through SQLite, read-only, and offers its events and tags as
 * albums, as photo lookups and as a group of album filters. Every lookup goes through library().
 * On each call it stats the file and returns the cached Library while the signature is unchanged.
 * Otherwise it reads photos, then events, then tags through one LibraryReader. Any ReadFailure
 * leaves an empty Library under the new signature. The reference library() returns is valid only
 * until its next call, which may replace it.
 */
#include "kit/core/OQiPhotoAlbumProvider.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQiPhotoAlbumFilter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Virtual machine steps between two looks at the budget, and the looks allowed: a few seconds at most.
constexpr int progressStep = 1000;
// 1000 × 200000 allows 200 million steps, and the count is shared by all the queries of one
// reader, never reset between them.
constexpr int maxProgressLooks = 200000;

// The album filters' instance ids are derived from the album ids, so that the same album is the same
// filter from one reading of the library to the next.
const QUuid albumIdNamespace = QUuid(QStringLiteral("{3A0F7C52-4E61-4B8D-A7E2-19C5D6B0F4A3}"));

// Deleters for unique_ptr, so the connection is closed and each statement finalized on every way
// out, a thrown ReadFailure included.
struct DatabaseClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseClose>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Why the library cannot be used; the reading stops at the first one.
struct ReadFailure {
    QString reason;
};

// What identifies one state of the library's file: when it changes, the library is read again.
// Asked before every lookup, so one stat and no conversion to local time (which reads the zone file).
QString fileSignature(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    // Size, then modification and status-change times to the nanosecond, so a rewrite within the
    // same second or to the same size still changes the signature. A file whose stat fails is
    // "missing", and its later appearance counts as a change.
    return QStringLiteral("%1 %2.%3 %4.%5")
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec))
        .arg(qint64(status.st_ctim.tv_sec))
        .arg(qint64(status.st_ctim.tv_nsec));
}

QByteArray uriForPath(const QString& path)
{
    // Every byte but '/' is percent-encoded, so '?', '#' or '%' in the path cannot end the file
    // part early: "/home/a b/photo.db" becomes "file:/home/a%20b/photo.db?mode=ro&immutable=1".
    // immutable tells SQLite the file will not change, so it takes no locks.
    return "file:" + QFile::encodeName(path).toPercentEncoding("/") + "?mode=ro&immutable=1";
}

// The column's bytes when it is text within the bound; nothing otherwise.
std::optional<QByteArray> boundedText(sqlite3_stmt* statement, int column, int maxBytes)
{
    // A NULL, a number, a blob and text over the bound all give nothing, so callers treat them
    // alike as absent.
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT)
        return std::nullopt;
    const int size = sqlite3_column_bytes(statement, column);
    if (size > maxBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return QByteArray(bytes ? bytes : "", size);
}

class LibraryReader final {
public:
    explicit LibraryReader(const QString& path)
    {
        sqlite3* handle = nullptr;
        const int rc = sqlite3_open_v2(uriForPath(path).constData(), &handle,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        // The handle is kept even when opening fails, so fail() can read SQLite's message from it.
        // It is null only when SQLite could not allocate one, hence the "out of memory" text. When
        // fail() throws, the already built _db closes it.
        _db.reset(handle);
        if (rc != SQLITE_OK)
            fail(QStringLiteral("cannot open it"));
        sqlite3_limit(_db.get(), SQLITE_LIMIT_LENGTH, OQiPhotoAlbumProvider::MaxPhotoListBytes);
        // Each progressStep steps the counter rises. Once it passes maxProgressLooks the handler
        // returns 1, the running step is interrupted and forEachRow throws, so a huge or endless
        // query cannot hang the reading.
        sqlite3_progress_handler(
            _db.get(), progressStep, [](void* looks) { return ++*static_cast<int*>(looks) > maxProgressLooks ? 1 : 0; },
            &_looks);
    }

    // Runs the query over its rows, at most `limit` of them (bound as its one parameter).
    template <typename Row> void forEachRow(const char* sql, int limit, Row&& row)
    {
        sqlite3_stmt* handle = nullptr;
        if (sqlite3_prepare_v2(_db.get(), sql, -1, &handle, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sql));
        const Statement statement(handle);
        sqlite3_bind_int(handle, 1, limit);
        int rc;
        while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
            if (!row(handle))
                return;
        }
        // SQLITE_DONE is the only normal end. An interruption by the progress handler or a read
        // error throws with the query text as context.
        if (rc != SQLITE_DONE)
            fail(QString::fromUtf8(sql));
    }

private:
    [[noreturn]] void fail(const QString& context) const
    {
        throw ReadFailure { QStringLiteral("%1: %2").arg(
            context, _db ? QString::fromUtf8(sqlite3_errmsg(_db.get())) : QStringLiteral("out of memory")) };
    }

    Database _db;
    int _looks = 0;
};

// The photo ids of a tag's list: "thumb" and 16 hex digits each, separated by commas; videos and
// anything else are left out.
QList<qint64> photoIdsOfList(const QByteArray& list)
{
    QList<qint64> ids;
    for (const QByteArray& entry : list.split(',')) {
        const QByteArray trimmed = entry.trimmed();
        // "thumb000000000000002a" is 5 + 16 = 21 bytes and yields 42. Entries of another length or
        // prefix are skipped, and so are 16 hex digits above 7fffffffffffffff, which do not fit a
        // qint64 and leave ok false.
        if (trimmed.size() != 21 || !trimmed.startsWith("thumb"))
            continue;
        bool ok = false;
        const qint64 id = trimmed.mid(5).toLongLong(&ok, 16);
        if (ok)
            ids.append(id);
    }
    return ids;
}

QString tagName(const QByteArray& name)
{
    // Tags within tags are written as paths: "/Family/Holidays".
    QString text = QString::fromUtf8(name);
    if (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    return text;
}

} // namespace

struct OQiPhotoAlbumProvider::Library {
    QString signature;
    QList<OQiPhotoAlbum> albums;
    QHash<QString, Photo> photos;
};

OQiPhotoAlbumProvider* OQiPhotoAlbumProvider::sharedInstance()
{
    static OQiPhotoAlbumProvider provider(defaultLibraryPath());
    return &provider;
}

QString OQiPhotoAlbumProvider::defaultLibraryPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, as the XDG base directory rules require, and
    // ~/.local/share is used instead.
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/shotwell/data/photo.db");
}

OQiPhotoAlbumProvider::OQiPhotoAlbumProvider(QString libraryPath)
    : _libraryPath(std::move(libraryPath))
{
}

OQiPhotoAlbumProvider::~OQiPhotoAlbumProvider() = default;

const OQiPhotoAlbumProvider::Library& OQiPhotoAlbumProvider::library()
{
    const QString signature = fileSignature(_libraryPath);
    if (_library && _library->signature == signature)
        return *_library;
    const QFileInfo file(_libraryPath);
    // Built aside and swapped in only at the end, so a failed reading never leaves a half-filled
    // library in place.
    auto library = std::make_unique<Library>();
    library->signature = signature;
    // Only ReadFailure is caught. Any other exception leaves the previous cache as it was and
    // reaches the caller.
    try {
        // A named pipe or a device would block the open or never end.
        if (!file.exists() || !file.isFile())
            throw ReadFailure { QStringLiteral("there is no library file") };
        LibraryReader reader(_libraryPath);

        // keys maps database ids to the photos kept, so tag lists, which name photos by id, find
        // only photos that passed the checks below. eventPhotos gathers each event's keys in the
        // query's exposure order.
        QHash<qint64, QString> keys;
        QHash<qint64, QStringList> eventPhotos;
        reader.forEachRow(
            "SELECT id, filename, exposure_time, event_id FROM PhotoTable ORDER BY exposure_time, id LIMIT ?1",
            MaxPhotos, [&](sqlite3_stmt* row) {
                const std::optional<QByteArray> name = boundedText(row, 1, MaxTextBytes);
                const QString path = name ? QFile::decodeName(*name) : QString();
                // A filename that is not text, is too long or is relative leaves the photo out
                // entirely, from events and from tags.
                if (!QDir::isAbsolutePath(path))
                    return true;
                const qint64 id = sqlite3_column_int64(row, 0);
                const qint64 exposure = sqlite3_column_int64(row, 2);
                const QString key = QString::number(id);
                library->photos.insert(key,
                    Photo {
                        QDir::cleanPath(path), exposure > 0 ? QDateTime::fromSecsSinceEpoch(exposure) : QDateTime() });
                keys.insert(id, key);
                if (sqlite3_column_type(row, 3) == SQLITE_INTEGER)
                    eventPhotos[sqlite3_column_int64(row, 3)].append(key);
                return true;
            });

        QList<OQiPhotoAlbum> events;
        reader.forEachRow("SELECT id, name FROM EventTable ORDER BY id LIMIT ?1", MaxAlbums, [&](sqlite3_stmt* row) {
            const qint64 id = sqlite3_column_int64(row, 0);
            const QStringList photos = eventPhotos.value(id);
            if (photos.isEmpty())
                return true;
            QString name = QString::fromUtf8(boundedText(row, 1, MaxTextBytes).value_or(QByteArray())).trimmed();
            // An event the user did not name is shown, as the library shows it, by its date.
            if (name.isEmpty()) {
                // Keys were appended in exposure order, so the first one is the event's earliest
                // photo.
                const QDateTime taken = library->photos.value(photos.constFirst()).exposureTime;
                name = taken.isValid() ? QLocale().toString(taken.date(), QLocale::LongFormat) : tr("Untitled Event");
            }
            events.append({ QStringLiteral("event-%1").arg(id), name, photos });
            return true;
        });
        // Events are ordered by their first photo's time. The sort is stable, so events with equal
        // times keep their id order.
        std::stable_sort(events.begin(), events.end(), [&](const OQiPhotoAlbum& first, const OQiPhotoAlbum& second) {
            return library->photos.value(first.photoKeys.constFirst()).exposureTime
                < library->photos.value(second.photoKeys.constFirst()).exposureTime;
        });
        library->albums = events;

        qint64 listBytes = 0;
        // The limit is what MaxAlbums leaves after the events, so events and tags together never
        // exceed MaxAlbums.
        reader.forEachRow("SELECT id, name, photo_id_list FROM TagTable ORDER BY id LIMIT ?1",
            MaxAlbums - int(events.size()), [&](sqlite3_stmt* row) {
                const std::optional<QByteArray> list = boundedText(row, 2, MaxPhotoListBytes);
                // The total runs over all the tags read so far, not per tag. A list that is not
                // text, or is over the bound, adds nothing and yields no photos.
                listBytes += list ? list->size() : 0;
                // Once the running total passes the bound, the remaining tags are dropped and the
                // albums read so far are kept. Returning false ends the query without a failure.
                if (listBytes > MaxPhotoListBytes) {
                    OQLogWarning(QStringLiteral("The photo library %1 lists too many tagged photos; the tags after "
                                                "the first %2 are left out")
                                     .arg(_libraryPath)
                                     .arg(library->albums.size() - events.size()));
                    return false;
                }
                QStringList photos;
                QSet<QString> seen;
                for (const qint64 id : photoIdsOfList(list.value_or(QByteArray()))) {
                    const QString key = keys.value(id);
                    // An id missing from keys, because its photo was skipped or never existed,
                    // gives an empty key. A photo listed twice is kept once, in its first place.
                    if (!key.isEmpty() && !seen.contains(key)) {
                        seen.insert(key);
                        photos.append(key);
                    }
                }
                const QString name = tagName(boundedText(row, 1, MaxTextBytes).value_or(QByteArray()));
                if (!photos.isEmpty() && !name.isEmpty())
                    library->albums.append(
                        { QStringLiteral("tag-%1").arg(sqlite3_column_int64(row, 0)), name, photos });
                return true;
            });
        // Only the tags, which come after the events, are sorted by name in the current locale.
        std::stable_sort(library->albums.begin() + events.size(), library->albums.end(),
            [](const OQiPhotoAlbum& first, const OQiPhotoAlbum& second) {
                return first.name.localeAwareCompare(second.name) < 0;
            });
    } catch (const ReadFailure& failure) {
        // Said once for this state of the file: it is read again only when it changes.
        OQLogWarning(QStringLiteral("The photo library %1 cannot be read (%2): no album is offered")
                         .arg(_libraryPath, failure.reason));
        // Partial results are discarded. The empty library still carries the signature, which is
        // what makes the next call a cache hit.
        library = std::make_unique<Library>();
        library->signature = signature;
    }
    _library = std::move(library);
    return *_library;
}

QString OQiPhotoAlbumProvider::librarySignature()
{
    return library().signature;
}

QList<OQiPhotoAlbum> OQiPhotoAlbumProvider::albums()
{
    return library().albums;
}

std::optional<OQiPhotoAlbum> OQiPhotoAlbumProvider::iPhotoAlbumForAlbumId(const QString& albumId)
{
    const QList<OQiPhotoAlbum>& albums = library().albums;
    const auto found = std::find_if(
        albums.cbegin(), albums.cend(), [&](const OQiPhotoAlbum& album) { return album.albumId == albumId; });
    if (found == albums.cend())
        return std::nullopt;
    return *found;
}

QVariantMap OQiPhotoAlbumProvider::fileInfoForPhotoWithKey(const QString& key)
{
    const Library& current = library();
    const auto photo = current.photos.constFind(key);
    if (photo == current.photos.cend())
        return {};
    QVariantMap info { { ImagePath, photo->path } };
    if (photo->exposureTime.isValid())
        info.insert(ExposureTime, photo->exposureTime);
    return info;
}

std::shared_ptr<OQiPhotoAlbumGroupFilter> OQiPhotoAlbumProvider::albumsGroupFilter()
{
    const Library& current = library();
    // No group at all when the library offers no album, including when it could not be read.
    if (current.albums.isEmpty())
        return nullptr;
    auto group = std::make_shared<OQiPhotoAlbumGroupFilter>();
    group->setInstanceId(AlbumsGroupInstanceId);
    group->setName(tr("Photo Library Albums"));
    group->setLongDescription(tr("The events and tags of your Shotwell photo library."));
    group->setIsAndGroup(false);
    // The group and each album filter start inactive, so nothing from the library is selected
    // until it is turned on.
    group->setIsActive(false);
    OQFilterList children;
    for (const OQiPhotoAlbum& album : current.albums) {
        auto filter = std::make_shared<OQiPhotoAlbumFilter>();
        filter->setInstanceId(
            QUuid::createUuidV5(albumIdNamespace, album.albumId).toString(QUuid::WithoutBraces).toUpper());
        filter->setName(album.name);
        filter->setiPhotoAlbumId(album.albumId);
        QStringList paths;
        for (const QString& key : album.photoKeys)
            paths.append(current.photos.value(key).path);
        filter->setImagePaths(paths);
        filter->setIsActive(false);
        children.append(filter);
    }
    group->setChildren(children);
    return group;
}
