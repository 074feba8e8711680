#pragma once

#include "platform/OQWindowController.h"

#include <QString>

// The wizards ask the main window whether a name or a destination is already taken by posting these
// on the local notification centre, with themselves as object; the answer comes back with the same object.
inline const QString OQBackupPlanNameSelectedNotification = QStringLiteral("OQBackupPlanNameSelectedNotification");
inline const QString OQConfirmBackupPlanNameNotification = QStringLiteral("OQConfirmBackupPlanNameNotification");
inline const QString OQBackupPlanDeviceSelectedNotification = QStringLiteral("OQBackupPlanDeviceSelectedNotification");
inline const QString OQConfirmBackupPlanDeviceNotification = QStringLiteral("OQConfirmBackupPlanDeviceNotification");
// Their user-info keys.
inline const QString OQBackupPlanName = QStringLiteral("BackupPlanName");
inline const QString OQBackupPlanNameExists = QStringLiteral("BackupPlanNameExists");
inline const QString OQBackupPlanDeviceInfo = QStringLiteral("BackupPlanDeviceInfo");
inline const QString OQBackupPlanDeviceDestinationOverlap = QStringLiteral("BackupPlanDeviceDestinationOverlap");

class OQBackupPlanSetupPanelController;

// Told when the setup wizard closes, with the value "setupPanelWasSeen" had then.
class OQBackupPlanSetupPanelTarget {
public:
    virtual ~OQBackupPlanSetupPanelTarget() = default;
    virtual void backupPlanSetupPanel(OQBackupPlanSetupPanelController* panel, bool firstTimeSeen) = 0;
};

// The wizard that creates a backup plan.
class OQBackupPlanSetupPanelController final : public OQWindowController {
public:
    // The user default that, while true, opens the wizard instead of the plan list; the wizard clears
    // it when it closes.
    static inline const QString SetupPanelWasSeen = QStringLiteral("setupPanelWasSeen");

    OQBackupPlanSetupPanelController() = delete;

    // The one wizard, shown cascaded relative to the window (or placed freely without one); the
    // caller then runs it modally. None when it cannot be made.
    static OQBackupPlanSetupPanelController* showBackupPlanSetupCascatingRelativeTo(
        QWidget* window, OQBackupPlanSetupPanelTarget* target);
};
