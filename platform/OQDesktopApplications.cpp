/*
 * Finds installed applications by desktop id or by display name, using an index kept in a
 * function-local static. Each lookup first collects the modification time of every applications
 * folder and subfolder. The index is rebuilt when those times differ from the ones it was built
 * with, or when it was built too soon after a change to trust them. A rebuild walks the roots in
 * the order the standard paths give, reads the [Desktop Entry] group of each entry, and keeps the
 * first path per id and per case-folded name. iconOfEntry reads a single entry without using the
 * index.
 */
#include "platform/OQDesktopApplications.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <algorithm>
#include <utility>

namespace {
const QString desktopSuffix = QStringLiteral(".desktop");

// Entries are small; anything larger is not one.
constexpr qint64 maximumEntrySize = 64 * 1024;

// The keys of the [Desktop Entry] group.
QHash<QString, QString> readEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    // An unreadable file, or one over the size limit, yields no keys and so counts as not an
    // application.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumEntrySize)
        return keys;
    bool inEntryGroup = false;
    // Reading at most the limit stays bounded even if the file grows between the size check and
    // the read.
    for (const QByteArray& rawLine : file.read(maximumEntrySize).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header stops collection until the next [Desktop Entry] header, so
            // keys of other groups are ignored.
            inEntryGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // `equals <= 0` skips lines with no '=' and lines that start with it, since neither has a
        // key. A later duplicate key overwrites the earlier one, while localised keys such as
        // Name[de] stay separate keys.
        if (!inEntryGroup || line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

using FolderStamps = QList<std::pair<QString, QDateTime>>;

// Every folder that can hold entries, with its modification time: adding, removing or renaming an
// entry changes the time of its folder, and so tells a stale index apart.
FolderStamps folderStamps(const QStringList& roots)
{
    FolderStamps stamps;
    for (const QString& root : roots) {
        const QFileInfo rootInfo(root);
        if (!rootInfo.isDir())
            continue;
        // The root is stamped too, because an entry placed directly in it changes only the root's
        // time.
        stamps.append({ root, rootInfo.lastModified() });
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            folders.next();
            stamps.append({ folders.filePath(), folders.fileInfo().lastModified() });
        }
    }
    return stamps;
}

struct OQApplicationsIndex {
    FolderStamps stamps;
    // False while a folder's time is too close to the last rebuild to tell a later change apart:
    // file system times are coarser than the time between two quick changes.
    bool settled = false;
    QHash<QString, QString> pathsById; // an empty path hides the id from later folders
    QHash<QString, QString> pathsByName; // by case-folded Name=

    void rebuild(const QStringList& roots, FolderStamps newStamps)
    {
        // Times within two seconds of now count as unsettled, so the next lookup rebuilds even
        // when the stamps compare equal; a folder changed one second ago, for example, makes
        // settled false.
        const QDateTime settledBefore = QDateTime::currentDateTime().addSecs(-2);
        settled = std::all_of(
            newStamps.cbegin(), newStamps.cend(), [&](const auto& stamp) { return stamp.second < settledBefore; });
        stamps = std::move(newStamps);
        pathsById.clear();
        pathsByName.clear();
        for (const QString& root : roots) {
            QStringList entries;
            QDirIterator files(
                root, { QStringLiteral("*") + desktopSuffix }, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                entries.append(files.next());
            // Sorting makes the winner between two entries with the same id or name independent of
            // the directory listing order.
            std::sort(entries.begin(), entries.end());
            const QDir rootFolder(root);
            for (const QString& path : std::as_const(entries)) {
                QString id = rootFolder.relativeFilePath(path);
                id.chop(desktopSuffix.size());
                // For example, vendor/app.desktop under a root gives the id vendor-app.
                id.replace(QLatin1Char('/'), QLatin1Char('-'));
                // An id already seen, in an earlier root or earlier in this one, keeps its first
                // record, and that includes the empty paths that hide it.
                if (pathsById.contains(id))
                    continue;
                const QHash<QString, QString> keys = readEntry(path);
                const bool isApplication = keys.value(QStringLiteral("Type")) == QLatin1String("Application")
                    && keys.value(QStringLiteral("Hidden")) != QLatin1String("true");
                pathsById.insert(id, isApplication ? path : QString());
                const QString name = keys.value(QStringLiteral("Name")).toCaseFolded();
                // Only the first application with a given name is kept, following the root and
                // sort order.
                if (isApplication && !name.isEmpty() && !pathsByName.contains(name))
                    pathsByName.insert(name, path);
            }
        }
    }
};
}

QString OQDesktopApplications::pathForApplication(const QString& application)
{
    if (application.isEmpty())
        return {};
    static QMutex mutex;
    static OQApplicationsIndex index;

    // Stamps are gathered before the lock is taken, so the folder walk does not hold up other
    // lookups.
    const QStringList roots = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    FolderStamps stamps = folderStamps(roots);
    const QMutexLocker locker(&mutex);
    if (!index.settled || stamps != index.stamps)
        index.rebuild(roots, std::move(stamps));

    QString id = application;
    if (id.endsWith(desktopSuffix))
        id.chop(desktopSuffix.size());
    const QString byId = index.pathsById.value(id);
    // An id recorded with an empty path, hidden or not an application, falls through to the name
    // lookup. The name is compared with the full text given, suffix included.
    return byId.isEmpty() ? index.pathsByName.value(application.toCaseFolded()) : byId;
}

QString OQDesktopApplications::iconOfEntry(const QString& entryPath)
{
    return readEntry(entryPath).value(QStringLiteral("Icon"));
}
