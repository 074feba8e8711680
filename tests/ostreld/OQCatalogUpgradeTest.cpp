#include "OQEngineFixture.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQSqlite.h"

#include <QDir>
#include <QFile>

namespace {

class OQCatalogUpgradeTest : public OQEngineFixture {
protected:
    // Gives a catalog the shape an earlier engine wrote: no index holding whole node rows, before
    // version 4 node rows without their heads' attributes and the hash named by the catalog's version
    // alone, in version 4 the hash named in the meta table.
    static void makeEarlier(const QString& path, int version, OQContentHash::Kind hash)
    {
        OQSqliteDatabase raw(path);
        raw.exec("DROP INDEX IF EXISTS nodes_known");
        if (version >= 4) {
            if (hash == OQContentHash::Kind::Sha256)
                raw.exec("UPDATE meta SET value = 'sha256' WHERE key = 'hash'");
            return;
        }
        for (const char* column :
            { "head_deleted", "head_kind", "head_size", "head_mtime", "head_mode", "head_uid", "head_gid" })
            raw.exec(QByteArrayLiteral("ALTER TABLE nodes DROP COLUMN ").append(column).constData());
        raw.exec("DELETE FROM meta WHERE key = 'hash'");
        raw.exec(QByteArrayLiteral("PRAGMA user_version = ").append(QByteArray::number(version)).constData());
    }

    // Whether a folder's children are read from an index alone, without a lookup of their rows.
    static bool childrenAreReadFromAnIndexAlone(const QString& path)
    {
        OQSqliteDatabase raw(path);
        OQSqliteStatement plan(raw,
            "EXPLAIN QUERY PLAN SELECT id, name, folder, ino, ctime, head, head_deleted, head_kind, head_size,"
            " head_mtime, head_mode, head_uid, head_gid FROM nodes WHERE parent = 1");
        return plan.step() && plan.text(3).contains(QLatin1String("COVERING INDEX"));
    }

    static QString schemaOf(const QString& path)
    {
        OQSqliteDatabase raw(path);
        OQSqliteStatement schema(raw, "SELECT group_concat(sql, ';') FROM sqlite_schema");
        schema.step();
        return schema.text(0);
    }

    static qint64 versionOf(const QString& path)
    {
        OQSqliteDatabase raw(path);
        OQSqliteStatement version(raw, "PRAGMA user_version");
        version.step();
        return version.integer(0);
    }

    // Node rows whose copy of their head's attributes says otherwise than the head itself.
    static qint64 nodesDisagreeingWithTheirHeads(const QString& path)
    {
        OQSqliteDatabase raw(path);
        OQSqliteStatement count(raw,
            "SELECT count(*) FROM nodes n JOIN versions v ON v.id = n.head WHERE (n.head_deleted, n.head_kind,"
            " n.head_size, n.head_mtime, n.head_mode, n.head_uid, n.head_gid)"
            " IS NOT (v.deleted, v.kind, v.size, v.mtime, v.mode, v.uid, v.gid)");
        count.step();
        return count.integer(0);
    }

    QByteArray summaryOf(const OQBackupPlanInfo& plan)
    {
        OQPlanStore store(plan, false);
        return OQCatalog(store.catalogPath(), false, store.keys()).contentSummary();
    }

