#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// A back-end whose calls are tried again, after a growing pause, when the server cannot be reached
// (DestinationGone): a connection that drops for a moment costs a moment, not the run. Other
// failures (full, refused) are final at once. After the last pause the failure stands, and so it
// does as soon as `cancelled` says so (the run was paused or stopped), whatever pause is left.
class OQRetryingBackend final : public OQStorageBackend {
public:
    using Delays = std::vector<std::chrono::milliseconds>;

    OQRetryingBackend(std::unique_ptr<OQStorageBackend> backend, Delays delays, std::function<bool()> cancelled = {});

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
    template <typename Call> auto retried(Call call) -> decltype(call());
    // Waits `delay`, or less when cancelled; whether the call may be tried again.
    bool pause(std::chrono::milliseconds delay) const;

    std::unique_ptr<OQStorageBackend> _backend;
    Delays _delays;
    std::function<bool()> _cancelled;
};
