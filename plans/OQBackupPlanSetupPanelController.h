#pragma once

#include "kit/core/OQBackupDestinationInfo.h"
#include "kit/core/OQBackupPlanInfo.h"
#include "plans/OQDestinationSelectionController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQWindowController.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class OQDaemonProxy;
class OQReattachBackupController;
class OQSelectItemsToBackupController;
class OQWizardFrame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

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

// The wizard that creates a backup plan: where it goes (or which plan already stored there it takes
// over), what it backs up, its name, and a last look before the plan is sent to the service. One at a
// time; it runs application-modal and releases itself when its window closes. Each refusal is a sheet
// and keeps the wizard on its step with every entry. Nothing reaches the service before Done, and Done
// sends a whole plan or nothing. Main thread only.
class OQBackupPlanSetupPanelController final : public OQWindowController,
                                               private OQDestinationSelectionTarget,
                                               private OQItemsToBackupTarget {
    Q_OBJECT

public:
    // The user default that, while true, opens the wizard instead of the plan list; the wizard clears
    // it when it closes.
    static inline const QString SetupPanelWasSeen = QStringLiteral("setupPanelWasSeen");
    // The longest plan name.
    static constexpr int MaxNameLength = 50;

    // The steps in their order; each page's object name is its identifier.
    enum class Step { Welcome, DestinationSelection, ReattachBackup, FilesSelection, BackupPlanName, Congratulations };
    static QString identifier(Step step);

    // The one wizard, shown cascaded relative to the window (or centred without one); the caller then
    // runs it modally. A wizard already open is only brought to the front, and the arguments are not
    // used. daemonProxy: the service link (the shared one when null).
    static OQBackupPlanSetupPanelController* showBackupPlanSetupCascatingRelativeTo(
        QWidget* window, OQBackupPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy = nullptr);
    // The open wizard, or null.
    static OQBackupPlanSetupPanelController* sharedPanel();
    ~OQBackupPlanSetupPanelController() override;

    void showWindowCascadingRelativeTo(QWidget* window);

    void onBack();
    void onContinue();
    void onHelp();

    Step currentStep() const;
    QString backupPlanName() const;
    QVariantMap selectedDeviceInfo() const;
    // The plan chosen on the reattach step, while one is.
    const std::optional<OQBackupPlanInfo>& reattachedBackupPlan() const { return _reattachedBackupPlan; }
    bool sendsConfiguration() const;

    OQDestinationSelectionController* destinationSelection() const { return _destinationSelection.get(); }
    OQSelectItemsToBackupController* itemsSelection() const { return _selectItemsController.get(); }
    // The items-to-backup sheet while it is open.
    OQItemsToBackupPanelController* itemsToBackupPanel() const { return _itemsToBackupPanel; }

protected:
    void windowWillClose() override;

private:
    OQBackupPlanSetupPanelController(OQBackupPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy);

    void destinationWasConfirmed(
        OQDestinationSelectionController* step, const OQBackupDestinationInfo& destination) override;
    void destinationSelectionGoesTo(
        OQDestinationSelectionController* step, OQDestinationSelectionTarget::Step next) override;
    void itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions) override;

    void selectStep(Step step);
    void stepWillBeShown(Step step);
    void stepWasShown(Step step);
    void leaveFilesSelection();
    void leaveBackupPlanName();
    void confirmBackupPlanName(const OQNotification& notification);
    void finish();
    OQBackupPlanInfo backupPlan() const;
    void showSheet(const QString& message, const QString& informativeText, const QStringList& buttons,
        std::function<void(int)> completion = {});
    QString defaultBackupPlanName() const;

    OQBackupPlanSetupPanelTarget* _target;
    OQDaemonProxy* _daemonProxy;
    std::unique_ptr<OQDestinationSelectionController> _destinationSelection;
    std::unique_ptr<OQReattachBackupController> _reattachBackupController;
    std::unique_ptr<OQSelectItemsToBackupController> _selectItemsController;
    std::optional<OQBackupDestinationInfo> _backupDestinationInfo;
    std::optional<OQBackupPlanInfo> _reattachedBackupPlan;
    QPointer<OQItemsToBackupPanelController> _itemsToBackupPanel;
    bool _itemsToBackupPanelWasShown = false;

    QStackedWidget* _tabView;
    std::unique_ptr<OQWizardFrame> _frame;
    QLineEdit* _backupPlanNameField;
    QLabel* _congratulationsText;
    QCheckBox* _sendConfigurationCheckBox;
    QPushButton* _backButton;
    QPushButton* _continueButton;
};
