/*
 * Helpers for tests on file trees: writing a file with an exact mode, making seeded random bytes,
 * removing a tree, and describing one as a map from relative path to a text that changes with the
 * entry's content, mode, modification time or link target. Two trees are alike when their maps are
 * equal.
 */
#include "support/OQTestTree.h"

#include "kit/core/OQFileNameCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// SHA-256 of the content in hex; a file that cannot be opened gives the hash of no bytes.
std::string contentHash(const QByteArray& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        hash.addData(QByteArrayView(buffer, n));
    if (fd >= 0)
        ::close(fd);
    return hash.result().toHex().toStdString();
}

// Names are the file system's bytes, so that two names differing only in bytes that are not
// UTF-8 stay two entries.
void describeFolder(const QByteArray& folder, const std::string& relative, std::map<std::string, std::string>& tree)
{
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    // readdir gives entries in no set order; the std::map sorts the keys by their bytes.
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + item->d_name;
        const std::string key = relative.empty() ? name : relative + '/' + name;
        struct stat status { };
        ::lstat(path.constData(), &status);
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            // The link's target as read, not followed; a failed readlink leaves just "-> ".
            tree[key] = "-> " + std::string(target, std::size_t(std::max<ssize_t>(length, 0)));
        } else if (S_ISDIR(status.st_mode)) {
            // Folders record their permission bits in octal, such as "<folder> 755", and then
            // their entries beneath.
            tree[key] = QStringLiteral("<folder> %1").arg(status.st_mode & 07777, 0, 8).toStdString();
            describeFolder(path, key, tree);
        } else {
            // Files record hash, octal mode and modification time; tv_nsec is not padded, so 12 s
            // and 5 ns reads 12.5.
            tree[key] = contentHash(path)
                + QStringLiteral(" %1 %2.%3")
                      .arg(status.st_mode & 07777, 0, 8)
                      .arg(status.st_mtim.tv_sec)
                      .arg(status.st_mtim.tv_nsec)
                      .toStdString();
        }
    }
    ::closedir(listing);
}

} // namespace

void oqWriteFile(const QString& path, const QByteArray& content, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure the ASSERT returns from this function and fails the test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    // The mode is set after writing, so it holds exactly, whatever the umask.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

QByteArray oqRandomBytes(qsizetype size, QRandomGenerator& generator)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // bounded(256) gives each byte a value from 0 to 255; one seed gives the same bytes each time.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QByteArray oqRandomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    return oqRandomBytes(size, generator);
}

std::map<std::string, std::string> oqTreeOf(const QString& folder)
{
    std::map<std::string, std::string> tree;
    // Starts from the folder's bytes as OQFileNameCodec::encodeName gives them, with an empty
    // relative path so the top entries have bare names.
    describeFolder(OQFileNameCodec::encodeName(folder), std::string(), tree);
    return tree;
}

// FTW_DEPTH removes the entries before their folder, so each folder is empty when removed;
// FTW_PHYS removes links without following them. A failed remove returns nonzero and stops the
// walk.
void oqRemoveTree(const QByteArray& path)
{
    ::nftw(
        path.constData(), [](const char* entry, const struct stat*, int, FTW*) { return ::remove(entry); }, 16,
        FTW_DEPTH | FTW_PHYS);
}
