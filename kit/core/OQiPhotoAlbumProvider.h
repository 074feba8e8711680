#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class OQiPhotoAlbumGroupFilter;

// One album of the user's photo library: an event or a tag of it, and the keys of its photos.
struct OQiPhotoAlbum {
    QString albumId; // "event-<id>" or "tag-<id>"
    QString name;
    QStringList photoKeys; // in the order of the photos' exposure times
};

// The user's photo library as albums. On this system the library is Shotwell's: its database is read
// read-only and immutable, so that a running Shotwell is never blocked or disturbed; its events and its
// tags are the albums. The library is read again when its file changed since the last read. A missing,
// unreadable or malformed library gives no album and one warning (until it changes); what is read of
// it is bounded, so that a hostile file costs little. An instance is used by one thread at a time (the
// shared one by the main thread).
class OQiPhotoAlbumProvider final {
    Q_DECLARE_TR_FUNCTIONS(OQiPhotoAlbumProvider)

public:
    // The key of fileInfoForPhotoWithKey's answer that holds the photo's full path.
    static inline const QString ImagePath = QStringLiteral("ImagePath");
    static inline const QString ExposureTime = QStringLiteral("ExposureTime");
    // The instance id of the albums group offered to photo plans.
    static inline const QString AlbumsGroupInstanceId = QStringLiteral("5E0C3F4A-8E1B-4F7D-9B2C-6A1D0E7F3B58");

    // Bounds of what is read of a library.
    static constexpr int MaxAlbums = 10000;
    static constexpr int MaxPhotos = 1000000;
    static constexpr int MaxTextBytes = 4096;
    static constexpr int MaxPhotoListBytes = 32 * 1024 * 1024;

    // The library of the user this process runs for.
    static OQiPhotoAlbumProvider* sharedInstance();
    // $XDG_DATA_HOME/shotwell/data/photo.db, ~/.local/share when XDG_DATA_HOME is not an absolute path.
    static QString defaultLibraryPath();

    explicit OQiPhotoAlbumProvider(QString libraryPath);
    ~OQiPhotoAlbumProvider();
    OQiPhotoAlbumProvider(const OQiPhotoAlbumProvider&) = delete;
    OQiPhotoAlbumProvider& operator=(const OQiPhotoAlbumProvider&) = delete;

    const QString& libraryPath() const { return _libraryPath; }
    // Identifies the state of the library file as read now: it changes when the library does.
    QString librarySignature();

    // Events first (by date), then tags (by name).
    QList<OQiPhotoAlbum> albums();
    std::optional<OQiPhotoAlbum> iPhotoAlbumForAlbumId(const QString& albumId);
    // { ImagePath: the photo's full path, ExposureTime: when it was taken, when known }; empty for an
    // unknown key.
    QVariantMap fileInfoForPhotoWithKey(const QString& key);

    // The albums as an albums group whose children are album filters with their image paths, all
    // inactive; null when the library has no album.
    std::shared_ptr<OQiPhotoAlbumGroupFilter> albumsGroupFilter();

private:
    struct Photo {
        QString path;
        QDateTime exposureTime;
    };
    struct Library;

    const Library& library();

    QString _libraryPath;
    std::unique_ptr<Library> _library;
};
