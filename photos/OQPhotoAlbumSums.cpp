/*
 * Sums sets of library albums off the main thread. sum() starts a job on a pool of one thread, and
 * the Worker counts each set's distinct photo keys and their file sizes. finished() then takes the
 * answers on the object's thread. Requests made while a job runs overwrite _next, so only the
 * latest one runs after it.
 */
#include "photos/OQPhotoAlbumSums.h"

#include "kit/core/OQiPhotoAlbumProvider.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <utility>

namespace {

// The same albums in any order are one set.
QString setKey(QStringList albumIds)
{
    // Sorting and dropping duplicates make {"b","a","a"} and {"a","b"} give the same key "a\nb".
    albumIds.sort();
    albumIds.removeDuplicates();
    return albumIds.join(QLatin1Char('\n'));
}

} // namespace

class OQPhotoAlbumSums::Worker {
public:
    explicit Worker(const QString& libraryPath)
        : _provider(libraryPath)
    {
    }

    Answers sum(const QList<QStringList>& albumSets)
    {
        // Cached sizes are dropped whenever the library's signature changes.
        const QString signature = _provider.librarySignature();
        if (signature != _signature) {
            _sizes.clear();
            _signature = signature;
        }
        QHash<QString, QStringList> photosOfAlbum;
        for (const OQiPhotoAlbum& album : _provider.albums())
            photosOfAlbum.insert(album.albumId, album.photoKeys);
        Answers answers;
        for (const QStringList& albumIds : albumSets) {
            Totals totals;
            QSet<QString> seen;
            for (const QString& albumId : albumIds) {
                // An unknown album id gives an empty list and adds nothing.
                for (const QString& key : photosOfAlbum.value(albumId)) {
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                    ++totals.noOfFiles;
                    totals.totalSize += sizeOf(key);
                }
            }
            answers.insert(setKey(albumIds), totals);
        }
        return answers;
    }

private:
    quint64 sizeOf(const QString& key)
    {
        const auto known = _sizes.constFind(key);
        if (known != _sizes.cend())
            return *known;
        const QFileInfo file(_provider.fileInfoForPhotoWithKey(key).value(OQiPhotoAlbumProvider::ImagePath).toString());
        // A missing file counts 0 bytes, and a negative size is clamped to 0.
        const quint64 size = file.exists() ? quint64(std::max<qint64>(file.size(), 0)) : 0;
        _sizes.insert(key, size);
        return size;
    }

    OQiPhotoAlbumProvider _provider;
    QString _signature;
    QHash<QString, quint64> _sizes;
};

OQPhotoAlbumSums::OQPhotoAlbumSums(const QString& libraryPath, QObject* parent)
    : QObject(parent)
    , _worker(std::make_shared<Worker>(libraryPath))
{
    _pool.setMaxThreadCount(1);
}

OQPhotoAlbumSums::~OQPhotoAlbumSums()
{
    _pool.waitForDone();
}

void OQPhotoAlbumSums::sum(const QList<QStringList>& albumSets)
{
    if (_summing) {
        _next = albumSets;
        return;
    }
    start(albumSets);
}

void OQPhotoAlbumSums::start(const QList<QStringList>& albumSets)
{
    _summing = true;
    _pool.start([this, worker = _worker, albumSets] {
        const Answers answers = worker->sum(albumSets);
        // The call is queued to this object's thread, so _answers and _summing are only touched
        // there.
        QMetaObject::invokeMethod(this, [this, answers] { finished(answers); });
    });
}

void OQPhotoAlbumSums::finished(const Answers& answers)
{
    // The answers are replaced as a whole, so sets left out of the latest request are forgotten.
    _answers = answers;
    _summing = false;
    if (_next) {
        // summed() is emitted only once the last pending request has been summed.
        start(*std::exchange(_next, std::nullopt));
        return;
    }
    emit summed();
}

std::optional<OQPhotoAlbumSums::Totals> OQPhotoAlbumSums::totals(const QStringList& albumIds) const
{
    const auto found = _answers.constFind(setKey(albumIds));
    if (found == _answers.cend())
        return std::nullopt;
    return *found;
}
