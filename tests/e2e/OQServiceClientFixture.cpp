/*
 * Connects a test to the real service over a private bus and builds the folder plans the tests
 * add. SetUp skips when no bus runs, then creates the notification dispatcher on the bus
 * connection, registers the test's target with it, and creates the command proxy. TearDown undoes
 * the registration before stopping the service. folderPlan gives each plan a fresh id, a folder
 * device, and one directory filter for the source.
 */
#include "e2e/OQServiceClientFixture.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPasswordUtils.h"

OQServiceClientFixture::OQServiceClientFixture(OQDaemonNotificationsTarget& target)
    : _target(target)
{
}

void OQServiceClientFixture::SetUp()
{
    if (!_bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    _dispatcher = std::make_unique<OQDaemonNotificationsDispatcher>(_bus.connection(), OQKitStrings::daemonDO());
    _registration = OQDaemonNotificationsRegistration(&_target, _dispatcher.get());
    _commands = std::make_unique<OQDBusDaemonCommands>(_bus.connection());
}

void OQServiceClientFixture::TearDown()
{
    // The registration holds pointers to the target and the dispatcher, so it is dropped first,
    // while both still exist.
    _registration.reset();
    _service.stop();
}

OQBackupPlanInfo OQServiceClientFixture::folderPlan(
    const QString& name, const QString& destination, const QString& source, const QString& password)
{
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(name);
    QVariantMap device { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, destination } };
    // An empty password leaves the plan plain: no secure flag and no password.
    if (!password.isEmpty()) {
        device.insert(OQDeviceIsSecure, true);
        plan.setPassword(hashedOnce(password));
    }
    plan.setDeviceInfo(device);
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setInstanceId(OQKitStrings::generateGUID());
    folder->setDirectory(source);
    plan.setInclusionFilters({ folder });
    return plan;
}

QByteArray OQServiceClientFixture::hashedOnce(const QString& password)
{
    QByteArray hashed = OQPasswordUtils::passwordWithPlainText(password);
    OQPasswordUtils::hashPassword(hashed);
    return hashed;
}
