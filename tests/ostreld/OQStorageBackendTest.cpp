/*
 * Tests the layers a store is written through: the check that keeps store names below a root, a
 * backend over a local folder, a wrapper that retries calls while the server is away, and a
 * read-ahead wrapper that serves small reads from larger spans. Failures are compared by the name
 * of the thrown OQException, which failureOf turns into a string so that each case is one
 * equality. The retrying and read-ahead tests run on an in-memory server. The tests set its
 * outages and fullness and read back its stored names and per-call counts.
 */
#include "OQMemoryBackend.h"
#include "ostreld/engine/OQFolderBackend.h"
#include "ostreld/engine/OQReadAheadBackend.h"
#include "ostreld/engine/OQRetryingBackend.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"
#include "support/OQTestTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Returns the name of the OQException the call throws, or an empty string when it returns
// normally; exceptions of any other type pass out of the test uncaught.
QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const OQException& exception) {
        return exception.name();
    }
    return QString();
}

TEST(OQStoreNames, OnlyNamesBelowTheRootAreClean)
{
    // A name is clean only when it is relative and non-empty and has no empty, "." or ".." part;
    // "..plan" is one ordinary part, not a step upward.
    const struct {
        const char* name;
        bool clean;
    } cases[] = {
        { "packs/ab/0123.pack", true },
        { "plan.plist", true },
        { "..plan", true },
        { "", false },
        { "/etc/passwd", false },
        { "../outside", false },
        { "packs/../../outside", false },
        { "packs/./x", false },
        { "packs//x", false },
        { "packs/", false },
        { ".", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OQStoreNames::isStoreName(QString::fromLatin1(c.name)), c.clean);
    }
    // A name holding a NUL character is refused even though the parts around it are clean.
    EXPECT_FALSE(OQStoreNames::isStoreName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

class OQFolderBackendTest : public ::testing::Test {
protected:
    QString root() const { return _folder.filePath(QStringLiteral("root")); }

    QTemporaryDir _folder;
    // _folder is declared first, so it exists before _backend is built from its path; the root
    // inside it is left for each test to make.
    OQFolderBackend _backend { _folder.filePath(QStringLiteral("root")) };
};

TEST_F(OQFolderBackendTest, StoresReadsListsAndRemoves)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    _backend.makeFolder(QStringLiteral("store/packs/ab"));
    _backend.put(QStringLiteral("store/plan.plist"), "definition");
    const QString local = _folder.filePath(QStringLiteral("local.pack"));
    oqWriteFile(local, "0123456789");
    _backend.putFile(QStringLiteral("store/packs/ab/p.pack"), local);

    // get takes an offset and a length: from "0123456789" offset 3 and length 4 give "3456", and a
    // zero-length read at offset 10, right at the end, is empty rather than refused.
    EXPECT_EQ(_backend.get(QStringLiteral("store/packs/ab/p.pack"), 3, 4), QByteArray("3456"));
    EXPECT_EQ(_backend.get(QStringLiteral("store/packs/ab/p.pack"), 10, 0), QByteArray());
    const QList<OQStorageBackend::Entry> entries = _backend.list(QStringLiteral("store"));
    ASSERT_EQ(entries.size(), 2);
    for (const OQStorageBackend::Entry& entry : entries)
        EXPECT_EQ(entry.isFolder, entry.name == QLatin1String("packs")) << qPrintable(entry.name);
    // Listing a folder that is not there gives an empty list, while a missing root is reported as
    // gone in the next test.
    EXPECT_TRUE(_backend.list(QStringLiteral("absent")).isEmpty());
    // No temporary file stays behind a complete one.
    EXPECT_EQ(QDir(root() + QStringLiteral("/store/packs/ab")).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("p.pack") });

    const QString copy = _folder.filePath(QStringLiteral("copy"));
    // The last argument bounds the size: the 10-byte file fits a bound of 10, and the same file is
    // refused with a bound of 9 below.
    _backend.getFile(QStringLiteral("store/plan.plist"), copy, 10);
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("definition"));
    _backend.rename(QStringLiteral("store/plan.plist"), QStringLiteral("store/old.plist"));
    _backend.remove(QStringLiteral("store/old.plist"));
    // Removing a name already gone does not throw.
    _backend.remove(QStringLiteral("store/old.plist"));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/store/old.plist")));
    EXPECT_TRUE(_backend.freeSpace().has_value());
}

TEST_F(OQFolderBackendTest, RefusesWhatIsNotThereOrTooLargeOrOutside)
{
    // With the root not yet made, the destination counts as gone rather than empty.
    EXPECT_EQ(failureOf([&] { _backend.list(QString()); }), OQStoreErrors::DestinationGone);
    ASSERT_TRUE(QDir().mkpath(root()));
    _backend.put(QStringLiteral("file"), "0123456789");
    const QString outside = _folder.filePath(QStringLiteral("outside"));
    // Each call is refused as a destination error: offset 8 plus length 3 passes the 10-byte end,
    // offset -1 lies before the start, and the last two names would land outside the root.
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        { "a range past the end", [&] { _backend.get(QStringLiteral("file"), 8, 3); } },
        { "a negative range", [&] { _backend.get(QStringLiteral("file"), -1, 3); } },
        { "a missing file", [&] { _backend.get(QStringLiteral("missing"), 0, 1); } },
        { "a file over its bound", [&] { _backend.getFile(QStringLiteral("file"), outside, 9); } },
        { "a name above the root", [&] { _backend.put(QStringLiteral("../outside"), "x"); } },
        { "an absolute name", [&] { _backend.put(outside, "x"); } },
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(c.call), OQStoreErrors::DestinationError);
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    // A link planted in the store is not followed.
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(root() + QStringLiteral("/link")).constData()), 0);
    EXPECT_EQ(failureOf([&] { _backend.get(QStringLiteral("link"), 0, 1); }), OQStoreErrors::DestinationError);
    // The root holds "file" and the link, yet the listing has one entry: the link is left out.
    EXPECT_EQ(_backend.list(QString()).size(), 1);
}

