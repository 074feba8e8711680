#pragma once

#include "ostreld/engine/OQFairWorkers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

// Answers queryBackupDestination off the main thread and as the caller (file-system identity of the
// worker thread): a destination is a folder the caller chooses, and whatever they put there (a
// pipe, a link, a slow disk) costs their own answer and never the service's other callers.
class OQDestinationAnswerer final {
public:
    explicit OQDestinationAnswerer(const QDBusConnection& bus);
    // Waits for the answers on their way.
    ~OQDestinationAnswerer();
    OQDestinationAnswerer(const OQDestinationAnswerer&) = delete;
    OQDestinationAnswerer& operator=(const OQDestinationAnswerer&) = delete;

    // Replies to `call` (whose reply the caller has delayed) with the destination record of `deviceInfo`.
    // Raises Failed, and replies nothing, when the caller has too many queries waiting.
    void answer(const QDBusMessage& call, uint uid, const QVariantMap& deviceInfo);

private:
    QDBusConnection _bus;
    OQFairWorkers _workers;
};
