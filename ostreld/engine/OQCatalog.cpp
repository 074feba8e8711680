/*
 * Keeps the backup catalog in an SQLite database: runs, a tree of nodes named under their parents'
 * ids, the versions each node took, the objects those versions name with their place in the packs,
 * and a meta table that says how names and content hashes are kept. The constructor opens or
 * creates the file, raises an older schema where it may write (adding the tag and head-state
 * columns) and otherwise shows the missing columns through temporary views, then checks the names
 * against the keys. Every name passes through the keys with its parent's id. In a secure store
 * every version read is checked against its tag by readVersion. addVersion writes a version and
 * moves its node's head, repeating the head's attributes in the node row so that knownChildren can
 * compare a scanned entry without reading versions. Prepared statements are cached per SQL text by
 * statement(), and begin/commit form one flat transaction.
 */
#include "ostreld/engine/OQCatalog.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQKnownChildren.h"
#include "ostreld/engine/OQSqlite.h"
#include "ostreld/engine/OQStoreFile.h"
#include "platform/OQException.h"

#include <QFileInfo>
#include <QStringView>
#include <algorithm>
#include <bit>
#include <sodium.h>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace {

// Catalogs made before objects were named by SHA-256 name them by BLAKE2b; they are read and
// written on as they are, so that the objects they hold keep their names. From the version that
// keeps each node's head attributes in its row on, the hash is named in the meta table: SHA-256 of
// the whole content in catalogs made before it was taken by leaves, by leaves in those made since.
constexpr int blake2bSchemaVersion = 2;
constexpr int sha256SchemaVersion = 3;
// The version a new catalog gets and a writer raises versions 2 and 3 to; any other version found
// is refused by the constructor.
constexpr int schemaVersion = 4;
// The values the meta row 'hash' may hold; contentHashOf maps each one to an OQContentHash kind.
const QByteArray blake2bObjects = QByteArrayLiteral("blake2b");
const QByteArray sha256Objects = QByteArrayLiteral("sha256");
const QByteArray sha256LeavesObjects = QByteArrayLiteral("sha256-leaves");
// What a node row repeats of its head, so that a scan compares an entry without reading versions.
#define OQ_HEAD_STATE_COLUMNS "head_deleted, head_kind, head_size, head_mtime, head_mode, head_uid, head_gid"
// What a scan reads of a folder's children in a plain store. The index on them, keyed by the parent,
// holds every column, so that a folder's children are one range of it and no table row is looked up.
#define OQ_KNOWN_CHILD_COLUMNS "id, name, folder, ino, ctime, head, " OQ_HEAD_STATE_COLUMNS
// Names the same columns as OQ_HEAD_STATE_COLUMNS, one by one, so that addHeadStateColumns can add
// each one that is missing.
constexpr const char* headStateColumns[]
    = { "head_deleted", "head_kind", "head_size", "head_mtime", "head_mode", "head_uid", "head_gid" };
// The values the meta row 'names' may hold; checkNames compares them with whether the keys are
// secure.
const QByteArray plainNames = QByteArrayLiteral("plain");
const QByteArray sealedNames = QByteArrayLiteral("sealed");
// The root's name in a secure catalog whose version rows are authenticated; a catalog written before
// rows were has the empty name there. Sealed, so that nobody without the keys can turn one into the
// other.
const QByteArray authenticatedRootName = QByteArrayLiteral("\x01");

// readVersion reads these by offset from its first column: object at first + 11, link at first +
// 12, tag at first + 13, so the order here and there must match.
#define OQ_VERSION_COLUMNS                                                                                             \
    "v.id, v.node, v.run, v.date, v.deleted, v.kind, v.size, v.mtime, v.mode, v.uid, v.gid, v.object, v.link, v.tag"
// Eight node columns and then the version's, so readEntry finds the head at first + 8; with a LEFT
// JOIN a node without a head has NULL there.
#define OQ_ENTRY_COLUMNS "n.id, n.parent, n.name, n.folder, n.versions, n.created, n.ino, n.ctime, " OQ_VERSION_COLUMNS
// An entry as a snapshot dated ?1 held it: its latest version dated no later (a deletion included) in
// the head's place, its versions stored by then counted. Entries first stored later have no such
// version and no row.
#define OQ_ENTRY_AT_COLUMNS                                                                                            \
    "n.id, n.parent, n.name, n.folder,"                                                                                \
    " (SELECT count(*) FROM versions c WHERE c.node = n.id AND c.date <= ?1 AND c.deleted = 0),"                       \
    " n.created, n.ino, n.ctime, " OQ_VERSION_COLUMNS
// An inner join: a node with no version dated by ?1 yields no row. Ids only grow, so the highest
// id dated no later is the latest one recorded by then.
#define OQ_JOIN_VERSION_AT                                                                                             \
    "JOIN versions v ON v.id = (SELECT max(h.id) FROM versions h WHERE h.node = n.id AND h.date <= ?1)"

// True for an empty view too; every byte below 0x80 is the same character in Latin-1 and in UTF-8.
bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// Case-insensitive "contains" for any script (SQLite's own LIKE folds ASCII only), on the name as
// it is shown. Nearly every name is ASCII and is matched where it lies.
bool nameContains(QByteArrayView name, const QString& keyword)
{
    // ASCII bytes need no decoding: read as Latin-1 they are already the characters shown.
    if (isAscii(name))
        return QLatin1String(name.data(), name.size()).contains(keyword, Qt::CaseInsensitive);
    // Other names are decoded and turned into the name as shown, so a keyword matches what the
    // user sees, replacement characters included.
    return OQFileNameCodec::displayName(OQFileNameCodec::decodeName(name)).contains(keyword, Qt::CaseInsensitive);
}

// The fields of a version row in a fixed layout, for its tag.
QByteArray versionFields(const OQCatalogVersion& version, QByteArrayView link)
{
    // Every integer is written as 8 bytes, lowest first, and every byte array after its length, so
    // two different rows cannot give the same bytes: an object "ab" with link "c" and an object
    // "a" with link "bc" differ in their length prefixes.
    QByteArray fields;
    // Negative values go through quint64, so -1 becomes eight 0xFF bytes, and 1 becomes 01
    // followed by seven zero bytes.
    const auto add = [&](qint64 value) {
        for (int i = 0; i < 8; ++i)
            fields.append(char(quint64(value) >> (8 * i)));
    };
    const auto addBytes = [&](QByteArrayView bytes) {
        add(bytes.size());
        fields.append(bytes);
    };
    add(version.id);
    add(version.node);
    add(version.run);
    // The date's bit pattern, so that the tag covers the double exactly, with no rounding through
    // text.
    add(std::bit_cast<qint64>(version.date));
    add(version.deleted);
    add(qint64(version.kind));
    add(version.size);
    add(version.mtimeNs);
    add(version.mode);
    add(version.uid);
    add(version.gid);
    addBytes(version.object);
    // A null link and an empty one both add a zero-length array next; this flag tells them apart.
    add(!version.link.isNull());
    addBytes(link);
    return fields;
}

