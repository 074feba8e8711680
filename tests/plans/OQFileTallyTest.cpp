#include "plans/OQFileTally.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQUserCredentials.h"
#include "plans/OQFileTallyJob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <semaphore>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds small trees in a temporary folder.
class Tree final {
public:
    QString path(const QString& relative = {}) const
    {
        return relative.isEmpty() ? _dir.path() : _dir.path() + QLatin1Char('/') + relative;
    }

    void folder(const QString& relative, mode_t mode = 0755) const
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        ASSERT_EQ(chmod(QFile::encodeName(path(relative)).constData(), mode), 0);
    }

    void file(const QString& relative, qint64 size, mode_t mode = 0644) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        ASSERT_EQ(chmod(QFile::encodeName(path(relative)).constData(), mode), 0);
    }

    void symlink(const QString& relative, const QString& target) const
    {
        ASSERT_TRUE(QFile::link(target, path(relative)));
    }

private:
    QTemporaryDir _dir;
};

OQFilterPtr directoryFilter(const QString& directory, const QString& name = QStringLiteral("folder"))
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(directory);
    filter->setName(name);
    return filter;
}

OQFilterPtr categoryFilter(const QString& directory, const QStringList& extensions)
{
    auto filter = std::make_shared<OQFileCategoryFilter>();
    filter->setDirectory(directory);
    filter->setExtensions(extensions);
    filter->setName(extensions.join(QLatin1Char(',')));
    return filter;
}

OQFilterPtr hiddenFilesExclusion()
{
    auto filter = std::make_shared<OQHiddenFilesFilter>();
    filter->setIsInclusion(false);
    filter->setName(QStringLiteral("hidden"));
    return filter;
}

// An inclusion that takes every file below its folder and lets the test act on each file it is shown,
// on the job's thread.
class ProbeFilter final : public OQFilter {
public:
    ProbeFilter(const QString& directory, std::function<void()> onItem)
        : _onItem(std::move(onItem))
    {
        setDirectory(directory);
    }
    ProbeFilter(const ProbeFilter&) = default;

    QString classId() const override { return QStringLiteral("probe"); }
    bool matchesItem(const OQBackupFilterItem& item) const override
    {
        _onItem();
        return itemIsInScope(item);
    }

protected:
    OQFilterPtr copyWithoutChildren() const override { return std::make_shared<ProbeFilter>(*this); }

private:
    std::function<void()> _onItem;
};

struct Counts {
    quint64 files;
    quint64 bytes;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Counts& counts)
{
    return stream << counts.files << " files, " << counts.bytes << " bytes";
}

Counts countsOf(const OQFilterPtr& filter)
{
    return { filter->fileTallyNoOfFiles(), filter->fileTallyTotalSize() };
}

bool waitUntilDone(const OQFileTally& tally)
{
    return QTest::qWaitFor([&tally] { return !tally.isScanning(); }, 20000);
}

OQUserCredentials owner()
{
    return OQUserCredentials(geteuid(), getegid());
}

// Neither the owner nor the super-user, whatever the test runs as.
uid_t strangerUid()
{
    return geteuid() + 4242;
}

} // namespace

// The two inclusions walk one tree: a file both take counts for both, an excluded file for neither, a
// symbolic link counts as the small entry it is and the folder it points to is not walked through it.
TEST(OQFileTallyJobTest, countsEveryFileForEveryInclusionThatTakesItAndFollowsNoLink)
{
    Tree tree;
    tree.file(QStringLiteral("a.txt"), 10);
    tree.file(QStringLiteral("b.jpg"), 20);
    tree.file(QStringLiteral(".hidden.jpg"), 5);
    tree.folder(QStringLiteral("sub/deeper"));
    tree.file(QStringLiteral("sub/c.JPG"), 30);
    tree.file(QStringLiteral("sub/deeper/d.txt"), 40);
    tree.folder(QStringLiteral(".cache"));
    tree.file(QStringLiteral(".cache/e.jpg"), 50);
    tree.symlink(QStringLiteral("sublink"), QStringLiteral("sub"));

    const OQFilterPtr everything = directoryFilter(tree.path());
    const OQFilterPtr pictures = categoryFilter(tree.path(), { QStringLiteral("jpg") });
    const OQFilterPtr exclusion = hiddenFilesExclusion();
    OQFileTallyJob job({ everything, pictures }, { exclusion }, owner());
    job.start();
    job.waitToFinish();

    EXPECT_FALSE(job.isScanning());
    EXPECT_EQ(countsOf(everything), (Counts { 5, 10 + 20 + 30 + 40 + 3 }));
    EXPECT_EQ(countsOf(pictures), (Counts { 2, 20 + 30 }));
    EXPECT_EQ(countsOf(exclusion), (Counts { 0, 0 }));
}

