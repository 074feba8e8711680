/*
 * Stands in for the main controller in wizard tests by listening on the default notification
 * centre. A device-selected question is answered with a confirm notification carrying the same
 * object and user info. A name-selected question is answered with the name and whether `taken`
 * lists it. Observers are added when the object is made and removed when it is destroyed.
 */
#pragma once

#include "plans/OQBackupPlanSetupPanelController.h"
#include "platform/OQNotificationCenter.h"

#include <QObject>
#include <QStringList>

// Answers the wizards' questions as the main controller does: a destination is always accepted, a name
// is taken when it is listed.
class OQMainControllerStandIn final : public QObject {
public:
    OQMainControllerStandIn()
    {
        OQNotificationCenter* centre = OQNotificationCenter::defaultCenter();
        centre->addObserver(this, OQBackupPlanDeviceSelectedNotification, nullptr, [this](const OQNotification& asked) {
            // Counts the questions, so a test can check how often a wizard asked for its device.
            ++devicesAsked;
            OQNotificationCenter::defaultCenter()->postNotificationName(
                OQConfirmBackupPlanDeviceNotification, asked.object, asked.userInfo);
        });
        centre->addObserver(this, OQBackupPlanNameSelectedNotification, nullptr, [this](const OQNotification& asked) {
            const QString name = asked.userInfo.value(OQBackupPlanName).toString();
            // `taken` is read when each question arrives, so names a test adds later count for
            // later questions.
            OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanNameNotification,
                asked.object, { { OQBackupPlanName, name }, { OQBackupPlanNameExists, taken.contains(name) } });
        });
    }
    // Removes the observers registered under this object, whose callbacks capture `this`.
    ~OQMainControllerStandIn() override { OQNotificationCenter::defaultCenter()->removeObserver(this); }

    QStringList taken;
    int devicesAsked = 0;
};
