/*
 * Shows the panel that edits what an existing plan backs up, wrapping an item selection the caller
 * supplies. changeFilesUsingInclusions checks that the selection has a view, builds the panel and
 * loads it with copies of the plan's filters. onDone reads the edited filters back and reports
 * them to the target, while windowShouldClose reports no change for any close that Done did not
 * report. _targetTold keeps the target from hearing twice, and the destructor detaches from
 * notifications and closes the selection.
 */
#include "plans/OQChangeFilesController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "plans/OQFlickrDeviceSettings.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OQChangeFilesController* OQChangeFilesController::changeFilesUsingInclusions(const OQFilterList& inclusions,
    const OQFilterList& exclusions, const QVariantMap& deviceInfo, qint64 diskFreeSize, QWidget* window,
    OQChangeFilesTarget* target, std::unique_ptr<OQItemsSelectionController> controller)
{
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget "
        "respondsToSelector:@selector(changeFilesWillCloseWithChanges:newInclusions:newExclusions:newDeviceInfo:)]");
    // Without a selection or its view there is nothing to put in the panel, so no panel is made
    // and the caller gets null; the controller passed in is released when this call returns.
    if (!controller || !controller->selectItemsToBackupView()) {
        OQLogError(
            QStringLiteral("Unable to initWithWindowNibName: using nib %1").arg(QStringLiteral("ChangeFilesPanel")));
        return nullptr;
    }
    auto* panel = new OQChangeFilesController(deviceInfo, target, std::move(controller));
    OQItemsSelectionController* selection = panel->itemsSelection();
    // The plan's own filters stay as they are until Done: the selection changes active states in place.
    selection->setInclusions(OQFiltersCopy(inclusions));
    selection->setExclusions(OQFiltersCopy(exclusions));
    selection->setDiskFreeSize(diskFreeSize);
    panel->showAsSheetOrWindow(window);
    return panel;
}

OQChangeFilesController::OQChangeFilesController(
    const QVariantMap& deviceInfo, OQChangeFilesTarget* target, std::unique_ptr<OQItemsSelectionController> controller)
    : _selectItemsToBackupController(std::move(controller))
    , _target(target)
    , _deviceInfo(deviceInfo)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("changeFilesPanel"));
    panel->setWindowTitle(tr("Change Backup Items"));

    auto* title = new QLabel(tr("Choose what this backup plan backs up"), panel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    auto* selectItemsToBackupFakeView = new QWidget(panel);
    selectItemsToBackupFakeView->setObjectName(QStringLiteral("selectItemsToBackupFakeView"));
    auto* placeholder = new QVBoxLayout(selectItemsToBackupFakeView);
    placeholder->setContentsMargins(0, 0, 0, 0);
    _selectItemsToBackupController->startStatistics();
    placeholder->addWidget(_selectItemsToBackupController->selectItemsToBackupView());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, panel);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* done = buttons->button(QDialogButtonBox::Ok);
    done->setText(tr("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OQChangeFilesController::onDone);
    connect(buttons, &QDialogButtonBox::rejected, this, &OQChangeFilesController::onCancel);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    layout->addWidget(title);
    // Stretch factor 1 gives the selection view all the extra height of the 720 by 560 panel.
    layout->addWidget(selectItemsToBackupFakeView, 1);
    layout->addWidget(buttons);
    panel->resize(720, 560);

    // When the service goes away the panel closes by the same call Cancel uses.
    OQNotificationCenter::defaultCenter()->addObserver(
        this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) {
            OQLogWarning(QStringLiteral("The background service went away: the change of backup items closes"));
            closeWindow();
        });
}

OQChangeFilesController::~OQChangeFilesController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    // However the panel goes (its sheet ended, its window closed, its opener deleted it), the selection's
    // timer stops with it.
    _selectItemsToBackupController->close();
}

void OQChangeFilesController::onDone()
{
    // The tally is stopped both here and in windowShouldClose, so it ends on either way out of the
    // panel.
    _selectItemsToBackupController->stopFileTally();
    const OQFilterList inclusions = _selectItemsToBackupController->inclusions();
    QVariantMap deviceInfo = _deviceInfo;
    // For a Flickr plan the device info is rebuilt from the new inclusions by
    // OQFlickrDeviceSettings; any other plan gets its device info back unchanged.
    if (OQDictionaryValues::stringValue(_deviceInfo, OQDeviceClassId) == OQDevicesFactory::FlickrDeviceClassId)
        deviceInfo = OQFlickrDeviceSettings::deviceInfoForInclusions(_deviceInfo, inclusions);
    // Set before the target is called, so that windowShouldClose, which reports no change while
    // this is false, cannot send a second, contradicting report.
    _targetTold = true;
    _target->changeFilesWillCloseWithChanges(
        true, inclusions, _selectItemsToBackupController->exclusions(), deviceInfo);
    closeWindow();
}

void OQChangeFilesController::onCancel()
{
    // Cancel sends no report of its own; the only no-change report is the one in
    // windowShouldClose.
    closeWindow();
}

bool OQChangeFilesController::windowShouldClose()
{
    // A close not reported by Done reports no change, with empty filters and empty device info;
    // the close itself is never refused.
    if (!_targetTold) {
        _targetTold = true;
        _selectItemsToBackupController->stopFileTally();
        _target->changeFilesWillCloseWithChanges(false, {}, {}, {});
    }
    return true;
}