// Names are bytes: a folder whose name is not UTF-8 is opened as a root and entered as a sub-folder,
// and its files carry the path an inclusion of that folder holds.
TEST(OQFileTallyJobTest, walksFoldersWhoseNamesAreNotUtf8)
{
    Tree tree;
    const QByteArray folderName("caf\xe9");
    const QByteArray folder = QFile::encodeName(tree.path()) + '/' + folderName;
    const QByteArray file = folder + "/song\xff";
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(close(open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    ASSERT_EQ(truncate(file.constData(), 7), 0);
    // QTemporaryDir removes by decoded names, which miss these.
    struct Removal {
        const QByteArray& folder;
        const QByteArray& file;
        ~Removal()
        {
            unlink(file.constData());
            rmdir(folder.constData());
        }
    } const removal { folder, file };

    const QString folderPath = tree.path() + QLatin1Char('/') + OQFileNameCodec::decodeName(folderName);
    struct Case {
        const char* label;
        OQFilterList others;
    };
    const Case cases[] = {
        { "the folder as the root", {} },
        { "the folder below the root", { directoryFilter(tree.path()) } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const OQFilterPtr inclusion = directoryFilter(folderPath);
        OQFilterList inclusions = testCase.others;
        inclusions.push_back(inclusion);
        OQFileTallyJob job(inclusions, {}, owner());
        job.start();
        job.waitToFinish();
        EXPECT_EQ(countsOf(inclusion), (Counts { 1, 7 }));
    }
}

// Rights are checked for the user and groups the job was given, so the checks are testable as root:
// a folder that may not be searched contributes nothing, not even its readable files, and a file that
// may not be read is not counted.
TEST(OQFileTallyJobTest, honoursTheSearchAndReadRightsOfItsUserAndGroups)
{
    Tree tree;
    tree.folder(QStringLiteral("open"), 0755);
    tree.file(QStringLiteral("open/public"), 1);
    tree.file(QStringLiteral("open/private"), 2, 0600);
    tree.folder(QStringLiteral("closed"), 0700);
    tree.file(QStringLiteral("closed/public"), 4);
    tree.folder(QStringLiteral("team"), 0750);
    tree.file(QStringLiteral("team/shared"), 8, 0640);
    tree.folder(QStringLiteral("listOnly"), 0744);
    tree.file(QStringLiteral("listOnly/public"), 16);

    struct Case {
        const char* who;
        OQUserCredentials credentials;
        Counts expected;
    };
    const gid_t fileGroup = getegid();
    const Case cases[] = {
        { "a stranger", OQUserCredentials(strangerUid(), fileGroup + 4242), { 1, 1 } },
        { "a member of the group by a supplementary group",
            OQUserCredentials(strangerUid(), fileGroup + 4242, { fileGroup + 1, fileGroup }), { 2, 1 + 8 } },
        { "a member of the group by the primary group", OQUserCredentials(strangerUid(), fileGroup), { 2, 1 + 8 } },
        { "the owner", owner(), { 5, 1 + 2 + 4 + 8 + 16 } },
        { "the super-user", OQUserCredentials(0, 0), { 5, 1 + 2 + 4 + 8 + 16 } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.who);
        const OQFilterPtr inclusion = directoryFilter(tree.path());
        OQFileTallyJob job({ inclusion }, {}, testCase.credentials);
        job.start();
        job.waitToFinish();
        EXPECT_EQ(countsOf(inclusion), testCase.expected);
    }
}

// The stop request is looked at after every batch of entries: a job told to stop while it handles its
// first file of a large folder handles at most the rest of that batch and enters no sub-folder.
TEST(OQFileTallyJobTest, aStopTakesEffectWithinOneBatch)
{
    Tree tree;
    for (int index = 0; index < 1500; ++index)
        tree.file(QStringLiteral("f%1").arg(index), 1);
    for (int index = 0; index < 3; ++index) {
        tree.folder(QStringLiteral("sub%1").arg(index));
        tree.file(QStringLiteral("sub%1/g").arg(index), 1);
    }

    OQFileTallyJob* running = nullptr;
    std::atomic<int> itemsSeen { 0 };
    const auto probe = std::make_shared<ProbeFilter>(tree.path(), [&] {
        if (itemsSeen.fetch_add(1) == 0)
            running->stop();
    });
    OQFileTallyJob job({ probe }, {}, owner());
    running = &job;
    job.start();
    job.waitToFinish();

    EXPECT_FALSE(job.isScanning());
    EXPECT_GE(itemsSeen.load(), 1);
    EXPECT_LE(itemsSeen.load(), static_cast<int>(job.fsItemsToFetch()));
}

// When start returns the thread holds its lock and scans; waitToFinish returns only after the scan.
TEST(OQFileTallyJobTest, startReturnsScanningAndWaitToFinishWaitsForTheScan)
{
    Tree tree;
    tree.file(QStringLiteral("a"), 1);
    std::binary_semaphore release(0);
    const auto probe = std::make_shared<ProbeFilter>(tree.path(), [&release] { release.acquire(); });
    OQFileTallyJob job({ probe }, {}, owner());
    job.waitToFinish(); // never started: returns at once
    job.start();
    EXPECT_TRUE(job.isScanning());
    release.release();
    job.waitToFinish();
    EXPECT_FALSE(job.isScanning());
    EXPECT_EQ(countsOf(probe), (Counts { 1, 1 }));
}

// The user interface reads the counters while the job writes them; every value read must be one the
// counter had: never going back, and (all files being 3 bytes) always a whole number of files.
TEST(OQFileTallyJobTest, countsReadDuringTheScanAreValuesTheCountersHad)
{
    Tree tree;
    for (int folder = 0; folder < 20; ++folder) {
        tree.folder(QStringLiteral("d%1").arg(folder));
        for (int file = 0; file < 200; ++file)
            tree.file(QStringLiteral("d%1/f%2").arg(folder).arg(file), 3);
    }
    const OQFilterPtr inclusion = directoryFilter(tree.path());
    OQFileTallyJob job({ inclusion }, {}, owner());
    job.start();
    Counts last { 0, 0 };
    int reads = 0;
    do {
        const Counts now = countsOf(inclusion);
        ASSERT_GE(now.files, last.files);
        ASSERT_GE(now.bytes, last.bytes);
        ASSERT_EQ(now.bytes % 3, 0u);
        ASSERT_LE(now.files, 4000u);
        last = now;
        ++reads;
    } while (job.isScanning());
    job.waitToFinish();
    EXPECT_EQ(countsOf(inclusion), (Counts { 4000, 12000 }));
    EXPECT_GT(reads, 1);
}

class OQFileTallyTest : public testing::Test {
protected:
    void SetUp() override
    {
        _tree.folder(QStringLiteral("docs"));
        _tree.file(QStringLiteral("docs/a.txt"), 10);
        _tree.file(QStringLiteral("docs/.b.txt"), 20);
        _tree.folder(QStringLiteral("music"));
        _tree.file(QStringLiteral("music/c.mp3"), 30);
    }

    Tree _tree;
    OQFileTally _tally { owner() };
};

// Exclusions equal to the current ones (other objects, same definition) neither stop nor restart
// anything and keep the counts; different ones recount every cached inclusion.
TEST_F(OQFileTallyTest, sameExclusionsAgainRestartNothingOtherExclusionsRecountAll)
{
    const OQFilterPtr docs = directoryFilter(_tree.path(QStringLiteral("docs")));
    const OQFilterPtr music = directoryFilter(_tree.path(QStringLiteral("music")));
    _tally.setInclusions({ docs, music }, { hiddenFilesExclusion() });
    ASSERT_TRUE(waitUntilDone(_tally));
    ASSERT_EQ(_tally.fileTallyJobs().size(), 1u);
    EXPECT_EQ(countsOf(docs), (Counts { 1, 10 }));

    _tally.setExclusions({ hiddenFilesExclusion() });
    _tally.setInclusions({ docs }, { hiddenFilesExclusion() });
    EXPECT_EQ(_tally.fileTallyJobs().size(), 1u);
    EXPECT_FALSE(_tally.isScanning());
    EXPECT_EQ(countsOf(docs), (Counts { 1, 10 }));

    _tally.setExclusions({});
    EXPECT_EQ(_tally.fileTallyJobs().size(), 2u);
    ASSERT_TRUE(waitUntilDone(_tally));
    EXPECT_EQ(countsOf(docs), (Counts { 2, 30 }));
    EXPECT_EQ(countsOf(music), (Counts { 1, 30 }));
    _tally.stopAllTallyJobs();
    EXPECT_FALSE(_tally.isScanning());
}

// Only new inclusions are counted, by a job of their own; an equal inclusion is answered by the cached
// object with its counts, and an empty list starts nothing.
TEST_F(OQFileTallyTest, addsOnlyNewInclusionsAndAnswersEqualOnesFromTheCache)
{
    const OQFilterPtr docs = directoryFilter(_tree.path(QStringLiteral("docs")));
    _tally.setInclusions({ docs });
    ASSERT_TRUE(waitUntilDone(_tally));
    ASSERT_EQ(_tally.fileTallyJobs().size(), 1u);

    const OQFilterPtr equalDocs = directoryFilter(_tree.path(QStringLiteral("docs")), QStringLiteral("other name"));
    _tally.setInclusions({ equalDocs });
    _tally.setInclusions({});
    EXPECT_EQ(_tally.fileTallyJobs().size(), 1u);
    EXPECT_EQ(_tally.cachedInclusionForInclusion(equalDocs), docs);
    EXPECT_EQ(countsOf(equalDocs), (Counts { 0, 0 }));

    const OQFilterPtr music = directoryFilter(_tree.path(QStringLiteral("music")));
    _tally.setInclusions({ equalDocs, music });
    ASSERT_EQ(_tally.fileTallyJobs().size(), 2u);
    ASSERT_TRUE(waitUntilDone(_tally));
    EXPECT_EQ(countsOf(docs), (Counts { 2, 30 }));
    EXPECT_EQ(countsOf(music), (Counts { 1, 30 }));
    EXPECT_EQ(_tally.cachedInclusionForInclusion(directoryFilter(_tree.path())), nullptr);
}
