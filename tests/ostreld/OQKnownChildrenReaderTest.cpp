/*
 * Tests a reader that loads folders' known children from the catalog ahead of need and hands each
 * one over once. Each case backs up a source tree, opens the plan's catalog, finds folder nodes by
 * path, and asks the reader to read some folders ahead. It then takes them back and compares them
 * with what the catalog returns directly. The first test covers plain and secure plans, one-time
 * takes, forgotten folders and folders never asked for. The second checks that sub-folders asked
 * for late are still served ahead of many queued sisters.
 */
#include "ostreld/engine/OQKnownChildrenReader.h"

#include "OQEngineFixture.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQPlanStore.h"

#include <QDir>

namespace {

class OQKnownChildrenReaderTest : public OQEngineFixture {
protected:
    void expectReadAheadAsStored(const OQBackupPlanInfo& plan);
};

// Folders read ahead come back as the catalog holds them, in whatever order the walk takes them;
// folders never asked for, or forgotten, are left to the caller.
TEST_F(OQKnownChildrenReaderTest, HandsOverWhatWasReadAheadAndNothingElse)
{
    oqWriteFile(source() + QStringLiteral("/a/x.txt"), "x");
    oqWriteFile(source() + QStringLiteral("/a/y.txt"), "y");
    QDir().mkpath(source() + QStringLiteral("/a/sub"));
    oqWriteFile(source() + QStringLiteral("/b/z.txt"), "z");
    QDir().mkpath(source() + QStringLiteral("/c"));
    for (const bool secure : { false, true }) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        // Each mode starts from an empty destination so that its backup writes a catalog of its
        // own.
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        expectReadAheadAsStored(this->plan(secure));
    }
}

void OQKnownChildrenReaderTest::expectReadAheadAsStored(const OQBackupPlanInfo& plan)
{
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);

    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    const auto nodeOf
        = [&](const char* folder) { return catalog.nodeForPath(source() + QLatin1String(folder), true).value_or(0); };
    const qint64 a = nodeOf("/a"), b = nodeOf("/b"), c = nodeOf("/c");
    ASSERT_TRUE(a && b && c);

    OQKnownChildrenReader reader(catalog.path(), store.keys());
    reader.readAhead({ a, b });
    reader.readAhead({ c });
    // c is read ahead and then dropped, so taking it must fail.
    reader.forget({ c });
    OQKnownChildren known;
    OQKnownChildren direct;
    const struct {
        qint64 folder;
        std::vector<std::pair<bool, const char*>> children;
    } expected[]
        = { { b, { { false, "z.txt" } } }, { a, { { false, "x.txt" }, { false, "y.txt" }, { true, "sub" } } } };
    for (const auto& each : expected) {
        SCOPED_TRACE(each.folder);
        ASSERT_TRUE(reader.take(each.folder, known));
        // The catalog's own answer is what each read-ahead child's node, size and ctimeNs must
        // match.
        catalog.knownChildren(each.folder, direct);
        ASSERT_EQ(known.children().size(), each.children.size());
        for (const auto& [folder, name] : each.children) {
            const OQKnownChildren::Child* read = known.find(folder, QByteArrayView(name));
            ASSERT_TRUE(read) << name;
            const OQKnownChildren::Child* readDirectly = direct.find(folder, QByteArrayView(name));
            EXPECT_EQ(read->node, readDirectly->node);
            EXPECT_EQ(read->size, readDirectly->size);
            EXPECT_EQ(read->ctimeNs, readDirectly->ctimeNs);
        }
    }
    // A take hands the folder over, so a second take of a finds nothing.
    EXPECT_FALSE(reader.take(a, known)) << "handed over twice";
    EXPECT_FALSE(reader.take(c, known)) << "forgotten";
    EXPECT_FALSE(reader.take(nodeOf("/a/sub"), known)) << "never asked for";
}

// A folder's sub-folders, wanted next, are read ahead of its many sisters, wanted once everything
// below it was walked: those sisters do not take up the room the thread reads ahead into.
TEST_F(OQKnownChildrenReaderTest, AFoldersSubFoldersAreReadBeforeItsSisters)
{
    // Sixty-four sibling folders, each with a sub-folder holding one file.
    constexpr int sisters = 64;
    for (int sister = 0; sister < sisters; ++sister)
        oqWriteFile(source() + QStringLiteral("/s%1/sub/file.txt").arg(sister), "x");
    const OQBackupPlanInfo plan = this->plan(false);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    const auto nodeOf = [&](const QString& folder) { return catalog.nodeForPath(source() + folder, true).value_or(0); };
    std::vector<qint64> folders;
    for (int sister = 0; sister < sisters; ++sister)
        folders.push_back(nodeOf(QStringLiteral("/s%1").arg(sister)));

    OQKnownChildrenReader reader(catalog.path(), store.keys());
    // All the sisters are queued at once, ahead of any of their sub-folders.
    reader.readAhead(folders);
    OQKnownChildren known;
    for (int sister = 0; sister < 3; ++sister) {
        SCOPED_TRACE(sister);
        ASSERT_TRUE(reader.take(folders[std::size_t(sister)], known));
        const qint64 sub = nodeOf(QStringLiteral("/s%1/sub").arg(sister));
        // Asked for after all 64 sisters, yet the take just below expects it ready with file.txt.
        reader.readAhead({ sub });
        ASSERT_TRUE(reader.take(sub, known));
        EXPECT_TRUE(known.find(false, QByteArrayView("file.txt")));
    }
}

} // namespace
