#pragma once

class OQBackupPlanInfo;

// The panel that lists a plan's failed transfers.
class OQErrorLogPanelController final {
public:
    OQErrorLogPanelController() = delete;

    static void displayErrorLogPanelForBackupPlan(const OQBackupPlanInfo& backupPlan);
};
