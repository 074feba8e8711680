/*
 * Wraps another storage back-end so that each call goes through retried: a DestinationGone failure
 * is logged, a pause is taken from the delay list in order, and the call is made again. Any other
 * exception is rethrown to the caller at once. DestinationGone is also rethrown once the list is
 * used up or the pause is cut short by cancellation. The pause checks the cancel callback every
 * 100 ms instead of sleeping through the whole delay.
 */
#include "ostreld/engine/OQRetryingBackend.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQStoreErrors.h"

#include <algorithm>
#include <thread>

namespace {

// How often a pause looks whether it is cancelled.
constexpr std::chrono::milliseconds step(100);

} // namespace

OQRetryingBackend::OQRetryingBackend(
    std::unique_ptr<OQStorageBackend> backend, Delays delays, std::function<bool()> cancelled)
    : _backend(std::move(backend))
    , _delays(std::move(delays))
    , _cancelled(std::move(cancelled))
{
}

bool OQRetryingBackend::pause(std::chrono::milliseconds delay) const
{
    // The end is fixed on the steady clock, so a change of wall time neither shortens nor
    // stretches the pause.
    const auto end = std::chrono::steady_clock::now() + delay;
    for (;;) {
        // Checked before the first sleep too, so a run already cancelled gives up at once; an
        // empty callback never cancels.
        if (_cancelled && _cancelled())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        // Sleeps the step or whatever is left, whichever is shorter: a delay of 250 ms sleeps 100,
        // 100, then 50 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, end - now));
    }
}

template <typename Call> auto OQRetryingBackend::retried(Call call) -> decltype(call())
{
    // attempt indexes _delays: with two delays the call is made up to three times, and the third
    // DestinationGone is rethrown because attempt 2 equals the size.
    for (std::size_t attempt = 0;; ++attempt) {
        try {
            return call();
        } catch (const OQException& exception) {
            if (exception.name() != OQStoreErrors::DestinationGone || attempt >= _delays.size())
                throw;
            OQLogInfo(exception.logText(QStringLiteral("The destination cannot be reached; trying again in %1 ms.")
                                            .arg(_delays[attempt].count())));
            // The bare throw rethrows the DestinationGone just caught, so a cancelled pause ends
            // with the server's failure.
            if (!pause(_delays[attempt]))
                throw;
        }
    }
}

void OQRetryingBackend::putFile(const QString& name, const QString& localPath)
{
    retried([&] { _backend->putFile(name, localPath); });
}

void OQRetryingBackend::put(const QString& name, const QByteArray& bytes)
{
    retried([&] { _backend->put(name, bytes); });
}

QByteArray OQRetryingBackend::get(const QString& name, qint64 offset, qint64 length)
{
    return retried([&] { return _backend->get(name, offset, length); });
}

void OQRetryingBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    retried([&] { _backend->getFile(name, localPath, maxBytes); });
}

QList<OQStorageBackend::Entry> OQRetryingBackend::list(const QString& folder)
{
    return retried([&] { return _backend->list(folder); });
}

void OQRetryingBackend::makeFolder(const QString& folder)
{
    retried([&] { _backend->makeFolder(folder); });
}

void OQRetryingBackend::remove(const QString& name)
{
    retried([&] { _backend->remove(name); });
}

void OQRetryingBackend::rename(const QString& from, const QString& to)
{
    retried([&] { _backend->rename(from, to); });
}

std::optional<qint64> OQRetryingBackend::freeSpace()
{
    return retried([&] { return _backend->freeSpace(); });
}
