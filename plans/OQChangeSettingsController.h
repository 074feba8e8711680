#pragma once

#include <QVariantMap>

class OQBackupPlanInfo;
class QWidget;

// Told when the change-settings panel closes: whether the destination's settings changed and, if so,
// the new device info.
class OQChangeSettingsTarget {
public:
    virtual ~OQChangeSettingsTarget() = default;
    virtual void changeSettingsWillCloseWithChanges(bool changed, const QVariantMap& newDeviceInfo) = 0;
};

// The panel that changes the destination settings of an existing plan.
class OQChangeSettingsController final {
public:
    OQChangeSettingsController() = delete;

    // Opens the panel as a sheet on the window, or as a window of its own when there is none.
    static void changeSettingsForBackupPlan(
        const OQBackupPlanInfo& backupPlan, QWidget* window, OQChangeSettingsTarget* target);
};
