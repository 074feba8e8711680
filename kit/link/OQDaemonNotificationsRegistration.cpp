/*
 * Ties a target's registration with a dispatcher to this object's lifetime: the constructor
 * registers, and reset, run by the destructor, unregisters. A move empties its source, so a
 * registration is undone by one object only.
 */
#include "kit/link/OQDaemonNotificationsRegistration.h"

#include <utility>

OQDaemonNotificationsRegistration::OQDaemonNotificationsRegistration(
    OQDaemonNotificationsTarget* target, OQDaemonNotificationsDispatcher* dispatcher)
    : _target(target)
    , _dispatcher(dispatcher)
{
    _dispatcher->registerTarget(_target);
}

OQDaemonNotificationsRegistration::~OQDaemonNotificationsRegistration()
{
    reset();
}

OQDaemonNotificationsRegistration::OQDaemonNotificationsRegistration(OQDaemonNotificationsRegistration&& other) noexcept
    : _target(std::exchange(other._target, nullptr))
    , _dispatcher(std::exchange(other._dispatcher, nullptr))
{
}

OQDaemonNotificationsRegistration& OQDaemonNotificationsRegistration::operator=(
    OQDaemonNotificationsRegistration&& other) noexcept
{
    if (this != &other) {
        // Undoes what this object held first, so its target is not left registered with nothing to
        // unregister it.
        reset();
        _target = std::exchange(other._target, nullptr);
        _dispatcher = std::exchange(other._dispatcher, nullptr);
    }
    return *this;
}

void OQDaemonNotificationsRegistration::reset()
{
    // _dispatcher is a QPointer, so it reads null once the dispatcher is destroyed, and the call
    // is then skipped.
    if (_target && _dispatcher)
        _dispatcher->unregisterTarget(_target);
    _target = nullptr;
    _dispatcher = nullptr;
}