// The columns every query for known children starts with: id, name, folder, ino, ctime.
OQKnownChildren::Child knownChild(const OQSqliteStatement& row)
{
    // Column 1, the name, is left to the caller, which opens or keeps it; the head's attributes
    // are filled in by the caller as well.
    OQKnownChildren::Child child;
    child.node = row.integer(0);
    child.folder = row.integer(2) != 0;
    child.ino = row.integer(3);
    child.ctimeNs = row.integer(4);
    return child;
}

// Raised for names and links alike when the keys cannot open them.
[[noreturn]] void raiseUnreadableName()
{
    throw OQException(OQSqliteDatabase::OQSqliteException,
        QStringLiteral("A name in the catalog cannot be read: it is damaged or sealed with other keys"));
}

} // namespace

// Shared with the SQLite function oq_contains as its user data: the catalog owns it for as long as
// the connection exists, and search() sets the keyword before each query.
struct OQCatalog::SearchTerms {
    const OQStoreKeys* keys = nullptr;
    QString keyword;
    // Reused for every row, so that opening a name allocates nothing once the buffer is large
    // enough.
    QByteArray opened; // each sealed name in turn
};

// Called by SQLite for each row of search() with the parent's id in values[0] and the stored name
// in values[1]; it returns 1 or 0, or an error for the query when a sealed name does not open.
void OQCatalog::matchName(sqlite3_context* context, int, sqlite3_value** values)
{
    SearchTerms& terms = *static_cast<SearchTerms*>(sqlite3_user_data(context));
    const auto* stored = static_cast<const char*>(sqlite3_value_blob(values[1]));
    QByteArrayView name(stored, sqlite3_value_bytes(values[1]));
    if (terms.keys->isSecure()) {
        if (!terms.keys->openName(sqlite3_value_int64(values[0]), name, &terms.opened)) {
            sqlite3_result_error(context, "A name in the catalog cannot be read", -1);
            return;
        }
        // The view now points into terms.opened, which the next row overwrites; it is used only
        // within this call.
        name = terms.opened;
    }
    sqlite3_result_int(context, nameContains(name, terms.keyword) ? 1 : 0);
}

