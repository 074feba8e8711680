#include "kit/core/OQFolderListing.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"

#include <QFile>
#include <QTemporaryDir>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray nonUtf8Name("caf\xe9-\xff");
const QByteArray subFolderName("sub-\xfe");

// A folder holding a file, a file whose name is not UTF-8, a sub-folder whose name is not either, a
// link to it, and `padding` more files, so that a small buffer needs many reads.
class Folder final {
public:
    explicit Folder(int padding = 0)
    {
        makeFile("plain.txt");
        makeFile(nonUtf8Name);
        EXPECT_EQ(::mkdir(path(subFolderName).constData(), 0755), 0);
        EXPECT_EQ(::symlink(subFolderName.constData(), path("link").constData()), 0);
        for (int index = 0; index < padding; ++index)
            makeFile(QByteArray("padding-") + QByteArray::number(index));
    }
    // QTemporaryDir removes by decoded names, which miss those that are not UTF-8.
    ~Folder()
    {
        ::unlink(path(nonUtf8Name).constData());
        ::rmdir(path(subFolderName).constData());
    }

    QByteArray path(const QByteArray& name = {}) const
    {
        const QByteArray folder = QFile::encodeName(_dir.path());
        return name.isEmpty() ? folder : folder + '/' + name;
    }

private:
    void makeFile(const QByteArray& name) const
    {
        const int fd = ::open(path(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << name.toHex().constData();
        ::close(fd);
    }

    QTemporaryDir _dir;
};

struct Listed {
    std::map<QByteArray, unsigned char> entries;
    int visits = 0;
    int reads = 0;
    OQFolderListing::Result result;
};

// Lists the folder through `listing`; the callbacks end the listing after `visitsAllowed` entries or
// `readsAllowed` reads.
Listed listAll(OQFolderListing& listing, int folderFd, int visitsAllowed = -1, int readsAllowed = -1)
{
    Listed listed;
    listed.result = listing.list(
        folderFd,
        [&](const char* name, unsigned char type) {
            ++listed.visits;
            EXPECT_TRUE(listed.entries.emplace(QByteArray(name), type).second) << "listed twice: " << name;
            return listed.visits != visitsAllowed;
        },
        [&] { return ++listed.reads != readsAllowed; });
    return listed;
}

} // namespace

// Every entry comes once, with its bytes and type, across as many reads as the buffer needs; the
// walk's steps then open roots and sub-folders whatever bytes their names hold, and look at links
// without following them.
TEST(OQFolderListingTest, ListsEveryEntryOnceWithItsNameBytesAndType)
{
    const Folder folder(300);
    const OQFileDescriptor fd = OQFileSystemEntries::openRoot(OQFileNameCodec::decodeName(folder.path()));
    ASSERT_TRUE(fd.isValid());
    OQFolderListing listing(OQFolderListing::LongestEntrySize);
    const Listed listed = listAll(listing, fd.fd());

    EXPECT_TRUE(listed.result.complete);
    EXPECT_EQ(listed.result.error, 0);
    EXPECT_GT(listed.reads, 1);
    EXPECT_EQ(listed.entries.size(), 4u + 300u);
    const std::map<QByteArray, unsigned char> expected
        = { { "plain.txt", DT_REG }, { nonUtf8Name, DT_REG }, { subFolderName, DT_DIR }, { "link", DT_LNK } };
    for (const auto& [name, type] : expected) {
        SCOPED_TRACE(name.toHex().constData());
        ASSERT_EQ(listed.entries.count(name), 1u);
        EXPECT_EQ(int(listed.entries.at(name)), int(type));
    }
    EXPECT_EQ(listed.entries.count("."), 0u);
    EXPECT_EQ(listed.entries.count(".."), 0u);

    struct statx status;
    ASSERT_TRUE(OQFileSystemEntries::statusOf(fd.fd(), "link", STATX_TYPE, status));
    EXPECT_TRUE(S_ISLNK(status.stx_mode));
    EXPECT_FALSE(OQFileSystemEntries::openSubFolder(fd.fd(), "link").isValid());
    EXPECT_FALSE(OQFileSystemEntries::openSubFolder(fd.fd(), "plain.txt").isValid());
    const OQFileDescriptor sub = OQFileSystemEntries::openSubFolder(fd.fd(), subFolderName.constData());
    ASSERT_TRUE(sub.isValid());
    EXPECT_TRUE(listAll(listing, sub.fd()).entries.empty());
    EXPECT_TRUE(OQFileSystemEntries::openRoot(OQFileNameCodec::decodeName(folder.path(subFolderName))).isValid());
}

// A descriptor that cannot be listed ends the listing at once with the read's error, before any entry.
TEST(OQFolderListingTest, AFolderThatCannotBeReadGivesTheError)
{
    const Folder folder;
    struct Case {
        const char* label;
        OQFileDescriptor fd;
        int error;
    };
    // O_PATH is what a folder one may search but not read yields.
    const Case cases[] = {
        { "opened for searching only", OQFileDescriptor(::open(folder.path().constData(), O_PATH | O_DIRECTORY)),
            EBADF },
        { "a file", OQFileDescriptor(::open(folder.path("plain.txt").constData(), O_RDONLY)), ENOTDIR },
    };
    OQFolderListing listing;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const Listed listed = listAll(listing, testCase.fd.fd());
        EXPECT_FALSE(listed.result.complete);
        EXPECT_EQ(listed.result.error, testCase.error);
        EXPECT_EQ(listed.visits, 0);
    }
}

// Either callback ends the listing where it says so, which is then incomplete but no error.
TEST(OQFolderListingTest, EitherCallbackStopsTheListingThere)
{
    const Folder folder(300);
    OQFolderListing listing(OQFolderListing::LongestEntrySize * 4);
    struct Case {
        const char* label;
        int visitsAllowed;
        int readsAllowed;
    };
    const Case cases[] = { { "by the entry", 5, -1 }, { "after a read", -1, 1 } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const OQFileDescriptor fd(::open(folder.path().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Listed listed = listAll(listing, fd.fd(), testCase.visitsAllowed, testCase.readsAllowed);
        EXPECT_FALSE(listed.result.complete);
        EXPECT_EQ(listed.result.error, 0);
        EXPECT_GT(listed.visits, 0);
        if (testCase.visitsAllowed > 0) {
            EXPECT_EQ(listed.visits, testCase.visitsAllowed);
            EXPECT_EQ(listed.reads, 0);
        } else {
            EXPECT_EQ(listed.reads, testCase.readsAllowed);
            EXPECT_LT(listed.visits, 4 + 300);
        }
    }
}
