/*
 * Keeps the backup plans and per-user values in an SQLite file, each value stored as a blob that
 * begins with a magic number and is written with a fixed QDataStream version. Opening checks that
 * the file is a database this code can read. If it cannot, the file and its journal files are
 * moved aside and a fresh database is created, with the schema made inside one transaction. Adding
 * and changing plans checks the per-user plan and byte limits first. Reads skip or reject blobs
 * that fail to decode and log them.
 */
#include "ostreld/OQPlanRegistry.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQSqlite.h"
#include "platform/OQException.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <sys/stat.h>

namespace {

constexpr int schemaVersion = 1;
constexpr quint32 valueMagic = 0x4f515231; // "OQR1"
constexpr auto streamVersion = QDataStream::Qt_6_4;

const QString pausedKey = QStringLiteral("paused");
const QString globalSettingsKey = QStringLiteral("globalSettings");
const QString logLevelKey = QStringLiteral("logLevel");
constexpr uint serviceUid = 0xffffffffu; // service-wide values are kept under a uid no account has

// A fixed stream version keeps the bytes the same whichever Qt version writes them.
QByteArray encode(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << valueMagic << value;
    return bytes;
}

// Rejected when the magic is different, when the stream hit an error, or when bytes are left after
// the value, so a truncated or padded blob counts as unreadable.
std::optional<QVariant> decode(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    quint32 magic = 0;
    QVariant value;
    in >> magic;
    if (magic != valueMagic)
        return std::nullopt;
    in >> value;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return value;
}

// The limit applies to the encoded bytes, magic included, which are exactly what is stored and
// what `checkShare` adds up.
QByteArray encodeRecord(const QVariantMap& record)
{
    QByteArray bytes = encode(record);
    if (bytes.size() > OQPlanRegistry::maximumRecordSize)
        throw OQException(OQException::NSInvalidArgumentException,
            QStringLiteral("The record is larger than %1 bytes").arg(OQPlanRegistry::maximumRecordSize));
    return bytes;
}

// A blob that decodes to anything other than a map, for example an int, is treated as unreadable.
std::optional<QVariantMap> decodeRecord(const QByteArray& bytes)
{
    const std::optional<QVariant> value = decode(bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

} // namespace

OQPlanRegistry::OQPlanRegistry(const QString& path, const QString& incompatibleFolder)
{
    // SQLite does not create missing folders, so the parent folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    open(path);
    // The old connection is dropped before the file is renamed, so no handle stays open on the
    // moved file.
    if (!isReadable()) {
        _db.reset();
        moveAside(path, incompatibleFolder);
        open(path);
    }
    OQSqliteStatement version(*_db, "PRAGMA user_version");
    version.step();
    // An existing database of this version is used as it is; an empty one, whose version is 0,
    // gets the schema below.
    if (version.integer(0) == schemaVersion)
        return;
    // The tables and the version number are committed together, so a crash never leaves tables
    // without the version, which would make the next open create them again and fail.
    OQSqliteTransaction transaction(*_db);
    _db->exec("CREATE TABLE plans (uid INTEGER NOT NULL, id TEXT NOT NULL, info BLOB NOT NULL, PRIMARY KEY (uid, id))");
    _db->exec("CREATE TABLE user_values (uid INTEGER NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, PRIMARY KEY "
              "(uid, key))");
    _db->exec("PRAGMA user_version = 1");
    transaction.commit();
}

OQPlanRegistry::~OQPlanRegistry() = default;

void OQPlanRegistry::open(const QString& path)
{
    _db = std::make_unique<OQSqliteDatabase>(path);
    // It keeps the passwords of servers' accounts: the service's alone, whatever the umask it was
    // started with (SQLite gives its journal files the database's own mode).
    for (const QString& file : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") })
        ::chmod(QFile::encodeName(file).constData(), 0600);
}

// A registry is readable when it is a database whose layout is this version's or still empty.
bool OQPlanRegistry::isReadable()
{
    try {
        _db->exec("PRAGMA journal_mode=WAL");
        _db->exec("PRAGMA synchronous=FULL");
        OQSqliteStatement version(*_db, "PRAGMA user_version");
        version.step();
        const qint64 found = version.integer(0);
        // Version 0 with no tables is a new file and is accepted; version 0 with tables belongs to
        // something else and is refused, as is, for example, version 2.
        if (found == 0) {
            OQSqliteStatement tables(*_db, "SELECT count(*) FROM sqlite_master");
            tables.step();
            return tables.integer(0) == 0;
        }
        return found == schemaVersion;
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("The plan registry cannot be read.")));
        return false;
    }
}

void OQPlanRegistry::moveAside(const QString& path, const QString& incompatibleFolder)
{
    QDir().mkpath(incompatibleFolder);
    // Milliseconds in the UTC stamp keep two moves in the same second apart. The name is the base
    // name without its last suffix, then "-", the stamp and ".db".
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString target
        = QDir(incompatibleFolder)
              .filePath(QFileInfo(path).completeBaseName() + QLatin1Char('-') + stamp + QStringLiteral(".db"));
    if (!QFile::rename(path, target))
        throw OQException(OQSqliteDatabase::OQSqliteException,
            QStringLiteral("Cannot move the unreadable registry %1 to %2").arg(path, target));
    // The journal files are moved under the same new name, so the moved database keeps the writes
    // they still hold; when one fails to move, it is left in place.
    for (const char* suffix : { "-wal", "-shm" }) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion))
            QFile::rename(companion, target + QLatin1String(suffix));
    }
    _movedIncompatibleFile = target;
    OQLogWarning(QStringLiteral("Moved the unreadable plan registry to %1").arg(target));
}

