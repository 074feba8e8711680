#pragma once

#include "platform/OQWindowController.h"

class OQBackupPlanInfo;

// The window that restores files of a plan.
class OQRestoreBackupPlanPanelController final : public OQWindowController {
public:
    OQRestoreBackupPlanPanelController() = delete;

    // The one restore window, made for the plan when none is open; none when it cannot be made.
    static OQRestoreBackupPlanPanelController* showRestorePanelForBackupPlan(const OQBackupPlanInfo& backupPlan);

    void showWindowCascadingRelativeTo(QWidget* window);
};
