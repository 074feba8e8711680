#pragma once

#include "ostreld/engine/OQContentHash.h"
#include "ostreld/engine/OQStoreKeys.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class OQKnownChildren;
class OQSqliteDatabase;
class OQSqliteStatement;
struct sqlite3_context;
struct sqlite3_value;

// What kind of entry a version holds.
enum class OQEntryKind { File = 0, Folder = 1, SymbolicLink = 2, Pipe = 3, Other = 4 };

// One state of an entry: its content (an object, or a link's target) and attributes, or its deletion.
struct OQCatalogVersion {
    qint64 id = 0;
    qint64 node = 0;
    qint64 run = 0;
    double date = 0; // when it was stored, seconds since 1970
    bool deleted = false;
    OQEntryKind kind = OQEntryKind::File;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint32 mode = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    QByteArray object; // content hash; empty for folders, links and deletions
    QString link; // as OQFileNameCodec decodes it
};

// An entry of a folder with its latest state.
struct OQCatalogEntry {
    qint64 node = 0;
    qint64 parent = 0;
    QString name; // as OQFileNameCodec decodes it
    bool folder = false;
    int versionCount = 0; // stored versions, deletions not counted
    double created = 0; // when it was first stored
    qint64 ino = 0; // where the last scan saw it, to notice changes cheaply
    qint64 ctimeNs = 0;
    std::optional<OQCatalogVersion> head;
};

// Where the last scan saw an entry: a file whose inode and change time are the same did not change.
struct OQScanCache {
    qint64 ino = 0;
    qint64 ctimeNs = 0;
};

// Where an object is kept.
struct OQObjectLocation {
    QString pack;
    qint64 offset = 0;
    qint64 length = 0;
    qint64 size = 0; // of the content
};

// The catalog of one plan's store, a SQLite database beside the objects (WAL, synchronous=FULL).
// Entries form a tree of nodes below the root node ("/"), a folder and a file of the same name
// being two nodes; each node has its versions in the order they were stored, and its head is the
// latest. A run is one pass of the plan; a completed run is a snapshot, dated when it completed.
// Every version is dated no earlier than the snapshot before it, so "what a snapshot held" is, per
// node, the latest version dated no later than the snapshot. One catalog object is used by one
// thread at a time; other threads open their own.
//
// Names and link targets are kept as the bytes the file system has (engine strings hold them as
// OQFileNameCodec decodes them), sealed with the store's keys in a secure store, so that its
// catalog shows no name to whoever reads the destination. Sizes and dates stay readable.
class OQCatalog final {
public:
    static constexpr qint64 rootNode = 1;

    // Opens the catalog at `path`, creating it when `create`; raises OQException otherwise, when
    // the file is not a catalog this version reads, or when its names are sealed and `keys` are
    // not the ones that sealed them (or are a plain store's). `create` is for the run that writes
    // the store. In a secure store each version row carries a tag of its fields, keyed by the
    // store's keys: a row that does not verify raises OQException where it is read.
    OQCatalog(const QString& path, bool create, std::shared_ptr<const OQStoreKeys> keys = OQStoreKeys::plain());
    ~OQCatalog();
    OQCatalog(const OQCatalog&) = delete;
    OQCatalog& operator=(const OQCatalog&) = delete;

    // The hash that names this store's objects: the one it was made with.
    OQContentHash::Kind contentHash() const { return _contentHash; }

    const QString& path() const { return _path; }
    // Rows this catalog object inserted, changed or removed since it was opened.
    qint64 changeCount() const;

    void begin();
    void commit();
    // Writes a consistent copy of the committed catalog, compacted, to a new file at `path`.
    void copyTo(const QString& path);

    // Runs: the unfinished run when there is one (an interrupted run goes on), else a new one.
    qint64 beginRun(double now);
    void completeRun(qint64 run, double date);
    // A date for a version stored now: never earlier than the latest snapshot or version.
    double versionDate(double now);
    QList<double> snapshotDates();
    // The snapshots of runs that stored or deleted something in one of the subtrees.
    QList<double> snapshotDatesTouching(const QList<qint64>& subtrees);

