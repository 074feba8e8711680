#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A thin owner of one SQLite connection. Every failure raises an OQException named
// "OQSqliteException" whose reason is SQLite's own message.
class OQSqliteDatabase final {
public:
    explicit OQSqliteDatabase(const QString& path);
    // A connection that only one thread at a time uses, which spares SQLite its own locking;
    // `create` makes the database when there is none, else opening raises.
    static std::unique_ptr<OQSqliteDatabase> openForOneThread(const QString& path, bool create);
    ~OQSqliteDatabase();
    OQSqliteDatabase(const OQSqliteDatabase&) = delete;
    OQSqliteDatabase& operator=(const OQSqliteDatabase&) = delete;

    void exec(const char* sql);
    int changes() const;
    qint64 lastInsertRowId() const;
    sqlite3* handle() const { return _db; }

    [[noreturn]] void raise(const QString& context) const;

    static inline const QString OQSqliteException = QStringLiteral("OQSqliteException");

private:
    OQSqliteDatabase(const QString& path, int flags);

    sqlite3* _db = nullptr;
};

// One prepared statement; parameters are bound by position starting at 1.
class OQSqliteStatement final {
public:
    OQSqliteStatement(OQSqliteDatabase& db, const char* sql);
    ~OQSqliteStatement();
    OQSqliteStatement(const OQSqliteStatement&) = delete;
    OQSqliteStatement& operator=(const OQSqliteStatement&) = delete;

    OQSqliteStatement& bind(int index, qint64 value);
    OQSqliteStatement& bind(int index, const QString& value);
    OQSqliteStatement& bind(int index, const QByteArray& value);
    OQSqliteStatement& bind(int index, double value);
    OQSqliteStatement& bindNull(int index);
    // Makes the statement ready to run again with new parameters.
    OQSqliteStatement& reset();

    // True while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The bytes where SQLite keeps them: valid until the statement steps or resets.
    QByteArrayView blobView(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

private:
    OQSqliteDatabase& _db;
    sqlite3_stmt* _statement = nullptr;
};

// Groups statements into one atomic write: committed by commit(), rolled back otherwise.
class OQSqliteTransaction final {
public:
    explicit OQSqliteTransaction(OQSqliteDatabase& db);
    ~OQSqliteTransaction();
    OQSqliteTransaction(const OQSqliteTransaction&) = delete;
    OQSqliteTransaction& operator=(const OQSqliteTransaction&) = delete;

    void commit();

private:
    OQSqliteDatabase& _db;
    bool _open = true;
};