    void expectRestoredAsSource(const OQBackupPlanInfo& plan, const QString& name)
    {
        const QString target = scratch(name);
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Recursive;
        order.paths = { source() };
        order.toPath = target;
        EXPECT_TRUE(restore(plan, order).isEmpty());
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
    }
};

// A catalog an earlier engine wrote is read as it is, and taken on by the next run: nothing is
// stored again for entries that did not change, and what changes afterwards is noticed, stored and
// restored, with the objects still named by the hash the store was made with.
TEST_F(OQCatalogUpgradeTest, AnEarlierCatalogIsReadBackedUpUnchangedAndRestored)
{
    const struct {
        const char* name;
        bool secure;
        int version;
        OQContentHash::Kind hash;
    } cases[] = {
        { "plain, SHA-256", false, 3, OQContentHash::Kind::Sha256 },
        { "secure, SHA-256", true, 3, OQContentHash::Kind::Sha256 },
        { "plain, BLAKE2b", false, 2, OQContentHash::Kind::Blake2b },
        { "secure, BLAKE2b", true, 2, OQContentHash::Kind::Blake2b },
        { "plain, version 4", false, 4, OQContentHash::Kind::Sha256 },
        { "secure, version 4", true, 4, OQContentHash::Kind::Sha256 },
        { "plain, version 4 by leaves", false, 4, OQContentHash::Kind::Sha256Leaves },
        { "secure, version 4 by leaves", true, 4, OQContentHash::Kind::Sha256Leaves },
    };
    int caseNumber = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QDir(source()).removeRecursively();
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        oqWriteFile(source() + QStringLiteral("/kept.txt"), "kept");
        oqWriteFile(source() + QStringLiteral("/changed.txt"), "before");
        oqWriteFile(source() + QStringLiteral("/removed.txt"), "removed");
        oqWriteFile(source() + QStringLiteral("/inner/deep.txt"), "deep");
        ASSERT_TRUE(QFile::link(QStringLiteral("kept.txt"), source() + QStringLiteral("/link")));
        const OQBackupPlanInfo plan = this->plan(each.secure);
        const QString catalogPath = OQPlanStore(plan, true).catalogPath();
        if (each.hash != OQContentHash::Kind::Sha256Leaves) {
            // A store made before objects were named by leaves starts from its own empty catalog.
            OQPlanStore store(plan, true);
            OQCatalog(catalogPath, true, store.keys());
            makeEarlier(catalogPath, each.version, each.hash);
        }
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        makeEarlier(catalogPath, each.version, each.hash);

        const QByteArray before = summaryOf(plan);
        const QString earlierSchema = schemaOf(catalogPath);
        {
            OQPlanStore store(plan, false);
            OQCatalog earlier(catalogPath, false, store.keys());
            EXPECT_EQ(earlier.contentHash(), each.hash);
            const std::optional<qint64> kept = earlier.nodeForPath(source() + QStringLiteral("/kept.txt"), false);
            ASSERT_TRUE(kept);
            EXPECT_EQ(earlier.entry(*kept)->head->size, 4);
        }
        EXPECT_EQ(versionOf(catalogPath), each.version) << "a reader changed the catalog";
        EXPECT_EQ(schemaOf(catalogPath), earlierSchema) << "a reader changed the catalog";

        const RunReport unchanged = backup(plan);
        ASSERT_EQ(unchanged.outcome, OQBackupRun::Completed);
        EXPECT_TRUE(unchanged.failed.isEmpty()) << unchanged.failed.join(u'\n').toStdString();
        EXPECT_EQ(summaryOf(plan), before) << "an unchanged run stored something";
        EXPECT_EQ(versionOf(catalogPath), 4);
        EXPECT_EQ(nodesDisagreeingWithTheirHeads(catalogPath), 0);
        // A secure store takes what it compares from its authenticated heads.
        EXPECT_EQ(childrenAreReadFromAnIndexAlone(catalogPath), !each.secure);

        oqWriteFile(source() + QStringLiteral("/changed.txt"), "after, longer");
        ASSERT_TRUE(QFile::remove(source() + QStringLiteral("/removed.txt")));
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        EXPECT_EQ(nodesDisagreeingWithTheirHeads(catalogPath), 0);
        {
            OQPlanStore store(plan, false);
            OQCatalog upgraded(catalogPath, false, store.keys());
            EXPECT_EQ(upgraded.contentHash(), each.hash);
            const auto headOf = [&](const char* name) {
                return upgraded.entry(*upgraded.nodeForPath(source() + QLatin1String(name), false))->head;
            };
            EXPECT_EQ(headOf("/changed.txt")->size, 13);
            EXPECT_TRUE(headOf("/removed.txt")->deleted);
            EXPECT_FALSE(headOf("/kept.txt")->deleted);
        }
        expectRestoredAsSource(plan, QStringLiteral("back-%1").arg(++caseNumber));
    }
}

} // namespace