bool OQPlanRegistry::addPlan(uint uid, const QString& backupPlanId, const QVariantMap& info)
{
    const QByteArray record = encodeRecord(info);
    // The lookup is made first so that a taken id returns false instead of meeting the limits
    // check; `INSERT OR IGNORE` still returns false through `changes()` for a row added in
    // between.
    if (plan(uid, backupPlanId))
        return false;
    checkShare(uid, backupPlanId, record);
    OQSqliteStatement insert(*_db, "INSERT OR IGNORE INTO plans (uid, id, info) VALUES (?, ?, ?)");
    insert.bind(1, qint64(uid)).bind(2, backupPlanId).bind(3, record).run();
    return _db->changes() == 1;
}

bool OQPlanRegistry::modifyPlan(uint uid, const QString& backupPlanId, const QVariantMap& info)
{
    const QByteArray record = encodeRecord(info);
    if (!plan(uid, backupPlanId))
        return false;
    // The plan's own row is left out of the sum, so its new record replaces the old one instead of
    // being counted on top of it.
    checkShare(uid, backupPlanId, record);
    OQSqliteStatement update(*_db, "UPDATE plans SET info = ? WHERE uid = ? AND id = ?");
    update.bind(1, record).bind(2, qint64(uid)).bind(3, backupPlanId).run();
    return _db->changes() == 1;
}

void OQPlanRegistry::checkShare(uint uid, const QString& backupPlanId, const QByteArray& record) const
{
    OQSqliteStatement others(
        *_db, "SELECT count(*), coalesce(sum(length(info)), 0) FROM plans WHERE uid = ? AND id != ?");
    others.bind(1, qint64(uid)).bind(2, backupPlanId);
    others.step();
    // The other plans plus the one being written: a user with 4 other plans is checked as having
    // 5.
    if (others.integer(0) + 1 > maximumPlansPerUser)
        throw OQException(OQException::NSInvalidArgumentException,
            QStringLiteral("A user may have at most %1 backup plans").arg(maximumPlansPerUser));
    // Other plans of 1000 bytes in total plus a record of 200 bytes are compared as 1200 against
    // the byte limit.
    if (others.integer(1) + record.size() > maximumBytesPerUser)
        throw OQException(OQException::NSInvalidArgumentException,
            QStringLiteral("A user's backup plans may take at most %1 bytes").arg(maximumBytesPerUser));
}

bool OQPlanRegistry::removePlan(uint uid, const QString& backupPlanId)
{
    OQSqliteStatement remove(*_db, "DELETE FROM plans WHERE uid = ? AND id = ?");
    remove.bind(1, qint64(uid)).bind(2, backupPlanId).run();
    // `changes()` is 0 when there is no such row, so removing a plan twice returns false the
    // second time.
    return _db->changes() == 1;
}

