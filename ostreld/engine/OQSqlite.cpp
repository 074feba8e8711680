/*
 * Wraps one SQLite connection, its prepared statements and its write transactions, turning each
 * SQLite failure into an OQException that carries SQLite's message. Statements and transactions
 * keep a reference to the database object and report through its raise(), which reads the
 * connection's latest error, so raise must follow the failing call before anything else runs on
 * that connection. A statement is prepared, bound, stepped until it reports no row, then reset to
 * run again. The database must outlive every statement and transaction made on it.
 */
#include "ostreld/engine/OQSqlite.h"

#include "platform/OQException.h"

#include <sqlite3.h>

// The shared form: SQLite serializes calls on the handle itself, and the file is created when
// missing.
OQSqliteDatabase::OQSqliteDatabase(const QString& path)
    : OQSqliteDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX)
{
}

std::unique_ptr<OQSqliteDatabase> OQSqliteDatabase::openForOneThread(const QString& path, bool create)
{
    return std::unique_ptr<OQSqliteDatabase>(new OQSqliteDatabase(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0)));
}

OQSqliteDatabase::OQSqliteDatabase(const QString& path, int flags)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails, and its message is then the
        // precise one; without a handle only the code's generic text is left. Closing a null
        // handle does nothing, so both cases share the close.
        const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(_db);
        _db = nullptr;
        throw OQException(OQSqliteException, QStringLiteral("Cannot open %1: %2").arg(path, message));
    }
    // A call meeting a lock held by another connection waits up to 5000 ms before failing as busy,
    // rather than failing at once.
    sqlite3_busy_timeout(_db, 5000);
}

OQSqliteDatabase::~OQSqliteDatabase()
{
    sqlite3_close(_db);
}

void OQSqliteDatabase::exec(const char* sql)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        raise(QString::fromUtf8(sql));
}

int OQSqliteDatabase::changes() const
{
    return sqlite3_changes(_db);
}

qint64 OQSqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(_db);
}

void OQSqliteDatabase::raise(const QString& context) const
{
    throw OQException(OQSqliteException, QStringLiteral("%1: %2").arg(context, QString::fromUtf8(sqlite3_errmsg(_db))));
}

OQSqliteStatement::OQSqliteStatement(OQSqliteDatabase& db, const char* sql)
    : _db(db)
{
    // Length -1 makes SQLite read the SQL up to its NUL. A failure throws out of the constructor,
    // so the destructor never runs for it.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &_statement, nullptr) != SQLITE_OK)
        db.raise(QString::fromUtf8(sql));
}

OQSqliteStatement::~OQSqliteStatement()
{
    sqlite3_finalize(_statement);
}

OQSqliteStatement& OQSqliteStatement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK)
        _db.raise(QStringLiteral("bind"));
    return *this;
}

OQSqliteStatement& OQSqliteStatement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the local UTF-8 buffer may go when
    // this returns.
    if (sqlite3_bind_text(_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        _db.raise(QStringLiteral("bind"));
    return *this;
}

OQSqliteStatement& OQSqliteStatement::bind(int index, const QByteArray& value)
{
    if (sqlite3_bind_blob(_statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        _db.raise(QStringLiteral("bind"));
    return *this;
}

OQSqliteStatement& OQSqliteStatement::bind(int index, double value)
{
    if (sqlite3_bind_double(_statement, index, value) != SQLITE_OK)
        _db.raise(QStringLiteral("bind"));
    return *this;
}

OQSqliteStatement& OQSqliteStatement::bindNull(int index)
{
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK)
        _db.raise(QStringLiteral("bind"));
    return *this;
}

OQSqliteStatement& OQSqliteStatement::reset()
{
    // Rewinds first, then clears the parameters, so a parameter not bound again runs as NULL
    // instead of keeping its last value.
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
    return *this;
}

bool OQSqliteStatement::step()
{
    const int rc = sqlite3_step(_statement);
    if (rc == SQLITE_ROW)
        return true;
    // Only ROW and DONE are normal outcomes; any other code, busy after the timeout included,
    // raises with the statement's SQL as context.
    if (rc != SQLITE_DONE)
        _db.raise(QString::fromUtf8(sqlite3_sql(_statement)));
    return false;
}

void OQSqliteStatement::run()
{
    while (step()) { }
}

qint64 OQSqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(_statement, column);
}

QString OQSqliteStatement::text(int column) const
{
    // The text is asked for before its byte count so that the count is that of the UTF-8 form; a
    // NULL column gives a null pointer and 0 bytes, hence an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(_statement, column));
}

double OQSqliteStatement::real(int column) const
{
    return sqlite3_column_double(_statement, column);
}

bool OQSqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(_statement, column) == SQLITE_NULL;
}

QByteArray OQSqliteStatement::blob(int column) const
{
    return blobView(column).toByteArray();
}

QByteArrayView OQSqliteStatement::blobView(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(_statement, column));
}

OQSqliteTransaction::OQSqliteTransaction(OQSqliteDatabase& db)
    : _db(db)
{
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here rather
    // than halfway through the statements.
    _db.exec("BEGIN IMMEDIATE");
}

OQSqliteTransaction::~OQSqliteTransaction()
{
    // ROLLBACK runs directly rather than through exec so that its failure cannot throw out of a
    // destructor.
    if (_open)
        sqlite3_exec(_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void OQSqliteTransaction::commit()
{
    _db.exec("COMMIT");
    // Cleared only after COMMIT succeeds: a failing COMMIT throws first and leaves the destructor
    // to roll back.
    _open = false;
}
