// The Flickr selection's album sums on a large photo library: how long the main thread is held by a
// refresh of the items outline, against the cost of reading every photo's size on the main thread (what
// each refresh used to do), and how long the sums take to come in from their own thread.

#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "photos/OQPhotoAlbumSums.h"
#include "photos/OQPhotoItemsModel.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "support/OQPhotoLibraryWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int photos = 50000;
constexpr int events = 200;
constexpr int tags = 50;
constexpr int photosPerTag = 1000;
constexpr int refreshes = 20;

void makeLibrary(const QDir& folder, const QString& libraryPath)
{
    OQPhotoLibraryWriter library(libraryPath);
    // All rows go in as one transaction, committed once after the last tag.
    library.execute(QStringLiteral("BEGIN"));
    QList<qint64> eventIds;
    for (int event = 0; event < events; ++event)
        eventIds.append(library.addEvent(QStringLiteral("Event %1").arg(event)));
    QList<qint64> photoIds;
    for (int photo = 0; photo < photos; ++photo) {
        // Photos are spread by index mod 100 over the 100 subfolders main makes beforehand. Photo
        // 12345 becomes 45/IMG_12345.jpg, sized 1012345 bytes, in event 145 (12345 mod 200). A
        // file that cannot be made or sized is only reported, and its photo is still added.
        const QString path = folder.filePath(QStringLiteral("%1/IMG_%2.jpg").arg(photo % 100).arg(photo));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1000000 + photo))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        photoIds.append(library.addPhoto(path, eventIds.at(photo % events), photo));
    }
    for (int tag = 0; tag < tags; ++tag) {
        QList<qint64> tagged;
        for (int photo = 0; photo < photosPerTag; ++photo)
            tagged.append(photoIds.at((tag * 7919 + photo * 31) % photos));
        library.addTag(QStringLiteral("Tag %1").arg(tag), tagged);
    }
    library.execute(QStringLiteral("COMMIT"));
}

double milliseconds(const QElapsedTimer& timer)
{
    // Nanoseconds become fractional milliseconds: 2500000 ns gives 2.5 ms.
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QDir pictures(folder.path());
    for (int sub = 0; sub < 100; ++sub)
        pictures.mkpath(QString::number(sub));
    const QString libraryPath = pictures.filePath(QStringLiteral("photo.db"));
    makeLibrary(pictures, libraryPath);
    OQiPhotoAlbumProvider provider(libraryPath);

    // What a refresh used to cost the main thread: every photo of every album read again.
    QElapsedTimer timer;
    timer.start();
    quint64 bytes = 0;
    // Each album costs one file stat per photo, on this thread. A photo in several albums is read
    // and counted once for each, so bytes can exceed the selection's own total.
    for (const OQiPhotoAlbum& album : provider.albums()) {
        for (const QString& key : album.photoKeys)
            bytes += quint64(
                QFileInfo(provider.fileInfoForPhotoWithKey(key).value(OQiPhotoAlbumProvider::ImagePath).toString())
                    .size());
    }
    const double mainThreadReads = milliseconds(timer);

    const std::unique_ptr<OQSelectItemsForFlickrController> selection
        = OQSelectItemsForFlickrController::selectItemsForFlickrController(&provider);
    const std::shared_ptr<OQiPhotoAlbumGroupFilter> group = provider.albumsGroupFilter();
    // Every album under the group, and then the group itself, is switched on, so the selection
    // covers the whole library.
    for (const OQFilterPtr& album : group->children())
        album->setIsActive(true);
    group->setIsActive(true);
    OQPhotoItemsModel* model = selection->itemsModel();

    timer.restart();
    // Only this call counts as the hold; the sums come in afterwards. firstSums is timed from the
    // same start, so it includes the hold.
    selection->itemsToBackupWillCloseWithChanges(true, { group });
    const double firstHold = milliseconds(timer);
    // qWaitFor keeps the event loop running so the finished sums can be delivered. Its result is
    // not checked, so a wait that runs out still yields a time.
    QTest::qWaitFor([&] { return !model->albumSums()->isSumming(); }, 600000);
    const double firstSums = milliseconds(timer);

    double longestHold = 0;
    double longestSums = 0;
    // Each refresh is timed on its own, and only the worst hold and the worst wait of the 20 are
    // kept, not an average.
    for (int refresh = 0; refresh < refreshes; ++refresh) {
        timer.restart();
        model->refresh();
        longestHold = std::max(longestHold, milliseconds(timer));
        QTest::qWaitFor([&] { return !model->albumSums()->isSumming(); }, 600000);
        longestSums = std::max(longestSums, milliseconds(timer));
    }
    // These are the sums of the model's first row, which the printout sets beside the per-album
    // byte count read above.
    const OQFilterTreeModel::Totals totals = model->totalsForIndex(model->index(0, 0));
    std::printf("library: %d photos, %d events, %d tags of %d photos\n", photos, events, tags, photosPerTag);
    // The casts to unsigned long long make the values match %llu whatever type quint64 is on the
    // platform.
    std::printf("summed: %llu photos, %llu bytes (every album read on the main thread: %llu bytes)\n",
        static_cast<unsigned long long>(totals.noOfFiles), static_cast<unsigned long long>(totals.totalSize),
        static_cast<unsigned long long>(bytes));
    std::printf("every photo's size read on the main thread, as each refresh did: %.1f ms\n", mainThreadReads);
    std::printf("choosing the albums: main thread held %.1f ms, sums in after %.1f ms\n", firstHold, firstSums);
    std::printf("%d refreshes: longest main-thread hold %.2f ms, longest wait for the sums %.1f ms\n", refreshes,
        longestHold, longestSums);
    return 0;
}
