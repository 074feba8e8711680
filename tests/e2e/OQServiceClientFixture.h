#pragma once

#include "e2e/OQTestBus.h"
#include "kit/core/OQBackupPlanInfo.h"
#include "kit/link/OQDBusDaemonCommands.h"
#include "kit/link/OQDaemonNotificationsDispatcher.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A test against the real service on a private bus: the service with a state folder of its own,
// and the client's end of the link, its commands and the service's notifications delivered to
// the test's target. Skipped where no private bus can be run.
class OQServiceClientFixture : public ::testing::Test {
public:
    // A plan backing up `source` into the folder `destination`; a secure one when a password is given
    // (hashed once, as a client sends it).
    static OQBackupPlanInfo folderPlan(
        const QString& name, const QString& destination, const QString& source, const QString& password = QString());
    static QByteArray hashedOnce(const QString& password);

protected:
    // The target is the test's own member: it is only used from SetUp on.
    explicit OQServiceClientFixture(OQDaemonNotificationsTarget& target);

    void SetUp() override;
    // The service stops before the test's folders go.
    void TearDown() override;

    QTemporaryDir _state;
    OQTestBus _bus;
    OQServiceProcess _service { _bus, _state.path() };
    std::unique_ptr<OQDaemonNotificationsDispatcher> _dispatcher;
    std::unique_ptr<OQDBusDaemonCommands> _commands;
    OQDaemonNotificationsRegistration _registration;

private:
    OQDaemonNotificationsTarget& _target;
};
