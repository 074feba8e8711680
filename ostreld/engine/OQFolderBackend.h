#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <functional>

// A store kept in a folder of this computer (or of a disk mounted on it). Files are written under a
// temporary name, made durable (fsync of the file and its folder) and then renamed, so that a name
// only ever shows a complete file; what is read must be a regular file, opened without following a
// link. A root that is not there is a destination gone (an unplugged disk). One thread at a time.
class OQFolderBackend final : public OQStorageBackend {
public:
    explicit OQFolderBackend(QString root);

    void putFile(const QString& name, const QString& localPath) override;
    void put(const QString& name, const QByteArray& bytes) override;
    QByteArray get(const QString& name, qint64 offset, qint64 length) override;
    void getFile(const QString& name, const QString& localPath, qint64 maxBytes) override;
    QList<Entry> list(const QString& folder) override;
    void makeFolder(const QString& folder) override;
    void remove(const QString& name) override;
    void rename(const QString& from, const QString& to) override;
    std::optional<qint64> freeSpace() override;

private:
    // The local path of a checked name; raises DestinationGone when the root is not there.
    QString pathOf(const QString& name) const;
    // Writes what `fill` gives to `name`, durably, under a temporary name first.
    void write(const QString& name, const std::function<void(int fd)>& fill);

    QString _root;
};
