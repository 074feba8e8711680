#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQErrorInfo.h"
#include "platform/OQWindowController.h"

class OQDaemonProxy;
class OQFailedTransfersModel;
class QPlainTextEdit;
class QTableView;

// Every file a plan failed to transfer, as the service reports them when the panel opens (a snapshot,
// not followed afterwards), with the chosen entry's full message. Opened from a plan's status row;
// runs application-modal. Main thread.
class OQErrorLogPanelController final : public OQWindowController {
    Q_OBJECT

public:
    // Makes the panel and runs it until it closes.
    static void displayErrorLogPanelForBackupPlan(
        const OQBackupPlanInfo& backupPlan, OQDaemonProxy* daemonProxy = nullptr);
    // The panel, filled and not yet shown (the shared service proxy unless told otherwise).
    static OQErrorLogPanelController* errorLogPanelForBackupPlan(
        const OQBackupPlanInfo& backupPlan, OQDaemonProxy* daemonProxy = nullptr);

    QTableView* failedFilesTable() const { return _failedFilesTable; }
    QPlainTextEdit* descriptionTextView() const { return _descriptionTextView; }

private:
    OQErrorLogPanelController(const OQBackupPlanInfo& backupPlan, OQDaemonProxy* daemonProxy);

    QList<OQErrorInfo> fetchFailedTransfers(OQDaemonProxy* daemonProxy) const;
    void selectionChanged();

    OQBackupPlanInfo _backupPlan;
    OQFailedTransfersModel* _failedTransfers;
    QTableView* _failedFilesTable;
    QPlainTextEdit* _descriptionTextView;
};
