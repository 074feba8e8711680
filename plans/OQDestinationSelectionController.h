#pragma once

#include "kit/core/OQBackupDestinationInfo.h"
#include "plans/OQPasswordPanelController.h"
#include "platform/OQViewController.h"

#include <QByteArray>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class OQDaemonProxy;
class OQDestinationSelectionController;
class OQDeviceGrid;
class OQDeviceUI;
class QListWidget;

// Told what the destination step decided.
class OQDestinationSelectionTarget {
public:
    enum class Step { ReattachBackup, FilesSelection };

    virtual ~OQDestinationSelectionTarget() = default;
    // The service accepted the destination (reachable, with every permission): the plans stored there
    // and its free space, for the steps that follow. Any plan chosen for reattach before belongs to an
    // earlier destination and is to be forgotten.
    virtual void destinationWasConfirmed(
        OQDestinationSelectionController* step, const OQBackupDestinationInfo& destination)
        = 0;
    // Where the wizard goes on: to the plans found on the destination, or to the choice of files (for an
    // encrypted destination, once a password was given).
    virtual void destinationSelectionGoesTo(OQDestinationSelectionController* step, Step next) = 0;
};

// The destination step of the setup wizard: one row of destination types to choose from, the chosen
// type's settings below it, and the check of the choice when the user goes on. The check asks the main
// controller (OQBackupPlanDeviceSelectedNotification, with this object) and, on its answer, the service
// (queryBackupDestination); a destination that cannot be reached or written to is refused with a sheet.
// An encrypted destination without stored plans asks for its password. Main thread only.
class OQDestinationSelectionController final : public OQViewController, private OQPasswordPanelTarget {
    Q_OBJECT

public:
    // The user default that, when true, offers the FTP destination.
    static inline const QString ShowFTPDevice = QStringLiteral("showFTPDevice");

    // daemonProxy: the service link the check goes through (the shared one when null).
    explicit OQDestinationSelectionController(
        OQDestinationSelectionTarget* target, OQDaemonProxy* daemonProxy = nullptr);
    ~OQDestinationSelectionController() override;

    // The offered destination types, by rank and then name.
    const std::vector<std::unique_ptr<OQDeviceUI>>& pluginInstances() const { return _pluginInstances; }
    QListWidget* devicesView() const;
    // The chosen destination type, or null.
    OQDeviceUI* selectedDevice() const { return _selectedDevice; }
    void selectDevice(int index);

    // The chosen device's info from its settings as they are now; empty without a choice.
    QVariantMap selectedDeviceInfo() const;

    // Continue on the destination step: refuses without a choice or with settings the device does not
    // accept (each with a sheet), else asks the main controller, whose answer starts the check.
    void onContinue();

    // Asks the service about the chosen destination again, as the check does: false, after a sheet that
    // says why, when it cannot be reached or written to now (or the service did not answer).
    bool checkDestination();

    // The service's answer of the last check, when it gave one.
    const std::optional<OQBackupDestinationInfo>& backupDestinationInfo() const { return _backupDestInfo; }
    // The password of an encrypted destination, hashed once; empty until the password panel gave one.
    const QByteArray& password() const { return _password; }

private:
    // The check, on the main controller's answer.
    void confirmBackupPlanDevice();
    void buildDeviceList();
    void showSheet(const QString& message, const QString& informativeText) const;
    QWidget* sheetWindow() const;

    void passwordPanel(
        OQPasswordPanelController* panel, bool willCloseWithChanges, const QByteArray& hashedPassword) override;
    void passwordPanelDidClose(OQPasswordPanelController* panel) override;

    OQDestinationSelectionTarget* _target;
    OQDaemonProxy* _daemonProxy;
    std::vector<std::unique_ptr<OQDeviceUI>> _pluginInstances;
    OQDeviceUI* _selectedDevice = nullptr;
    std::optional<OQBackupDestinationInfo> _backupDestInfo;
    QByteArray _password;
    QPointer<OQPasswordPanelController> _passwordPanel;
    // The main controller was asked; only then is its answer taken.
    bool _awaitingConfirmation = false;

    OQDeviceGrid* _grid;
};