TEST(OQRetryingBackend, TriesAgainOnlyWhileTheServerIsAway)
{
    auto server = std::make_shared<OQMemoryServer>();
    // Two zero-length pauses allow three tries: an outage of two calls is outlasted, one of three
    // is reported as gone.
    OQRetryingBackend backend(std::make_unique<OQMemoryBackend>(server), { 0ms, 0ms });
    server->goAway(2);
    backend.put(QStringLiteral("a"), "A");
    EXPECT_EQ(server->file(QStringLiteral("a")), QByteArray("A"));
    server->goAway(3);
    EXPECT_EQ(failureOf([&] { backend.put(QStringLiteral("b"), "B"); }), OQStoreErrors::DestinationGone);
    server->comeBack();
    server->setFull(true);
    EXPECT_EQ(failureOf([&] { backend.put(QStringLiteral("c"), "C"); }), OQStoreErrors::DestinationFull);
    // A full server is reported as full without retrying, and neither "b" nor "c" was stored.
    EXPECT_EQ(server->stored(), QStringList { QStringLiteral("a") });

    // A run stopped while the server is away does not wait out the pauses left.
    OQRetryingBackend stopped(
        std::make_unique<OQMemoryBackend>(server), { std::chrono::hours(1) }, [] { return true; });
    server->setFull(false);
    server->goAway();
    // The stop check answers true, so the hour-long pause is not waited out and the call fails as
    // gone at once.
    EXPECT_EQ(failureOf([&] { stopped.put(QStringLiteral("d"), "D"); }), OQStoreErrors::DestinationGone);
}

} // namespace

// Objects read from two packs in turn cost one span of each; a third pack takes the place of the
// span used longest ago, and a file written anew is read from the server again.
TEST(OQReadAheadBackendTest, KeepsTheTwoSpansUsedLast)
{
    const auto server = std::make_shared<OQMemoryServer>();
    OQMemoryBackend memory(server);
    const QByteArray bytes = oqRandomBytes(1 << 20, 5);
    for (const char* name : { "packs/a.pack", "packs/b.pack", "packs/c.pack" })
        server->setFile(QString::fromLatin1(name), bytes);
    OQReadAheadBackend readAhead(memory);
    const auto read = [&](const char* name, qint64 offset) {
        EXPECT_EQ(readAhead.get(QString::fromLatin1(name), offset, 1000), bytes.mid(offset, 1000)) << name;
        return server->callsOf(QStringLiteral("get"));
    };
    const int before = server->callsOf(QStringLiteral("get"));
    // Ten reads in each of a and b, alternating, cost one get per pack: each 1 MiB pack is held in
    // one span.
    for (qint64 offset = 0; offset < 100000; offset += 10000) {
        read("packs/a.pack", offset);
        read("packs/b.pack", offset);
    }
    EXPECT_EQ(server->callsOf(QStringLiteral("get")) - before, 2);
    // The loop ends on b, so a is the span used longest ago and c takes its place: b costs nothing
    // more, while a costs one more get.
    read("packs/c.pack", 0);
    const int afterThird = read("packs/b.pack", 5000);
    EXPECT_EQ(read("packs/a.pack", 5000), afterThird + 1);
    // Writing a through the read-ahead layer drops its span, so the next read of a goes to the
    // server again.
    readAhead.put(QStringLiteral("packs/a.pack"), bytes);
    EXPECT_EQ(read("packs/a.pack", 6000), afterThird + 2);
}

// A pack that fits in a span is read whole, whatever order its objects are asked in; a larger one is read
// in spans that end at its end when the read lies near it.
TEST(OQReadAheadBackendTest, ASpanEndsAtTheFilesEnd)
{
    const auto server = std::make_shared<OQMemoryServer>();
    OQMemoryBackend memory(server);
    const QByteArray small = oqRandomBytes(1 << 20, 6);
    const QByteArray large = oqRandomBytes(int(OQReadAheadBackend::spanBytes) + (1 << 20), 7);
    server->setFile(QStringLiteral("packs/small.pack"), small);
    server->setFile(QStringLiteral("packs/large.pack"), large);
    OQReadAheadBackend readAhead(memory);
    const int before = server->callsOf(QStringLiteral("get"));
    // The last read, 1048000 plus 576, ends exactly at 1 << 20, the end of the small pack; one get
    // serves all four.
    for (const qint64 offset : { 900000, 500000, 0, 1048000 })
        EXPECT_EQ(readAhead.get(QStringLiteral("packs/small.pack"), offset, 576), small.mid(offset, 576)) << offset;
    EXPECT_EQ(server->callsOf(QStringLiteral("get")) - before, 1);

    const qint64 nearEnd = large.size() - 4000;
    // The span read for nearEnd ends at the file's end and so begins at afterStart, which it
    // already covers; offsets 0 and 1000 then share one more get, three in all with the small
    // pack's.
    const qint64 afterStart = large.size() - OQReadAheadBackend::spanBytes;
    for (const qint64 offset : { nearEnd, afterStart, qint64(0), qint64(1000) })
        EXPECT_EQ(readAhead.get(QStringLiteral("packs/large.pack"), offset, 1000), large.mid(offset, 1000)) << offset;
    EXPECT_EQ(server->callsOf(QStringLiteral("get")) - before, 3);
}
