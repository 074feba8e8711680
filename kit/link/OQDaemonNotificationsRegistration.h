#pragma once

#include "kit/link/OQDaemonNotificationsDispatcher.h"

#include <QPointer>

class OQDaemonNotificationsTarget;

// A target's registration with a notifications dispatcher (the shared one unless told otherwise),
// undone when the registration goes, so that a target cannot outlive it and still be called. Make it
// the last member of the target, so that it goes before what the target's handlers use. Move-only.
class OQDaemonNotificationsRegistration final {
public:
    OQDaemonNotificationsRegistration() = default;
    explicit OQDaemonNotificationsRegistration(OQDaemonNotificationsTarget* target,
        OQDaemonNotificationsDispatcher* dispatcher
        = OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher());
    ~OQDaemonNotificationsRegistration();

    OQDaemonNotificationsRegistration(OQDaemonNotificationsRegistration&& other) noexcept;
    OQDaemonNotificationsRegistration& operator=(OQDaemonNotificationsRegistration&& other) noexcept;
    OQDaemonNotificationsRegistration(const OQDaemonNotificationsRegistration&) = delete;
    OQDaemonNotificationsRegistration& operator=(const OQDaemonNotificationsRegistration&) = delete;

    bool isRegistered() const { return _target != nullptr && _dispatcher; }
    // Unregisters now; the target gets nothing more.
    void reset();

private:
    OQDaemonNotificationsTarget* _target = nullptr;
    QPointer<OQDaemonNotificationsDispatcher> _dispatcher;
};
