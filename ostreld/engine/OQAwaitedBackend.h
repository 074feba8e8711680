#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <future>

// A back-end that another thread is still readying (checking the store it holds, taking its lock)
// while the caller goes on with work of its own: every call waits until that ends, and fails as it
// failed, so nothing reaches the server before the store is known to be the caller's to write.
class OQAwaitedBackend final : public OQStorageBackend {
public:
    // `backend` must outlive this one; `ready` ends when it may be used.
    OQAwaitedBackend(OQStorageBackend& backend, std::shared_future<void> ready);

    // Waits for the back-end to be ready; raises what readying it raised.
    void wait() const;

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
    OQStorageBackend& ready() const;

    OQStorageBackend& _backend;
    std::shared_future<void> _ready;
};
