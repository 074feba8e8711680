/*
 * Builds the benches' file tree once and marks it complete. ensure returns when the marker is
 * there; otherwise it wipes the root and calls makeTree, which writes folders and sparse files in
 * a fixed order and writes the marker last.
 */
#include "bench/support/OQBenchTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The marker is written only after every file exists, so an interrupted build leaves no marker and
// the next ensure starts over.
const char* const completeMarker = ".oq-bench-tree-complete-v1";

// A reproducible spread of names and sizes.
void makeTree(const QString& root)
{
    std::printf("Making the tree in %s (once)...\n", qPrintable(root));
    std::fflush(stdout);
    const char* const extensions[] = { "txt", "jpg", "mp3", "pdf", "doc", "png", "log", "c" };
    // A fixed seed for this linear congruential step gives the same names and sizes on every run
    // and machine.
    unsigned seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int top = 0; top < OQBenchTree::TopFolders; ++top) {
        for (int sub = 0; sub < OQBenchTree::FoldersPerTopFolder; ++sub) {
            QString folder = QStringLiteral("%1/projects-%2/folder-%3").arg(root).arg(top).arg(sub);
            // Every tenth folder (sub 9, 19, …) gets a hidden .cache- name.
            if (sub % 10 == 9)
                folder = QStringLiteral("%1/projects-%2/.cache-%3").arg(root).arg(top).arg(sub);
            if (!QDir().mkpath(folder)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
                std::exit(1);
            }
            for (int file = 0; file < OQBenchTree::FilesPerFolder; ++file) {
                const unsigned random = next() >> 8;
                // About one file in 17 gets a leading dot.
                const bool hidden = random % 17 == 0;
                const QString name = QStringLiteral("%1%2-document-%3.%4")
                                         .arg(hidden ? QStringLiteral(".") : QString())
                                         .arg(file)
                                         .arg(random % 100000)
                                         .arg(QString::fromLatin1(extensions[random % 8]));
                const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
                const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                // ftruncate sets a size of up to 1999999 bytes without writing data, so the file
                // is sparse.
                if (fd < 0 || ftruncate(fd, (next() >> 8) % 2000000) != 0) {
                    std::fprintf(stderr, "cannot make %s\n", path.constData());
                    std::exit(1);
                }
                close(fd);
            }
        }
    }
    QFile marker(root + QLatin1Char('/') + QLatin1String(completeMarker));
    marker.open(QIODevice::WriteOnly);
}

} // namespace

QString OQBenchTree::defaultFolder()
{
    return QDir::tempPath() + QStringLiteral("/oq-tally-bench-tree");
}

void OQBenchTree::ensure(const QString& root)
{
    if (QFile::exists(root + QLatin1Char('/') + QLatin1String(completeMarker)))
        return;
    QDir(root).removeRecursively();
    makeTree(root);
}
