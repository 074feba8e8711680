/*
 * Hands each destination query to the worker pool under the caller's uid. The job takes on the
 * user's identity, probes the destination and sends the delayed reply itself, either a record or
 * an error. The destructor waits for the pool, so no job sends on _bus after the answerer is gone.
 */
#include "ostreld/OQDestinationAnswerer.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQRecordCodec.h"
#include "ostreld/OQServiceErrors.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "platform/OQException.h"

namespace {

constexpr int workerThreads = 2;
constexpr std::size_t queuedQueriesPerUser = 16;

} // namespace

OQDestinationAnswerer::OQDestinationAnswerer(const QDBusConnection& bus)
    : _bus(bus)
    , _workers(workerThreads, queuedQueriesPerUser)
{
}

OQDestinationAnswerer::~OQDestinationAnswerer()
{
    _workers.waitForDone();
}

void OQDestinationAnswerer::answer(const QDBusMessage& call, uint uid, const QVariantMap& deviceInfo)
{
    const bool queued = _workers.start(uid, [this, call, uid, deviceInfo] {
        try {
            // Built before the probe so that the probe runs under the user's identity.
            const OQThreadIdentity identity(OQUserCredentials::ofUser(uid));
            const std::optional<OQBackupDestinationInfo> destination = OQDestinationProbe::query(deviceInfo, uid);
            // No destination found is an ordinary reply with an empty map, not an error.
            _bus.send(call.createReply(
                QVariant::fromValue(destination ? OQRecordCodec::toDBus(destination->dictionary()) : QVariantMap())));
        } catch (const OQException& exception) {
            OQLogWarning(exception.logText(QStringLiteral("A destination query of user %1 failed.").arg(uid)));
            _bus.send(call.createErrorReply(OQServiceErrors::Failed, exception.reason()));
        }
    });
    // The job was not queued, so no reply has been sent for call.
    if (!queued)
        throw OQException(OQServiceErrors::Failed, QStringLiteral("Too many destination queries are waiting"));
}