std::optional<QVariantMap> OQPlanRegistry::plan(uint uid, const QString& backupPlanId) const
{
    OQSqliteStatement select(*_db, "SELECT info FROM plans WHERE uid = ? AND id = ?");
    select.bind(1, qint64(uid)).bind(2, backupPlanId);
    if (!select.step())
        return std::nullopt;
    // A row that exists but cannot be decoded returns `nullopt` like a missing one, and is logged.
    std::optional<QVariantMap> info = decodeRecord(select.blob(0));
    if (!info)
        OQLogError(QStringLiteral("The stored plan %1 of user %2 cannot be read").arg(backupPlanId).arg(uid));
    return info;
}

QList<QVariantMap> OQPlanRegistry::plans(uint uid) const
{
    QList<QVariantMap> result;
    // Rows come back in the order they were inserted; `UPDATE` keeps a row's rowid, so a modified
    // plan keeps its place.
    OQSqliteStatement select(*_db, "SELECT id, info FROM plans WHERE uid = ? ORDER BY rowid");
    select.bind(1, qint64(uid));
    while (select.step()) {
        if (std::optional<QVariantMap> info = decodeRecord(select.blob(1)))
            result.append(*info);
        else
            OQLogError(QStringLiteral("The stored plan %1 of user %2 cannot be read").arg(select.text(0)).arg(uid));
    }
    return result;
}

QList<std::pair<uint, QVariantMap>> OQPlanRegistry::allPlans() const
{
    QList<std::pair<uint, QVariantMap>> result;
    // Each user's unreadable plans are logged and skipped, so the other plans still reach the
    // engine.
    OQSqliteStatement select(*_db, "SELECT uid, id, info FROM plans ORDER BY rowid");
    while (select.step()) {
        if (std::optional<QVariantMap> info = decodeRecord(select.blob(2)))
            result.append({ uint(select.integer(0)), *info });
        else
            OQLogError(QStringLiteral("The stored plan %1 of user %2 cannot be read")
                           .arg(select.text(1))
                           .arg(select.integer(0)));
    }
    return result;
}

std::optional<QVariant> OQPlanRegistry::userValue(uint uid, const QString& key) const
{
    OQSqliteStatement select(*_db, "SELECT value FROM user_values WHERE uid = ? AND key = ?");
    select.bind(1, qint64(uid)).bind(2, key);
    if (!select.step())
        return std::nullopt;
    // A value that fails to decode comes back as `nullopt`, the same as a missing one.
    return decode(select.blob(0));
}

void OQPlanRegistry::setUserValue(uint uid, const QString& key, const QByteArray& encodedValue)
{
    // Replaces the user's earlier value for the same key, so each uid has at most one value per
    // key.
    OQSqliteStatement upsert(*_db, "INSERT OR REPLACE INTO user_values (uid, key, value) VALUES (?, ?, ?)");
    upsert.bind(1, qint64(uid)).bind(2, key).bind(3, encodedValue).run();
}

bool OQPlanRegistry::isPaused(uint uid) const
{
    // A missing or unreadable flag counts as not paused.
    return userValue(uid, pausedKey).value_or(false).toBool();
}

void OQPlanRegistry::setPaused(uint uid, bool paused)
{
    setUserValue(uid, pausedKey, encode(paused));
}

std::optional<QVariantMap> OQPlanRegistry::globalSettings(uint uid) const
{
    const std::optional<QVariant> value = userValue(uid, globalSettingsKey);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

void OQPlanRegistry::setGlobalSettings(uint uid, const QVariantMap& settings)
{
    // Size-limited like plans, because the settings come from a client; the pause flag and the log
    // level are written without a limit.
    setUserValue(uid, globalSettingsKey, encodeRecord(settings));
}

std::optional<int> OQPlanRegistry::logLevel() const
{
    // Stored under the uid set aside for the service, and ignored unless it is an int.
    const std::optional<QVariant> value = userValue(serviceUid, logLevelKey);
    if (!value || value->typeId() != QMetaType::Int)
        return std::nullopt;
    return value->toInt();
}

void OQPlanRegistry::setLogLevel(int level)
{
    setUserValue(serviceUid, logLevelKey, encode(level));
}