    // Nodes.
    qint64 ensureNode(qint64 parent, const QString& name, bool folder);
    std::optional<qint64> findNode(qint64 parent, const QString& name, bool folder);
    // The node of an absolute path; nothing when it was never stored. The last component is a
    // folder or not as asked; the ones above are folders.
    std::optional<qint64> nodeForPath(const QString& path, bool folder);
    // The nodes a path as people see it names (OQFileNameCodec::displayName of each component):
    // the exact name where there is one, else every entry whose name shows as the component does.
    QList<qint64> nodesForDisplayPath(const QString& path, bool folder);
    // The absolute path of a node.
    QString pathOf(qint64 node);
    std::optional<OQCatalogEntry> entry(qint64 node);
    // The children of a folder node, in no particular order.
    QList<OQCatalogEntry> children(qint64 parent);
    // The same, one at a time, for folders of any size, in the order of their names' bytes; the
    // visitor returns false to stop.
    void forEachChild(qint64 parent, bool folders, const std::function<bool(const OQCatalogEntry&)>& visit);
    // The children as the snapshot dated `date` held them, in the same order: each entry's head is
    // the version that snapshot holds (a deletion when it was deleted by then), its version count
    // the versions stored by then; children first stored later are left out.
    void forEachChildAt(
        qint64 parent, bool folders, double date, const std::function<bool(const OQCatalogEntry&)>& visit);
    // The children of a folder node with their heads' attributes and the scan cache, for a scan to
    // tell what changed.
    void knownChildren(qint64 parent, OQKnownChildren& known);
    void updateScanCache(qint64 node, qint64 ino, qint64 ctimeNs);

    // Versions.
    // With `seen`, the node's scan cache is set in the same change of its row.
    qint64 addVersion(OQCatalogVersion version, std::optional<OQScanCache> seen = std::nullopt);
    // Adds a deletion to the node and to every node below it that is not deleted yet.
    void markDeleted(qint64 node, qint64 run, double date);
    // The node's newest `newest` versions (deletions count), oldest first.
    QList<OQCatalogVersion> versions(qint64 node, qsizetype newest);
    std::optional<OQCatalogVersion> version(qint64 id);
    // The version a snapshot dated `date` holds: the latest dated no later (a deletion included).
    std::optional<OQCatalogVersion> versionAt(qint64 node, double date);
    // The latest stored version dated no later than `date`, deletions skipped.
    std::optional<OQCatalogVersion> lastStoredVersionAt(qint64 node, double date);

    // Objects.
    std::optional<OQObjectLocation> object(const QByteArray& hash);
    void addObject(const QByteArray& hash, const OQObjectLocation& location);
    // Every object with the hash; the visitor returns false to stop.
    void forEachObject(const std::function<bool(const QByteArray& hash, const OQObjectLocation&)>& visit);
    // Makes the heads that use a lost object be stored again: their scan cache is cleared, and the
    // object is forgotten.
    void forgetObject(const QByteArray& hash);
    // Stored files (heads that are not deleted and not folders): count and bytes.
    std::pair<quint64, quint64> storedTotals();
    // A summary of what restores read (names, versions, objects; not the runs): a run that leaves it
    // as it was changed nothing a copy of the catalog would restore differently.
    QByteArray contentSummary();

    // Files whose name contains the keyword, ignoring case; deleted ones only when asked.
    // Names are matched as they are shown (OQFileNameCodec::displayName).
    void search(const QString& keyword, bool includeDeleted, const std::function<bool(const OQCatalogEntry&)>& visit);

private:
    struct SearchTerms;
    static void matchName(sqlite3_context* context, int count, sqlite3_value** values);
    void createSchema();
    // Checks the names against the keys; a secure catalog written before its rows were authenticated
    // is authenticated by a writing open, and refused by any other.
    void checkNames(const QString& path, bool writing);
    void addTagColumn(bool writing);
    // A catalog of an earlier version gets its nodes' head attributes from the run that holds it.
    void addHeadStates(qint64 foundVersion, bool writing);
    void addHeadStateColumns();
    OQContentHash::Kind contentHashOf(qint64 foundVersion, const QString& path);
    void authenticateRows(const QString& path);
    QByteArray storedName(qint64 parent, const QString& name) const;
    QString nameOf(qint64 parent, QByteArrayView stored) const;

    // The prepared statement of a query, made once per catalog; `sql` is a string literal.
    OQSqliteStatement& statement(const char* sql);
    OQCatalogEntry readEntry(OQSqliteStatement& row, int first);
    std::optional<OQCatalogEntry> entryAt(qint64 node, double date);
    void visitChildren(qint64 parent, bool folders, std::optional<double> date,
        const std::function<bool(const OQCatalogEntry&)>& visit);
    // A secure store's row is checked against its tag (OQException when it does not verify), unless
    // `unverifiedLink` asks for the row as it stands and the bytes its tag covers.
    OQCatalogVersion readVersion(OQSqliteStatement& row, int first, QByteArray* unverifiedLink = nullptr);

    QString _path;
    std::unique_ptr<OQSqliteDatabase> _db;
    std::unordered_map<const char*, std::unique_ptr<OQSqliteStatement>> _statements;
    std::shared_ptr<const OQStoreKeys> _keys;
    std::unique_ptr<SearchTerms> _search;
    bool _inTransaction = false;
    OQContentHash::Kind _contentHash = OQContentHash::Kind::Sha256Leaves;
};
