/*
 * Builds a photo library in SQLite for tests. The constructor creates the parent folder, opens or
 * creates the database file and runs the schema. Each add method builds one INSERT, runs it
 * through `execute` and returns the rowid SQLite assigned. Text values are quoted by doubling
 * single quotes. `execute` turns any SQLite failure into a std::runtime_error carrying SQLite's
 * message.
 */
#include "support/OQPhotoLibraryWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>
#include <stdexcept>

namespace {
// A test's library needs no protection against a crash: each write goes straight to the file.
const char* const schema = R"(
PRAGMA synchronous = OFF;
PRAGMA journal_mode = MEMORY;
CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, width INTEGER, height INTEGER,
    filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, orientation INTEGER, import_id INTEGER,
    event_id INTEGER, title TEXT, rating INTEGER DEFAULT 0);
CREATE TABLE EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id INTEGER, time_created INTEGER,
    primary_source_id TEXT, comment TEXT);
CREATE TABLE TagTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, photo_id_list TEXT, time_created INTEGER);
CREATE INDEX PhotoEventIDIndex ON PhotoTable (event_id);
)";
}

OQPhotoLibraryWriter::OQPhotoLibraryWriter(const QString& path)
{
    // sqlite3_open creates the file but not missing folders, so the path's parent is made first.
    QDir().mkpath(QFileInfo(path).path());
    if (sqlite3_open(QFile::encodeName(path).constData(), &_db) != SQLITE_OK)
        throw std::runtime_error("cannot create the photo library");
    execute(QString::fromUtf8(schema));
}

OQPhotoLibraryWriter::~OQPhotoLibraryWriter()
{
    sqlite3_close(_db);
}

void OQPhotoLibraryWriter::execute(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite may leave the message unset, hence the fallback text. The buffer is freed before
        // throwing because the message has already been copied into a std::string.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

qint64 OQPhotoLibraryWriter::addEvent(const QString& name)
{
    // A null name is stored as SQL NULL, while an empty one becomes ''; e.g. O'Brien is written as
    // 'O''Brien'.
    execute(QStringLiteral("INSERT INTO EventTable (name, time_created) VALUES (%1, 0)")
                .arg(name.isNull() ? QStringLiteral("NULL")
                                   : QStringLiteral("'%1'").arg(QString(name).replace(u'\'', QStringLiteral("''")))));
    // The rowid of the insert just run on this connection, which is the new event's id because id
    // is INTEGER PRIMARY KEY.
    return sqlite3_last_insert_rowid(_db);
}

qint64 OQPhotoLibraryWriter::addPhoto(const QString& filename, qint64 eventId, qint64 exposureTime)
{
    // The default eventId of -1 is written as it is, so such a photo has event_id -1 rather than
    // NULL.
    execute(QStringLiteral("INSERT INTO PhotoTable (filename, exposure_time, event_id) VALUES ('%1', %2, %3)")
                .arg(QString(filename).replace(u'\'', QStringLiteral("''")))
                .arg(exposureTime)
                .arg(eventId));
    return sqlite3_last_insert_rowid(_db);
}

qint64 OQPhotoLibraryWriter::addTag(const QString& name, const QList<qint64>& photoIds)
{
    QStringList list;
    // Each id becomes "thumb" plus 16 lowercase hex digits padded with zeros; e.g. 26 gives
    // thumb000000000000001a, and ids 1 and 2 are stored as
    // thumb0000000000000001,thumb0000000000000002.
    for (const qint64 id : photoIds)
        list.append(QStringLiteral("thumb%1").arg(id, 16, 16, QLatin1Char('0')));
    execute(QStringLiteral("INSERT INTO TagTable (name, photo_id_list, time_created) VALUES ('%1', '%2', 0)")
                .arg(QString(name).replace(u'\'', QStringLiteral("''")), list.join(u',')));
    return sqlite3_last_insert_rowid(_db);
}
