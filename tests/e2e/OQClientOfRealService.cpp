/*
 * Starts the real service on the private bus and then a main controller talking to it, and waits
 * until the controller reports the service as initialized. Teardown removes the controller before
 * stopping the service.
 */
#include "e2e/OQClientOfRealService.h"

#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonNotificationsDispatcher.h"

#include <QTest>

OQClientOfRealService::OQClientOfRealService(const QString& serviceProgram)
    : _service(_bus, _state.path(), false, serviceProgram)
{
}

::testing::AssertionResult OQClientOfRealService::startClient(const std::function<void()>& beforeTheController)
{
    OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher()->setBus(_bus.connection());
    _proxy = std::make_unique<OQDaemonProxy>(_bus.connection(), OQKitStrings::daemonDO());
    // A failed start returns the service's output in the failure message.
    if (!_service.start())
        return ::testing::AssertionFailure() << "the service did not start: " << _service.output().toStdString();
    if (beforeTheController)
        beforeTheController();
    _controller = std::make_unique<OQMainController>(_proxy.get());
    _controller->applicationDidFinishLaunching();
    // The wait lasts up to 15 seconds. Failures come back as an AssertionResult, so the caller's
    // ASSERT_TRUE reports the message.
    if (!QTest::qWaitFor(
            [&] { return _controller->serviceState() == OQMainController::ServiceState::Initialized; }, 15000))
        return ::testing::AssertionFailure() << "the client never had the service";
    return ::testing::AssertionSuccess();
}

void OQClientOfRealService::stopClient()
{
    _controller.reset();
    _service.stop();
}
