#pragma once

#include <QList>
#include <QString>

struct sqlite3;

// Writes a small photo library for tests, in the format of the user's photo program (Shotwell's
// photo.db): photos with their files and events, events, and tags listing their photos. Each call is
// written through at once, so that a reader sees it.
class OQPhotoLibraryWriter final {
public:
    // Creates the library's folders, file and tables.
    explicit OQPhotoLibraryWriter(const QString& path);
    ~OQPhotoLibraryWriter();
    OQPhotoLibraryWriter(const OQPhotoLibraryWriter&) = delete;
    OQPhotoLibraryWriter& operator=(const OQPhotoLibraryWriter&) = delete;

    // Each answers the new row's id.
    qint64 addEvent(const QString& name);
    qint64 addPhoto(const QString& filename, qint64 eventId = -1, qint64 exposureTime = 0);
    qint64 addTag(const QString& name, const QList<qint64>& photoIds);
    // Any other statement, for libraries of an unexpected shape.
    void execute(const QString& sql);

private:
    sqlite3* _db = nullptr;
};