// Opens the catalog at path, creating it only when create is set, and leaves it at schemaVersion
// where it may write; any check that fails raises OQException before the catalog is used.
OQCatalog::OQCatalog(const QString& path, bool create, std::shared_ptr<const OQStoreKeys> keys)
    : _path(path)
    , _keys(std::move(keys))
    , _search(std::make_unique<SearchTerms>())
{
    // The keys are needed even for a plain store: every name is stored through sealName and read
    // back through openName.
    OQAssert(_keys);
    _search->keys = _keys.get();
    // Without create a missing file is an error, not a new empty catalog.
    if (!create && !QFileInfo::exists(path))
        throw OQException(OQSqliteDatabase::OQSqliteException, QStringLiteral("There is no catalog at %1").arg(path));
    // SQLite would open a pipe put in the place of one of its files and wait on it for ever.
    for (const QString& file : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
        // The database and the WAL and shared-memory files SQLite keeps beside it are all checked.
        if (!OQStoreFile::isAbsentOrRegular(file))
            throw OQException(OQSqliteDatabase::OQSqliteException, QStringLiteral("%1 is no regular file").arg(file));
    }
    _db = OQSqliteDatabase::openForOneThread(path, create);
    _db->exec("PRAGMA journal_mode=WAL");
    // In WAL mode FULL syncs the log on each commit, so a committed transaction survives a power
    // loss. The cache set next is 8 MiB when creating and 32 MiB otherwise, since SQLite reads
    // negative cache sizes as KiB.
    _db->exec("PRAGMA synchronous=FULL");
    // Scans read the catalog folder by folder, in the order it was written: a larger cache only
    // holds a first backup's pages in memory longer. A listing or a search of a large folder meets
    // the versions of its entries in no such order, and reads them again once they fall out.
    _db->exec(create ? "PRAGMA cache_size=-8192" : "PRAGMA cache_size=-32768");
    // Registers oq_contains(parent, name) with _search as its data; search() uses it to match
    // names that SQL alone cannot read when they are sealed.
    if (sqlite3_create_function_v2(
            _db->handle(), "oq_contains", 2, SQLITE_UTF8, _search.get(), matchName, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        _db->raise(QStringLiteral("oq_contains"));
    // A fresh database reports user_version 0.
    OQSqliteStatement version(*_db, "PRAGMA user_version");
    version.step();
    const qint64 found = version.integer(0);
    // Only a file being created gets the schema; one at version 0 opened without create falls into
    // the next branch and is refused.
    if (found == 0 && create) {
        createSchema();
    } else if (found != schemaVersion && found != sha256SchemaVersion && found != blake2bSchemaVersion) {
        throw OQException(
            OQSqliteDatabase::OQSqliteException, QStringLiteral("%1 is not a catalog this version can read").arg(path));
    }
    // The tag column comes first, since checkNames may authenticate rows and write tags.
    addTagColumn(create);
    // Versions 2 and 3 get the head-state columns here; a writer also records their hash in meta
    // and raises them to version 4.
    if (found != 0 && found != schemaVersion)
        addHeadStates(found, create);
    // For versions 2 and 3 the kind follows from the version found; for version 4 and for a new
    // catalog it is read from meta.
    _contentHash = contentHashOf(found, path);
    // May rewrite every version row through authenticateRows, which needs the tag column added
    // above.
    checkNames(path, create);
    // Catalogs written before the index get it from the run that holds them; a reader goes without.
    // A secure store reads its children's attributes from their authenticated heads, not from it.
    if (create && !_keys->isSecure())
        _db->exec("CREATE INDEX IF NOT EXISTS nodes_known ON nodes (parent, " OQ_KNOWN_CHILD_COLUMNS ")");
}

// Makes the column 'tag' of versions available: a writer alters the table, a reader gets a
// temporary view.
void OQCatalog::addTagColumn(bool writing)
{
    bool present = false;
    {
        // The statement is finished when its block ends, before the table is altered or shadowed.
        OQSqliteStatement columns(*_db, "SELECT 1 FROM pragma_table_info('versions') WHERE name = 'tag'");
        present = columns.step();
    }
    if (present)
        return;
    // A catalog of an earlier version gets the column from the run that holds it; a reader (who
    // may not be allowed to write there, a disk mounted read-only say) sees it through a view of
    // its own connection, which shadows the table for reading and changes nothing on disk.
    if (writing)
        _db->exec("ALTER TABLE versions ADD COLUMN tag BLOB");
    else
        _db->exec("CREATE TEMP VIEW versions AS SELECT *, NULL AS tag FROM main.versions");
}

// Maps the schema version, or for version 4 the meta row 'hash', to the hash kind objects are
// named by; a missing or unknown value makes the catalog unreadable.
OQContentHash::Kind OQCatalog::contentHashOf(qint64 foundVersion, const QString& path)
{
    if (foundVersion == blake2bSchemaVersion)
        return OQContentHash::Kind::Blake2b;
    if (foundVersion == sha256SchemaVersion)
        return OQContentHash::Kind::Sha256;
    // Reached for version 4 and for a catalog just created, whose meta row was written by
    // createSchema.
    OQSqliteStatement hash(*_db, "SELECT value FROM meta WHERE key = 'hash'");
    const QByteArray named = hash.step() ? hash.blob(0) : QByteArray();
    if (named == blake2bObjects)
        return OQContentHash::Kind::Blake2b;
    if (named == sha256Objects)
        return OQContentHash::Kind::Sha256;
    if (named == sha256LeavesObjects)
        return OQContentHash::Kind::Sha256Leaves;
    throw OQException(
        OQSqliteDatabase::OQSqliteException, QStringLiteral("%1 is not a catalog this version can read").arg(path));
}

void OQCatalog::addHeadStates(qint64 foundVersion, bool writing)
{
    // The LEFT JOIN keeps nodes without a head, with NULL head states, as the columns a writer
    // adds would hold.
    if (!writing) {
        // As with the tag: a reader sees the columns through a view of its own connection.
        _db->exec("CREATE TEMP VIEW nodes AS SELECT n.*, v.deleted AS head_deleted, v.kind AS head_kind,"
                  " v.size AS head_size, v.mtime AS head_mtime, v.mode AS head_mode, v.uid AS head_uid,"
                  " v.gid AS head_gid FROM main.nodes n LEFT JOIN main.versions v ON v.id = n.head");
        return;
    }
    // Columns, values, hash name and user_version change in one transaction, so an interrupted
    // upgrade leaves the catalog at its old version to be upgraded again.
    begin();
    addHeadStateColumns();
    // Nodes without a head keep NULL in the new columns.
    _db->exec("UPDATE nodes SET (" OQ_HEAD_STATE_COLUMNS ") = (SELECT v.deleted, v.kind, v.size, v.mtime, v.mode,"
              " v.uid, v.gid FROM versions v WHERE v.id = nodes.head) WHERE head IS NOT NULL");
    // A version 2 catalog names its objects by BLAKE2b and a version 3 one by SHA-256 of the whole
    // content; neither by leaves.
    OQSqliteStatement(*_db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('hash', ?)")
        .bind(1, foundVersion == blake2bSchemaVersion ? blake2bObjects : sha256Objects)
        .run();
    // Written last in the transaction, so a catalog at version 4 always has its head states
    // filled.
    _db->exec(QByteArrayLiteral("PRAGMA user_version = ").append(QByteArray::number(schemaVersion)).constData());
    commit();
}

// Adds only the columns that are missing, so it serves both a new schema and an upgrade that
// stopped between columns.
void OQCatalog::addHeadStateColumns()
{
    for (const char* column : headStateColumns) {
        OQSqliteStatement present(*_db, "SELECT 1 FROM pragma_table_info('nodes') WHERE name = ?");
        present.bind(1, QString::fromLatin1(column));
        if (!present.step())
            _db->exec(QByteArrayLiteral("ALTER TABLE nodes ADD COLUMN ").append(column).append(" INTEGER").constData());
    }
}

// Gives every version row its tag in one transaction, then seals the root's name as
// authenticatedRootName, which checkNames looks for, so this happens once per catalog.
void OQCatalog::authenticateRows(const QString& path)
{
    // Rows written before they were authenticated are taken as they stand, once, by the run that
    // holds the store: nothing older can tell them apart from edited ones.
    begin();
    {
        OQSqliteStatement select(*_db, "SELECT " OQ_VERSION_COLUMNS " FROM versions v");
        OQSqliteStatement update(*_db, "UPDATE versions SET tag = ? WHERE id = ?");
        while (select.step()) {
            QByteArray link;
            // Read with unverifiedLink, which skips the tag check: these rows have no tags yet.
            const OQCatalogVersion version = readVersion(select, 0, &link);
            update.reset().bind(1, _keys->tagVersion(versionFields(version, link))).bind(2, version.id).run();
        }
        // Sealed with parent 0, as createSchema seals it and checkNames opens it.
        OQSqliteStatement(*_db, "UPDATE nodes SET name = ? WHERE id = 1")
            .bind(1, _keys->sealName(0, authenticatedRootName))
            .run();
    }
    commit();
    OQLogInfo(QStringLiteral("The versions in %1 are authenticated from now on").arg(path));
}

// Builds every table and index, the meta rows and the root in one transaction; user_version is set
// last, so an interrupted creation leaves version 0 and the next create builds it again.
void OQCatalog::createSchema()
{
    begin();
    _db->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID");
    _db->exec("CREATE TABLE runs (id INTEGER PRIMARY KEY, started REAL NOT NULL, completed REAL)");
    // parent is 0 for the root; head is the id of the latest version; versions counts the versions
    // that are not deletions; created is the date of the first version; ino and ctime are what the
    // last scan saw.
    _db->exec("CREATE TABLE nodes (id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, folder INTEGER "
              "NOT NULL,"
              " head INTEGER, versions INTEGER NOT NULL DEFAULT 0, created REAL, ino INTEGER, ctime INTEGER)");
    addHeadStateColumns();
    // A file and a folder may share a name under one parent. findNode compares the stored bytes,
    // so lookups rely on sealName giving the same bytes for the same parent and name.
    _db->exec("CREATE UNIQUE INDEX nodes_children ON nodes (parent, folder, name)");
    _db->exec("CREATE TABLE versions (id INTEGER PRIMARY KEY, node INTEGER NOT NULL, run INTEGER NOT NULL, date REAL "
              "NOT NULL,"
              " deleted INTEGER NOT NULL, kind INTEGER NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, mode "
              "INTEGER NOT NULL,"
              " uid INTEGER NOT NULL, gid INTEGER NOT NULL, object BLOB, link BLOB, tag BLOB)");
    // Serves the newest-first reads of one node's versions and the highest id per node.
    _db->exec("CREATE INDEX versions_node ON versions (node, id)");
    // Serves the questions by run: snapshotDatesTouching and versionDate.
    _db->exec("CREATE INDEX versions_run ON versions (run, node)");
    // Versions without an object (folders, links, deletions) are left out of this index;
    // forgetObject looks versions up by object.
    _db->exec("CREATE INDEX versions_object ON versions (object) WHERE object IS NOT NULL");
    // Keyed by content hash, so one stored object serves every version with that content.
    _db->exec("CREATE TABLE objects (hash BLOB PRIMARY KEY, pack TEXT NOT NULL, offset INTEGER NOT NULL, length "
              "INTEGER NOT NULL,"
              " size INTEGER NOT NULL) WITHOUT ROWID");
    // Names are sealed exactly when the keys are secure; checkNames refuses a catalog opened with
    // keys of the other kind.
    OQSqliteStatement(*_db, "INSERT INTO meta (key, value) VALUES ('names', ?)")
        .bind(1, _keys->isSecure() ? sealedNames : plainNames)
        .run();
    // The root is node 1, with parent 0 and a name sealed with 0 as its parent; rootNode names it
    // elsewhere in this file.
    OQSqliteStatement(*_db, "INSERT INTO meta (key, value) VALUES ('hash', ?)").bind(1, sha256LeavesObjects).run();
    // The root's name, sealed in a secure store, also proves the keys when the catalog is opened.
    OQSqliteStatement(*_db, "INSERT INTO nodes (id, parent, name, folder) VALUES (1, 0, ?, 1)")
        .bind(1, _keys->sealName(0, _keys->isSecure() ? authenticatedRootName : QByteArray()))
        .run();
    // Written last, as the mark that the schema is complete.
    _db->exec(QByteArrayLiteral("PRAGMA user_version = ").append(QByteArray::number(schemaVersion)).constData());
    commit();
}

// Refuses a catalog whose meta row 'names' does not match the keys or whose root name the keys
// cannot open, and authenticates an older secure catalog when writing.
void OQCatalog::checkNames(const QString& path, bool writing)
{
    OQSqliteStatement names(*_db, "SELECT value FROM meta WHERE key = 'names'");
    const QByteArray kept = names.step() ? names.blob(0) : QByteArray();
    if (kept != sealedNames && kept != plainNames)
        throw OQException(
            OQSqliteDatabase::OQSqliteException, QStringLiteral("%1 is not a catalog this version can read").arg(path));
    if (kept == sealedNames && !_keys->isSecure())
        throw OQException(OQSqliteDatabase::OQSqliteException,
            QStringLiteral("The names in %1 are sealed; they cannot be read without the store's password").arg(path));
    if (kept == plainNames && _keys->isSecure())
        throw OQException(OQSqliteDatabase::OQSqliteException,
            QStringLiteral("The names in %1 are not sealed, as a secure store keeps them").arg(path));
    QByteArray rootName;
    {
        OQSqliteStatement root(*_db, "SELECT name FROM nodes WHERE id = 1");
        // A plain catalog's root must open to an empty name; a secure one's to an empty name or
        // authenticatedRootName. A non-empty root name in a plain store, for one, is refused.
        if (!root.step() || !_keys->openName(0, root.blob(0), &rootName)
            || (!rootName.isEmpty() && (!_keys->isSecure() || rootName != authenticatedRootName)))
            throw OQException(OQSqliteDatabase::OQSqliteException,
                QStringLiteral("The names in %1 cannot be read with this password").arg(path));
    }
    // A plain store, or a secure one already authenticated, needs nothing more.
    if (!_keys->isSecure() || rootName == authenticatedRootName)
        return;
    // A secure catalog whose root name is still empty holds rows without tags; a reader cannot
    // verify them and is refused.
    if (!writing)
        throw OQException(OQSqliteDatabase::OQSqliteException,
            QStringLiteral("%1 was written by an earlier version; its next backup authenticates it").arg(path));
    authenticateRows(path);
}

// The parent's id goes with the name into sealName; nameOf must be given the same parent to open
// it.
QByteArray OQCatalog::storedName(qint64 parent, const QString& name) const
{
    return _keys->sealName(parent, OQFileNameCodec::encodeName(name));
}

// In a plain store the stored bytes are the encoded name itself, so they are decoded without
// openName.
QString OQCatalog::nameOf(qint64 parent, QByteArrayView stored) const
{
    if (!_keys->isSecure())
        return OQFileNameCodec::decodeName(stored);
    QByteArray name;
    if (!_keys->openName(parent, stored, &name))
        raiseUnreadableName();
    return OQFileNameCodec::decodeName(name);
}

OQCatalog::~OQCatalog()
{
    // The cached statements belong to the connection and are finalized before it closes.
    _statements.clear();
    // Changes since the last commit are dropped; this uses sqlite3_exec directly and ignores its
    // result, so the destructor raises nothing.
    if (_inTransaction)
        sqlite3_exec(_db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// Keyed by the address of the SQL text, not its contents: callers pass literals. The prepared
// statement is shared by every use of that text, so a caller must be done stepping it before
// another use resets it; loops that let a visitor query the catalog prepare their own instead.
OQSqliteStatement& OQCatalog::statement(const char* sql)
{
    std::unique_ptr<OQSqliteStatement>& prepared = _statements[sql];
    if (!prepared)
        prepared = std::make_unique<OQSqliteStatement>(*_db, sql);
    return prepared->reset();
}

// Counts rows changed through this connection since it opened, committed or not, so two readings
// tell whether anything was written between them.
qint64 OQCatalog::changeCount() const
{
    return sqlite3_total_changes64(_db->handle());
}

// Transactions do not nest: a begin inside one does nothing, and the next commit ends it whole.
// IMMEDIATE takes the write lock now, so another writer is met here rather than at the first
// write.
void OQCatalog::begin()
{
    if (_inTransaction)
        return;
    _db->exec("BEGIN IMMEDIATE");
    _inTransaction = true;
}

// Does nothing outside a transaction, so a caller may commit whether or not one was begun.
void OQCatalog::commit()
{
    if (!_inTransaction)
        return;
    _db->exec("COMMIT");
    _inTransaction = false;
}

void OQCatalog::copyTo(const QString& path)
{
    // A statement kept for reuse may still be stepping, and SQLite refuses to copy while one does.
    for (sqlite3_stmt* kept = sqlite3_next_stmt(_db->handle(), nullptr); kept;
         kept = sqlite3_next_stmt(_db->handle(), kept)) {
        // Resetting a busy statement ends the loop that was stepping it; no such loop may run
        // across a copy.
        if (sqlite3_stmt_busy(kept))
            sqlite3_reset(kept);
    }
    // Writes a compact copy of the database to path.
    OQSqliteStatement copy(*_db, "VACUUM INTO ?1");
    copy.bind(1, path);
    copy.run();
}

// An unfinished run is taken up again rather than a new one started: with run 1 completed and run
// 2 not, this returns 2.
qint64 OQCatalog::beginRun(double now)
{
    OQSqliteStatement& unfinished = statement("SELECT id FROM runs WHERE completed IS NULL ORDER BY id DESC LIMIT 1");
    if (unfinished.step())
        return unfinished.integer(0);
    statement("INSERT INTO runs (started) VALUES (?)").bind(1, now).run();
    return _db->lastInsertRowId();
}

// Dated through versionDate, so a snapshot is never dated before a version it holds or before the
// snapshot before it.
void OQCatalog::completeRun(qint64 run, double date)
{
    statement("UPDATE runs SET completed = ? WHERE id = ?").bind(1, versionDate(date)).bind(2, run).run();
}

// Returns now, raised to the newest completion and to the newest version of an unfinished run when
// the clock reads earlier: with now 100 and a completion at 150, it returns 150. Equal dates are
// possible.
double OQCatalog::versionDate(double now)
{
    // A run's completion is dated after every version it recorded, so only the versions of the run
    // not completed yet are read: the newest date is found without a pass over every version.
    OQSqliteStatement& latest = statement("SELECT max(coalesce((SELECT max(completed) FROM runs), 0),"
                                          " coalesce((SELECT max(v.date) FROM versions v WHERE v.run IN"
                                          " (SELECT id FROM runs WHERE completed IS NULL)), 0))");
    // Returns the larger of now and the newest date recorded, 0 when there is none.
    if (latest.step())
        return std::max(now, latest.real(0));
    return now;
}

// Only completed runs are snapshots; those with the same date keep their order by id.
QList<double> OQCatalog::snapshotDates()
{
    QList<double> dates;
    OQSqliteStatement& select
        = statement("SELECT completed FROM runs WHERE completed IS NOT NULL ORDER BY completed, id");
    while (select.step())
        dates.append(select.real(0));
    return dates;
}

// Collects the runs with a version anywhere in each subtree, its top node included, keeps one of
// each, and returns the completion dates of those completed, sorted; unfinished runs drop out.
QList<double> OQCatalog::snapshotDatesTouching(const QList<qint64>& subtrees)
{
    QList<qint64> runs;
    OQSqliteStatement& touched = statement(
        "WITH RECURSIVE below(id) AS (SELECT ? UNION ALL SELECT n.id FROM nodes n JOIN below b ON n.parent = b.id)"
        " SELECT DISTINCT v.run FROM below b JOIN versions v ON v.node = b.id");
    for (const qint64 subtree : subtrees) {
        touched.reset().bind(1, subtree);
        while (touched.step())
            runs.append(touched.integer(0));
    }
    QList<double> dates;
    OQSqliteStatement& completed = statement("SELECT completed FROM runs WHERE id = ? AND completed IS NOT NULL");
    // Sorted so that std::unique removes every duplicate, not only neighbouring ones.
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    for (const qint64 run : std::as_const(runs)) {
        completed.reset().bind(1, run);
        if (completed.step())
            dates.append(completed.real(0));
    }
    std::sort(dates.begin(), dates.end());
    return dates;
}

// Looks up the stored bytes of name under parent; kind counts, so a file and a folder of the same
// name are found apart.
std::optional<qint64> OQCatalog::findNode(qint64 parent, const QString& name, bool folder)
{
    OQSqliteStatement& select = statement("SELECT id FROM nodes WHERE parent = ? AND folder = ? AND name = ?");
    select.bind(1, parent).bind(2, qint64(folder)).bind(3, storedName(parent, name));
    if (select.step())
        return select.integer(0);
    return std::nullopt;
}

// A node made here has no head, no versions and no created date until addVersion gives it one.
qint64 OQCatalog::ensureNode(qint64 parent, const QString& name, bool folder)
{
    if (const std::optional<qint64> found = findNode(parent, name, folder))
        return *found;
    statement("INSERT INTO nodes (parent, name, folder) VALUES (?, ?, ?)")
        .bind(1, parent)
        .bind(2, storedName(parent, name))
        .bind(3, qint64(folder))
        .run();
    return _db->lastInsertRowId();
}

// Follows an absolute path down from the root; every component but the last must be a folder, and
// the last must be of the kind asked.
std::optional<qint64> OQCatalog::nodeForPath(const QString& path, bool folder)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Empty components are skipped, so "//a/" walks as "/a".
    const QList<QStringView> components = QStringView(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qint64 node = rootNode;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i == components.size() - 1;
        const std::optional<qint64> child = findNode(node, components[i].toString(), last ? folder : true);
        if (!child)
            return std::nullopt;
        node = *child;
    }
    // "/" names the root only as a folder; asked for a file, it names nothing.
    if (components.isEmpty() && !folder)
        return std::nullopt;
    return node;
}

// Like nodeForPath, but a shown path may stand for several nodes, since bytes that are not UTF-8
// are shown as a replacement character; each component is matched under every node the one before
// matched.
QList<qint64> OQCatalog::nodesForDisplayPath(const QString& path, bool folder)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QList<QStringView> components = QStringView(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The root is the only node "/" can name, and only as a folder.
    if (components.isEmpty())
        return folder ? QList<qint64> { rootNode } : QList<qint64>();
    QList<qint64> nodes { rootNode };
    for (qsizetype i = 0; i < components.size() && !nodes.isEmpty(); ++i) {
        const bool wantFolder = i == components.size() - 1 ? folder : true;
        const QString component = components[i].toString();
        QList<qint64> found;
        for (const qint64 parent : std::as_const(nodes)) {
            // The exact name is tried first; when it is found, no sibling is read.
            if (const std::optional<qint64> exact = findNode(parent, component, wantFolder)) {
                found.append(*exact);
                continue;
            }
            // Only a shown name can stand for a name with bytes that are not UTF-8.
            if (!component.contains(QChar::ReplacementCharacter))
                continue;
            // Reads every sibling of the asked kind and compares names as shown, so two stored
            // names that differ only in bytes that are not UTF-8 both match.
            OQSqliteStatement& children = statement("SELECT id, name FROM nodes WHERE parent = ? AND folder = ?");
            children.bind(1, parent).bind(2, qint64(wantFolder));
            while (children.step()) {
                if (OQFileNameCodec::displayName(nameOf(parent, children.blob(1))) == component)
                    found.append(children.integer(0));
            }
        }
        // An empty list ends the loop: nothing below can match.
        nodes = found;
    }
    return nodes;
}

// Builds a node's path by following parent links up to the root. A node not found ends the walk,
// giving the path of what was found, and the root gives "/".
QString OQCatalog::pathOf(qint64 node)
{
    QStringList names;
    OQSqliteStatement& select = statement("SELECT parent, name FROM nodes WHERE id = ?");
    // A loop in a damaged catalog must not hang the service.
    for (int depth = 0; node != rootNode && depth < 4096; ++depth) {
        // At most 4096 steps are taken, so a path deeper than that is cut short.
        select.reset().bind(1, node);
        if (!select.step())
            break;
        node = select.integer(0);
        // node already holds the parent here, which is the id the name was sealed with; reading
        // the name before moving up would open it with the wrong id.
        names.prepend(nameOf(node, select.blob(1)));
    }
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// Reads the version whose columns start at first, in the order of OQ_VERSION_COLUMNS, opening its
// link and, in a secure store, checking its tag unless unverifiedLink is given.
OQCatalogVersion OQCatalog::readVersion(OQSqliteStatement& row, int first, QByteArray* unverifiedLink)
{
    OQCatalogVersion version;
    version.id = row.integer(first);
    version.node = row.integer(first + 1);
    version.run = row.integer(first + 2);
    version.date = row.real(first + 3);
    version.deleted = row.integer(first + 4) != 0;
    // A kind outside the enum is pulled to its nearest end: 99 becomes Other, -1 becomes 0.
    version.kind = OQEntryKind(std::clamp<qint64>(row.integer(first + 5), 0, qint64(OQEntryKind::Other)));
    version.size = row.integer(first + 6);
    version.mtimeNs = row.integer(first + 7);
    // mode, uid and gid keep their low 32 bits, as they are written.
    version.mode = quint32(row.integer(first + 8));
    version.uid = quint32(row.integer(first + 9));
    version.gid = quint32(row.integer(first + 10));
    if (!row.isNull(first + 11))
        version.object = row.blob(first + 11);
    QByteArray link;
    if (!row.isNull(first + 12)) {
        // Links are sealed with the node's id, as addVersion seals them.
        if (!_keys->openLink(version.node, row.blob(first + 12), &link))
            raiseUnreadableName();
        version.link = OQFileNameCodec::decodeName(link);
    }
    // The raw link bytes go back to the caller and the tag is not checked; authenticateRows needs
    // this for rows that have no tag yet.
    if (unverifiedLink) {
        *unverifiedLink = link;
        return version;
    }
    if (_keys->isSecure()) {
        // The tag is computed again from the fields just read; any changed field, id included,
        // gives another tag.
        const QByteArray tag = _keys->tagVersion(versionFields(version, link));
        // A missing tag reads as empty, which differs in size from any tag and is refused.
        const QByteArray stored = row.isNull(first + 13) ? QByteArray() : row.blob(first + 13);
        // sodium_memcmp takes the same time whatever bytes differ.
        if (stored.size() != tag.size()
            || sodium_memcmp(stored.constData(), tag.constData(), std::size_t(tag.size())) != 0)
            throw OQException(OQSqliteDatabase::OQSqliteException,
                QStringLiteral(
                    "A version in the catalog does not verify: it was changed without the store's password"));
    }
    return version;
}

// Reads the node columns from first and its version from first + 8 when there is one.
OQCatalogEntry OQCatalog::readEntry(OQSqliteStatement& row, int first)
{
    OQCatalogEntry entry;
    entry.node = row.integer(first);
    entry.parent = row.integer(first + 1);
    entry.name = nameOf(entry.parent, row.blob(first + 2));
    entry.folder = row.integer(first + 3) != 0;
    // The node's count of stored versions, or for a row of OQ_ENTRY_AT_COLUMNS the count dated by
    // the snapshot.
    entry.versionCount = int(row.integer(first + 4));
    entry.created = row.real(first + 5);
    entry.ino = row.integer(first + 6);
    entry.ctimeNs = row.integer(first + 7);
    if (!row.isNull(first + 8)) {
        entry.head = readVersion(row, first + 8);
        // A head must be a version of the node that names it; a row pointing to another node's
        // version is refused.
        if (entry.head->node != entry.node)
            throw OQException(OQSqliteDatabase::OQSqliteException,
                QStringLiteral("A node of the catalog names another node's version as its own"));
    }
    return entry;
}

// The entry with its current head; a node without versions yields an entry without a head, an
// unknown id nothing.
std::optional<OQCatalogEntry> OQCatalog::entry(qint64 node)
{
    OQSqliteStatement& select
        = statement("SELECT " OQ_ENTRY_COLUMNS " FROM nodes n LEFT JOIN versions v ON v.id = n.head WHERE n.id = ?");
    select.bind(1, node);
    if (!select.step())
        return std::nullopt;
    return readEntry(select, 0);
}

// The entry as a snapshot dated date held it; a node with no version by then yields nothing.
std::optional<OQCatalogEntry> OQCatalog::entryAt(qint64 node, double date)
{
    OQSqliteStatement& select
        = statement("SELECT " OQ_ENTRY_AT_COLUMNS " FROM nodes n " OQ_JOIN_VERSION_AT " WHERE n.id = ?2");
    select.bind(1, date).bind(2, node);
    if (!select.step())
        return std::nullopt;
    return readEntry(select, 0);
}

// The visitor returns false to stop; forEachChildAt visits the same children as the snapshot dated
// date held them.
void OQCatalog::forEachChild(qint64 parent, bool folders, const std::function<bool(const OQCatalogEntry&)>& visit)
{
    visitChildren(parent, folders, std::nullopt, visit);
}

void OQCatalog::forEachChildAt(
    qint64 parent, bool folders, double date, const std::function<bool(const OQCatalogEntry&)>& visit)
{
    visitChildren(parent, folders, date, visit);
}

// Visits the children of parent of one kind, sorted by name, as they are now or at date; visit
// returning false ends the walk.
void OQCatalog::visitChildren(
    qint64 parent, bool folders, std::optional<double> date, const std::function<bool(const OQCatalogEntry&)>& visit)
{
    if (_keys->isSecure()) {
        // Sealed names sort in no useful order: the names alone are read and sorted first.
        std::vector<std::pair<QByteArray, qint64>> named;
        {
            // Its own statement, finished before the visitor runs, so that entry() and entryAt()
            // may reuse theirs.
            OQSqliteStatement select(*_db, "SELECT id, name FROM nodes WHERE parent = ? AND folder = ?");
            select.bind(1, parent).bind(2, qint64(folders));
            while (select.step()) {
                QByteArray name;
                if (!_keys->openName(parent, select.blob(1), &name))
                    raiseUnreadableName();
                named.emplace_back(std::move(name), select.integer(0));
            }
        }
        // Pairs sort by the opened name first; the node id orders only equal names.
        std::sort(named.begin(), named.end());
        for (const auto& [name, node] : named) {
            // Each child is read again by id; one with no version by the date yields nothing and
            // is skipped.
            const std::optional<OQCatalogEntry> child = date ? entryAt(node, *date) : entry(node);
            if (child && !visit(*child))
                return;
        }
        return;
    }
    // Its own statement: a visitor may ask the catalog other questions meanwhile.
    OQSqliteStatement select(*_db,
        date ? "SELECT " OQ_ENTRY_AT_COLUMNS " FROM nodes n " OQ_JOIN_VERSION_AT
               " WHERE n.parent = ?2 AND n.folder = ?3 ORDER BY n.name"
             : "SELECT " OQ_ENTRY_COLUMNS " FROM nodes n LEFT JOIN versions v ON v.id = n.head"
               " WHERE n.parent = ? AND n.folder = ? ORDER BY n.name");
    // With a date the SQL numbers its parameters: ?1 is the date, ?2 and ?3 parent and kind;
    // without one the two plain ? are 1 and 2.
    const int first = date ? 2 : 1;
    if (date)
        select.bind(1, *date);
    select.bind(first, parent).bind(first + 1, qint64(folders));
    // In a plain store ORDER BY n.name sorts the stored bytes, the encoded names, as SQLite
    // compares blobs.
    while (select.step()) {
        if (!visit(readEntry(select, 0)))
            return;
    }
}

// Every child of parent, files and folders, with their heads, in no set order.
QList<OQCatalogEntry> OQCatalog::children(qint64 parent)
{
    QList<OQCatalogEntry> entries;
    OQSqliteStatement& select = statement(
        "SELECT " OQ_ENTRY_COLUMNS " FROM nodes n LEFT JOIN versions v ON v.id = n.head WHERE n.parent = ?");
    select.bind(1, parent);
    while (select.step())
        entries.append(readEntry(select, 0));
    return entries;
}

// Fills known with every child of parent, for a scan to compare what it finds with; known is
// cleared first, since one is reused from folder to folder, and sorted last.
void OQCatalog::knownChildren(qint64 parent, OQKnownChildren& known)
{
    known.clear();
    // A secure store's node rows are not authenticated: there the attributes come from the head,
    // which is.
    if (_keys->isSecure()) {
        // Reused for every row, so that opening names allocates little in a large folder.
        QByteArray name;
        // Columns 0 to 4 are what knownChild reads, the head starts at 5, and a NULL there means
        // no head.
        OQSqliteStatement& select = statement("SELECT n.id, n.name, n.folder, n.ino, n.ctime, " OQ_VERSION_COLUMNS
                                              " FROM nodes n LEFT JOIN versions v ON v.id = n.head WHERE n.parent = ?");
        select.bind(1, parent);
        while (select.step()) {
            // The opened name is what known.add keeps; the stored bytes depend on the keys.
            if (!_keys->openName(parent, select.blobView(1), &name))
                raiseUnreadableName();
            OQKnownChildren::Child child = knownChild(select);
            // A child without a head keeps the defaults of OQKnownChildren::Child for its
            // attributes.
            if (!select.isNull(5)) {
                const OQCatalogVersion head = readVersion(select, 5);
                if (head.node != child.node)
                    throw OQException(OQSqliteDatabase::OQSqliteException,
                        QStringLiteral("A node of the catalog names another node's version as its own"));
                child.head = head.id;
                child.present = !head.deleted;
                child.kind = head.kind;
                child.size = head.size;
                child.mtimeNs = head.mtimeNs;
                child.mode = head.mode;
                child.uid = head.uid;
                child.gid = head.gid;
            }
            // The name goes in opened, while the plain branch hands known.add the stored bytes; in
            // a plain store those are the encoded name itself.
            known.add(child, name);
        }
    } else {
        // Reads only the columns of the nodes_known index, which a writer of a plain store
        // creates.
        OQSqliteStatement& select = statement("SELECT " OQ_KNOWN_CHILD_COLUMNS " FROM nodes WHERE parent = ?");
        select.bind(1, parent);
        while (select.step()) {
            OQKnownChildren::Child child = knownChild(select);
            if (!select.isNull(5)) {
                child.head = select.integer(5);
                // present is true only when head_deleted is 0; a NULL there also reads as 0
                // through integer().
                child.present = select.integer(6) == 0;
                child.kind = OQEntryKind(std::clamp<qint64>(select.integer(7), 0, qint64(OQEntryKind::Other)));
                child.size = select.integer(8);
                child.mtimeNs = select.integer(9);
                child.mode = quint32(select.integer(10));
                child.uid = quint32(select.integer(11));
                child.gid = quint32(select.integer(12));
            }
            known.add(child, select.blobView(1));
        }
    }
    // Sorted once after every child is in, not on each add.
    known.sort();
}

// Records what a scan saw of a node without adding a version, so the next scan compares its entry
// with these.
void OQCatalog::updateScanCache(qint64 node, qint64 ino, qint64 ctimeNs)
{
    statement("UPDATE nodes SET ino = ?, ctime = ? WHERE id = ?").bind(1, ino).bind(2, ctimeNs).bind(3, node).run();
}

// Writes version as a new row with the id it chooses, then makes it its node's head, repeating its
// attributes in the node row; seen, when given, replaces the node's inode and change time.
qint64 OQCatalog::addVersion(OQCatalogVersion version, std::optional<OQScanCache> seen)
{
    // The id is chosen here: the row's tag covers it, so that rows cannot be reordered either.
    OQSqliteStatement& last = statement("SELECT coalesce(max(id), 0) FROM versions");
    // Computed before the insert, so the new id is one more than the highest there: with versions
    // 1 to 7, it is 8.
    last.step();
    version.id = last.integer(0) + 1;
    // The link is encoded once and used both sealed, in the row, and plain, in the tag.
    const QByteArray link = version.link.isNull() ? QByteArray() : OQFileNameCodec::encodeName(version.link);
    OQSqliteStatement& insert = statement(
        "INSERT INTO versions (node, run, date, deleted, kind, size, mtime, mode, uid, gid, object, link, tag, id)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, version.node)
        .bind(2, version.run)
        .bind(3, version.date)
        .bind(4, qint64(version.deleted))
        .bind(5, qint64(version.kind));
    insert.bind(6, version.size)
        .bind(7, version.mtimeNs)
        .bind(8, qint64(version.mode))
        .bind(9, qint64(version.uid))
        .bind(10, qint64(version.gid));
    // An empty object is stored as NULL, so a version with an empty hash reads back as having none
    // and stays out of versions_object.
    if (version.object.isEmpty())
        insert.bindNull(11);
    else
        insert.bind(11, version.object);
    // Sealed with the node's id, which readVersion opens it with.
    if (version.link.isNull())
        insert.bindNull(12);
    else
        insert.bind(12, _keys->sealLink(version.node, link));
    // Only a secure store tags its rows; a plain one leaves the column NULL.
    if (_keys->isSecure())
        insert.bind(13, _keys->tagVersion(versionFields(version, link)));
    else
        insert.bindNull(13);
    insert.bind(14, version.id);
    insert.run();
    const qint64 id = version.id;
    // versions gains 1 for a stored version and 0 for a deletion; created keeps the date of the
    // first version; the coalesce keeps the old ino and ctime when NULL is bound.
    OQSqliteStatement& head
        = statement("UPDATE nodes SET head = ?, versions = versions + ?, created = coalesce(created, ?),"
                    " (" OQ_HEAD_STATE_COLUMNS ") = (?, ?, ?, ?, ?, ?, ?),"
                    " ino = coalesce(?, ino), ctime = coalesce(?, ctime) WHERE id = ?");
    head.bind(1, id).bind(2, qint64(version.deleted ? 0 : 1)).bind(3, version.date);
    head.bind(4, qint64(version.deleted)).bind(5, qint64(version.kind)).bind(6, version.size).bind(7, version.mtimeNs);
    head.bind(8, qint64(version.mode)).bind(9, qint64(version.uid)).bind(10, qint64(version.gid));
    // markDeleted passes a value-initialised OQScanCache, whose fields replace ino and ctime.
    if (seen)
        head.bind(11, seen->ino).bind(12, seen->ctimeNs);
    else
        head.bindNull(11).bindNull(12);
    head.bind(13, version.node).run();
    return id;
}

// Adds a deletion to the node and to every node below it whose head is not already a deletion: a
// folder with two present files and one deleted gets three deletions.
void OQCatalog::markDeleted(qint64 node, qint64 run, double date)
{
    QList<OQCatalogVersion> heads;
    {
        // All heads are read, and the statement finished, before any deletion is written into the
        // tables it walks.
        OQSqliteStatement select(*_db,
            "WITH RECURSIVE below(id) AS (SELECT ? UNION ALL SELECT n.id FROM nodes n JOIN below b ON n.parent = b.id)"
            " SELECT " OQ_VERSION_COLUMNS " FROM below b JOIN nodes n ON n.id = b.id"
            " JOIN versions v ON v.id = n.head WHERE v.deleted = 0");
        select.bind(1, node);
        while (select.step())
            heads.append(readVersion(select, 0));
    }
    // Each deletion keeps its head's kind, size, times, mode and owners, so a listing still shows
    // what was deleted.
    for (OQCatalogVersion deletion : std::as_const(heads)) {
        deletion.run = run;
        deletion.date = date;
        deletion.deleted = true;
        deletion.object.clear();
        deletion.link = QString();
        // The copy still carries its head's id, but addVersion chooses a new one.
        addVersion(deletion, OQScanCache {});
    }
}

// The newest versions of a node, at most newest of them, returned oldest first.
QList<OQCatalogVersion> OQCatalog::versions(qint64 node, qsizetype newest)
{
    QList<OQCatalogVersion> result;
    OQSqliteStatement& select = statement("SELECT * FROM (SELECT " OQ_VERSION_COLUMNS
                                          " FROM versions v WHERE v.node = ? ORDER BY v.id DESC LIMIT ?) ORDER BY id");
    select.bind(1, node);
    select.bind(2, qint64(newest));
    while (select.step())
        result.append(readVersion(select, 0));
    return result;
}

// Any version by its id; a missing id yields nothing, a row whose tag does not match raises.
std::optional<OQCatalogVersion> OQCatalog::version(qint64 id)
{
    OQSqliteStatement& select = statement("SELECT " OQ_VERSION_COLUMNS " FROM versions v WHERE v.id = ?");
    select.bind(1, id);
    if (!select.step())
        return std::nullopt;
    return readVersion(select, 0);
}

// May return a deletion; lastStoredVersionAt below skips deletions and returns the latest stored
// state.
std::optional<OQCatalogVersion> OQCatalog::versionAt(qint64 node, double date)
{
    OQSqliteStatement& select = statement(
        "SELECT " OQ_VERSION_COLUMNS " FROM versions v WHERE v.node = ? AND v.date <= ? ORDER BY v.id DESC LIMIT 1");
    select.bind(1, node).bind(2, date);
    if (!select.step())
        return std::nullopt;
    return readVersion(select, 0);
}

std::optional<OQCatalogVersion> OQCatalog::lastStoredVersionAt(qint64 node, double date)
{
    OQSqliteStatement& select
        = statement("SELECT " OQ_VERSION_COLUMNS
                    " FROM versions v WHERE v.node = ? AND v.date <= ? AND v.deleted = 0 ORDER BY v.id DESC LIMIT 1");
    select.bind(1, node).bind(2, date);
    if (!select.step())
        return std::nullopt;
    return readVersion(select, 0);
}

// Where the object with this hash lies, or nothing when the catalog does not hold it.
std::optional<OQObjectLocation> OQCatalog::object(const QByteArray& hash)
{
    OQSqliteStatement& select = statement("SELECT pack, offset, length, size FROM objects WHERE hash = ?");
    select.bind(1, hash);
    if (!select.step())
        return std::nullopt;
    return OQObjectLocation { select.text(0), select.integer(1), select.integer(2), select.integer(3) };
}

// A hash stored again replaces its row, so the object is found at its newest place.
void OQCatalog::addObject(const QByteArray& hash, const OQObjectLocation& location)
{
    statement("INSERT OR REPLACE INTO objects (hash, pack, offset, length, size) VALUES (?, ?, ?, ?, ?)")
        .bind(1, hash)
        .bind(2, location.pack)
        .bind(3, location.offset)
        .bind(4, location.length)
        .bind(5, location.size)
        .run();
}

// Visits every object in pack order and by offset within a pack, so the packs are read front to
// back; its own statement, so the visitor may query the catalog meanwhile.
void OQCatalog::forEachObject(const std::function<bool(const QByteArray&, const OQObjectLocation&)>& visit)
{
    OQSqliteStatement select(*_db, "SELECT hash, pack, offset, length, size FROM objects ORDER BY pack, offset");
    while (select.step()) {
        if (!visit(select.blob(0),
                OQObjectLocation { select.text(1), select.integer(2), select.integer(3), select.integer(4) }))
            return;
    }
}

void OQCatalog::forgetObject(const QByteArray& hash)
{
    // Nodes whose head names the object lose their scan cache: with ino and ctime set to 0, the
    // next scan no longer matches them and stores their files again.
    statement("UPDATE nodes SET ino = 0, ctime = 0 WHERE head IN (SELECT id FROM versions WHERE object = ?)")
        .bind(1, hash)
        .run();
    statement("DELETE FROM objects WHERE hash = ?").bind(1, hash).run();
}

// Counts present files by their heads and sums their sizes; folders and deletions are left out,
// and an empty catalog gives 0 and 0.
std::pair<quint64, quint64> OQCatalog::storedTotals()
{
    OQSqliteStatement& select = statement("SELECT count(*), coalesce(sum(v.size), 0) FROM nodes n JOIN versions v ON "
                                          "v.id = n.head WHERE n.folder = 0 AND v.deleted = 0");
    select.step();
    return { quint64(select.integer(0)), quint64(select.integer(1)) };
}

// Returns one string of counts, largest ids and sums, joined by ':' within a table and '/' between
// tables; two summaries that differ show that rows were written between them.
QByteArray OQCatalog::contentSummary()
{
    // Versions and nodes only ever gain rows with higher ids, objects are forgotten one by one: counts,
    // largest ids and sums of what rows say tell every change a run makes.
    OQSqliteStatement& select = statement(
        "SELECT (SELECT count(*) || ':' || coalesce(max(id), 0) || ':' || total(node) || ':' || total(deleted) || ':'"
        " || total(size) || ':' || total(length(tag)) FROM versions) || '/' ||"
        " (SELECT count(*) || ':' || coalesce(max(id), 0) || ':' || total(coalesce(head, 0)) || ':' || "
        "total(length(name))"
        " FROM nodes) || '/' || (SELECT count(*) || ':' || total(offset) || ':' || total(length) FROM objects)");
    // The query returns exactly one row, even for empty tables.
    select.step();
    return select.blob(0);
}

// Visits every file whose current name contains keyword, whatever the case, leaving out those
// whose head is a deletion unless includeDeleted is set; visit returning false stops the search.
void OQCatalog::search(
    const QString& keyword, bool includeDeleted, const std::function<bool(const OQCatalogEntry&)>& visit)
{
    // Set before the query runs, since matchName reads it for every row.
    _search->keyword = keyword;
    // Its own statement, so that the visitor may query the catalog while this one is stepping.
    OQSqliteStatement select(*_db,
        "SELECT " OQ_ENTRY_COLUMNS " FROM nodes n JOIN versions v ON v.id = n.head"
        " WHERE n.folder = 0 AND (? OR v.deleted = 0) AND oq_contains(n.parent, n.name)");
    select.bind(1, qint64(includeDeleted));
    while (select.step()) {
        if (!visit(readEntry(select, 0)))
            break;
    }
}
