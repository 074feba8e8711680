/*
 * Builds and drives one row of the plan list. The widget tree is made in code: local and
 * destination pictures, a state line with a scan indicator, a progress bar, transfer and count
 * lines, all inside a header container titled with the plan's name. Service notices arrive through
 * the target overrides and are filtered by plan id. Property notices are throttled through
 * _propertiesTimer and end in updateBackupPlanProperties. That method sets the picture, the
 * connection state reported to _target, the state line and controls chosen by
 * OQBackupPlanStateLine, and the counts. A timer refreshes the "Last update" text when the local
 * date changes. The row also opens the change-files and change-settings panels, sends their
 * changes to the service, and offers host-key approval while a disconnected destination may have a
 * key waiting.
 */
#include "views/OQBackupPlanViewController.h"

#include "controls/OQHeaderContainerView.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQTransferInfo.h"
#include "kit/link/OQServiceCall.h"
#include "maintenance/OQErrorLogPanelController.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "photos/OQSelectItemsForShutterflyController.h"
#include "plans/OQSelectItemsToBackupController.h"
#include "platform/OQBundle.h"
#include "platform/OQException.h"
#include "service/OQDaemonProxy.h"
#include "views/OQBackupPlanStateLine.h"
#include "views/OQDestinationImagesProvider.h"
#include "views/OQElidingLabel.h"
#include "views/OQHostKeyApproval.h"
#include "views/OQImageBadge.h"
#include "views/OQProgressIndicator.h"
#include "views/OQSettingsMenu.h"

#include <QApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int pictureSide = 32;
// The menu tags this row enables when its settings menu is about to show; other entries keep their
// state.
constexpr int settingsMenuTagsOfARow[] = { OQSettingsMenu::ChangeBackupItems, OQSettingsMenu::ChangeBackupSettings,
    OQSettingsMenu::ShowBackupLog, OQSettingsMenu::RemoveBackup };

using ControlSet = OQBackupPlanStateLine::ControlSet;

QLabel* textField(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* pictureField(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFixedSize(pictureSide, pictureSide);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The widget keeps its place while hidden, so that the row does not change height as transfers come and go.
template <typename Widget> Widget* keepingPlace(Widget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    return widget;
}

QPixmap pixmapOf(const QImage& image)
{
    return QPixmap::fromImage(image.scaled(pictureSide, pictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString classIdOf(const QVariantMap& deviceInfo)
{
    return OQDictionaryValues::stringValue(deviceInfo, OQDeviceClassId);
}

}

std::unique_ptr<OQBackupPlanViewController> OQBackupPlanViewController::backupPlanViewControllerWithTarget(
    OQBackupPlanViewControllerTarget* target, OQDaemonProxy* daemonProxy)
{
    return std::make_unique<OQBackupPlanViewController>(target, daemonProxy);
}

// The host-key approval gets a callable rather than a commands object, so it fetches the proxy's
// current commands each time. The constructor builds the whole widget tree through awakeFromNib,
// and the other members rely on that having run.
OQBackupPlanViewController::OQBackupPlanViewController(
    OQBackupPlanViewControllerTarget* target, OQDaemonProxy* daemonProxy)
    : _target(target)
    , _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
    , _hostKeyApproval(new OQHostKeyApproval([this] { return _daemonProxy->daemonProxy(); }, this))
{
    OQAssertWithText(target != nullptr,
        "target && [target "
        "respondsToSelector:@selector(deviceConnectionStateChangedForBackupPlanViewController:isConnected:)]");
    awakeFromNib();
}

OQBackupPlanViewController::~OQBackupPlanViewController()
{
    // Notices are stopped first, so none arrive while the panels and the view are torn down.
    _notificationsRegistration.reset();
    // An open panel answers this row; it must not outlive it.
    delete _changeFilesPanel.data();
    delete _changeSettingsPanel.data();
    // Each QPointer is null if its object was already deleted, and deleting null does nothing.
    delete _view.data();
}

void OQBackupPlanViewController::awakeFromNib()
{
    // The view is created without a parent; the caller places it in the list.
    _view = new QWidget;
    _view->setObjectName(QStringLiteral("backupPlanView"));
    auto* content = new QWidget(_view);
    content->setObjectName(QStringLiteral("backupPlanContent"));

    _localComputerIcon = pictureField(QStringLiteral("localComputerIcon"), content);
    auto* arrow = pictureField(QStringLiteral("transferArrow"), content);
    // The arrow column is narrower than the pictures: 16 pixels wide, at full picture height.
    arrow->setFixedSize(16, pictureSide);
    arrow->setPixmap(
        QIcon::fromTheme(QStringLiteral("go-next"), QApplication::style()->standardIcon(QStyle::SP_ArrowRight))
            .pixmap(16, 16));
    _destinationPicture = pictureField(QStringLiteral("destinationPicture"), content);

    _backupStatus = textField(QStringLiteral("backupStatus"), content);
    QFont bold = _backupStatus->font();
    bold.setBold(true);
    _backupStatus->setFont(bold);
    _scanProgressIndicator = new OQProgressIndicator(content);
    _scanProgressIndicator->setObjectName(QStringLiteral("scanProgressIndicator"));
    _lastUpdateTime = textField(QStringLiteral("lastUpdateTime"), content);
    // keepingPlace is applied to the progress bar, the time line and the transferring line, which
    // come and go with transfers.
    _tranferProgressBar = keepingPlace(new QProgressBar(content));
    _tranferProgressBar->setObjectName(QStringLiteral("tranferProgressBar"));
    _tranferProgressBar->setTextVisible(false);
    _tranferProgressBar->setFixedHeight(10);
    _timeSizeStatus = keepingPlace(textField(QStringLiteral("timeSizeStatus"), content));
    _transferring = keepingPlace(new OQElidingLabel(Qt::ElideMiddle, content));
    _transferring->setObjectName(QStringLiteral("transferring"));
    _itemsStored = textField(QStringLiteral("itemsStored"), content);
    _itemsPending = textField(QStringLiteral("itemsPending"), content);
    _destinationDiskFree = textField(QStringLiteral("destinationDiskFree"), content);
    for (QLabel* label : { _itemsStored, _itemsPending, _destinationDiskFree })
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* pictures = new QHBoxLayout;
    pictures->setSpacing(4);
    pictures->addWidget(_localComputerIcon);
    pictures->addWidget(arrow);
    pictures->addWidget(_destinationPicture);

    auto* state = new QHBoxLayout;
    state->setSpacing(6);
    state->addWidget(_backupStatus);
    state->addWidget(_scanProgressIndicator);
    state->addStretch();
    auto* progress = new QHBoxLayout;
    progress->setSpacing(8);
    progress->addWidget(_tranferProgressBar, 1);
    progress->addWidget(_timeSizeStatus);

    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(10, 8, 12, 8);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(3);
    // The pictures span all four rows of column 0. The texts in column 1 take the extra width, and
    // the counts sit right-aligned in column 2.
    layout->addLayout(pictures, 0, 0, 4, 1, Qt::AlignVCenter);
    layout->addLayout(state, 0, 1);
    layout->addWidget(_lastUpdateTime, 1, 1);
    layout->addLayout(progress, 2, 1);
    layout->addWidget(_transferring, 3, 1);
    layout->addWidget(_itemsStored, 0, 2);
    layout->addWidget(_itemsPending, 1, 2);
    layout->addWidget(_destinationDiskFree, 2, 2);
    layout->setColumnStretch(1, 1);

    auto* frame = new QVBoxLayout(_view);
    frame->setContentsMargins(6, 4, 6, 4);
    frame->addWidget(content);
    _backupPlanHeaderView = OQHeaderContainerView::headerContainerView(_view);
    _backupPlanHeaderView->setObjectName(QStringLiteral("backupPlanHeaderView"));
    _backupPlanHeaderView->setDrawsImageGradient(true);
    _backupPlanHeaderView->setTextAlignament(Qt::AlignHCenter);
    _backupPlanHeaderView->setHeaderHeight(20);
    _backupPlanHeaderView->setBorderColor(QColor(0x9a, 0x9a, 0x9a));
    _backupPlanHeaderView->setTitle(QString());
    _backupPlanHeaderView->setContainedView(content);

    // The transfer controls start hidden; fileTransferNotification shows them.
    _timeSizeStatus->hide();
    _tranferProgressBar->hide();
    _transferring->hide();
    _backupStatus->clear();
    const QIcon computer
        = QIcon::fromTheme(QStringLiteral("computer"), QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    _localComputerIcon->setPixmap(computer.pixmap(pictureSide, pictureSide));
    _localComputerIcon->show();

    _notificationsRegistration = OQDaemonNotificationsRegistration(this);
    // Zero makes the first tick compare unequal to today's Julian day, so the last-update text is
    // set then.
    _checkedDay = 0;
    _lastUpdateRefreshTimer = new QTimer(this);
    _lastUpdateRefreshTimer->setInterval(refreshInterval);
    connect(_lastUpdateRefreshTimer, &QTimer::timeout, this, [this] { refreshLastUpdateTimer(); });
    _lastUpdateRefreshTimer->start();

    _propertiesTimer = new QTimer(this);
    // A new notice is shown at most once per interval, which is 1000 / propertiesPerSecond
    // milliseconds.
    _propertiesTimer->setInterval(1000 / propertiesPerSecond);
    connect(_propertiesTimer, &QTimer::timeout, this, &OQBackupPlanViewController::applyPendingProperties);
}

bool OQBackupPlanViewController::isPhotoPlan() const
{
    const QString classId = classIdOf(backupPlanDeviceInfo());
    return classId == OQDevicesFactory::FlickrDeviceClassId || classId == OQDevicesFactory::ShutterflyDeviceClassId;
}

void OQBackupPlanViewController::updateBackupPlanInfo(const OQBackupPlanInfo& backupPlanInfo)
{
    // Compared before overwriting: a changed destination may come with a host key that needs
    // approval.
    const bool destinationChanged = backupPlanInfo.deviceInfo() != _backupPlanInfo.deviceInfo();
    _backupPlanInfo = backupPlanInfo;
    if (destinationChanged) {
        _hostKeyMayWait = true;
        offerHostKeyIfAway();
    }
    // An empty name keeps the current title.
    if (!_backupPlanInfo.name().isEmpty())
        _backupPlanHeaderView->setTitle(_backupPlanInfo.name());
    // The row keeps the first picture it was given (see setDeviceImage): looking it up again would only
    // read and scale the cached image on the main thread for nothing.
    if (!_deviceImageNormal.isNull())
        return;
    const QImage image = OQDestinationImagesProvider::sharedInstance()->imageForBackupPlan(_backupPlanInfo);
    // A null image is passed on unscaled; setDeviceImage then logs it and ignores it.
    setDeviceImage(
        image.isNull() ? image : image.scaled(pictureSide, pictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void OQBackupPlanViewController::setDeviceImage(const QImage& image)
{
    if (image.isNull()) {
        OQLogError(QStringLiteral("Trying to set a nil image for the device"));
        return;
    }
    // Only the first image is kept. The disconnected picture is built once from it, with the
    // exclamation badge in the bottom-right corner at the badge's own size.
    if (_deviceImageNormal.isNull())
        _deviceImageNormal = image;
    if (_deviceImageDisconnected.isNull()) {
        const QImage badge(
            OQBundle::mainBundle()->pathForResource(QStringLiteral("Exclamation"), QStringLiteral("tif")));
        _deviceImageDisconnected
            = OQImageBadge::putBadge(_deviceImageNormal, badge, OQImageBadge::BottomRight, badge.size());
    }
    // Until the first state arrives the row shows its destination as it is normally seen.
    if (_shownPicture == Picture::None)
        showPicture(Picture::Normal);
}

void OQBackupPlanViewController::showPicture(Picture picture)
{
    _shownPicture = picture;
    _destinationPicture->setPixmap(
        pixmapOf(picture == Picture::Normal ? _deviceImageNormal : _deviceImageDisconnected));
}

void OQBackupPlanViewController::updateBackupPlanProperties(const OQBackupPlanProperties& properties)
{
    // Kept for the change-files panel, which receives it as the destination's free space.
    _diskFreeSize = properties.deviceFreeSpace();
    // A run that ended while the destination stays away may have been refused for a changed host key.
    if (_backupState == OQBackupPlanProperties::BackupInProgress
        && properties.backupState() != OQBackupPlanProperties::BackupInProgress)
        _hostKeyMayWait = true;
    _backupState = properties.backupState();
    updateControlsForProperties(properties);
    _lastUpdate = properties.lastUpdateTime();
    // An invalid time leaves the previous text in place.
    if (_lastUpdate.isValid())
        _lastUpdateTime->setText(lastUpdateDateDesc(_lastUpdate, QDateTime::currentDateTime()));
    updateItemsLines(properties);
    _destinationDiskFree->setText(destinationDiskFreeDesc(properties.deviceFreeSpace()));
}

// A server refused for a changed host key stays away until the user approves its new key. The service
// is asked only when a key may have come to wait since it was asked last: the row saw the destination
// go (or first saw it away), a run ended, or the plan's destination changed.
void OQBackupPlanViewController::offerHostKeyIfAway()
{
    // Acts only while the disconnected picture is shown and a key may be waiting. The flag is
    // cleared before offering, so each cause leads to at most one offer.
    if (!_hostKeyMayWait || _shownPicture != Picture::Disconnected)
        return;
    _hostKeyMayWait = false;
    _hostKeyApproval->offer(_backupPlanInfo, panelWindow());
}

void OQBackupPlanViewController::updateItemsLines(const OQStoredAndPendingFiles& files)
{
    _itemsStored->setText(itemsStoredDesc(files.storedFilesCount(), files.storedFilesBytes()));
    _itemsPending->setText(itemsPendingDesc(files.pendingFilesCount(), files.pendingFilesBytes()));
}

void OQBackupPlanViewController::updateControlsForProperties(const OQBackupPlanProperties& properties)
{
    const bool connected = OQBackupPlanStateLine::isConnected(properties);
    // The shown picture doubles as the connection state, and _target hears only of changes.
    // Picture::None at the start differs from both pictures, so the first properties always notify
    // _target.
    if (connected && _shownPicture != Picture::Normal) {
        showPicture(Picture::Normal);
        _deviceIsConnected = true;
        _target->deviceConnectionStateChangedForBackupPlanViewController(this, true);
    } else if (!connected && _shownPicture != Picture::Disconnected) {
        showPicture(Picture::Disconnected);
        _deviceIsConnected = false;
        _target->deviceConnectionStateChangedForBackupPlanViewController(this, false);
        _hostKeyMayWait = true;
    }
    // Runs after the picture update, so a destination that has just gone away is offered in the
    // same pass.
    offerHostKeyIfAway();

    const OQBackupPlanStateLine::Result result
        = OQBackupPlanStateLine::forProperties(properties, backupPlanDeviceInfo());
    if (result.stateLine)
        _backupStatus->setText(*result.stateLine);
    // The arguments are, in order: time line, progress bar, transferring line, indicator spinning,
    // indicator hidden. For example, H gives (1,1,1,0,1): hide the three transfer controls, then
    // stop and hide the indicator.
    switch (result.controls) {
    case ControlSet::P:
        updateControls(-1, -1, -1, 0, -1);
        break;
    case ControlSet::S:
        updateControls(1, 1, 1, 1, 0);
        break;
    case ControlSet::H:
        updateControls(1, 1, 1, 0, 1);
        break;
    case ControlSet::T:
        updateControls(0, 0, 0, 0, 1);
        break;
    case ControlSet::None:
        break;
    }
}

// Each argument is 1, 0 or -1 (leave alone). The first three hide a transfer control when 1 and
// otherwise leave it; the indicator spins when 1 and stops when 0; it is shown when 0 and hidden when 1.
void OQBackupPlanViewController::updateControls(int timeSizeStatusHidden, int transferPBHidden, int transferringHidden,
    int scanIndicatorRunning, int scanIndicatorHidden)
{
    if (timeSizeStatusHidden == 1)
        _timeSizeStatus->hide();
    if (transferPBHidden == 1)
        _tranferProgressBar->hide();
    if (transferringHidden == 1)
        _transferring->hide();
    // _isScanAnimationStarted keeps start and stop calls paired, so repeated notices do not
    // restart the animation.
    if (scanIndicatorRunning == 1 && !_isScanAnimationStarted) {
        _scanProgressIndicator->startAnimation();
        _isScanAnimationStarted = true;
    } else if (scanIndicatorRunning == 0 && _isScanAnimationStarted) {
        _scanProgressIndicator->stopAnimation();
        _isScanAnimationStarted = false;
    }
    if (scanIndicatorHidden == 0)
        _scanProgressIndicator->show();
    else if (scanIndicatorHidden == 1)
        _scanProgressIndicator->hide();
}

void OQBackupPlanViewController::changeTextFieldColors(const QColor& color)
{
    // A field draws with the Text role inside the plan table (a Base surface) and with WindowText on its own.
    const std::initializer_list<QWidget*> fields = { _backupStatus, _lastUpdateTime, _itemsStored, _itemsPending,
        _destinationDiskFree, _timeSizeStatus, _transferring, _scanProgressIndicator };
    for (QWidget* field : fields) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        field->setPalette(palette);
    }
}

void OQBackupPlanViewController::backupPlanWillBeRemoved()
{
    // After this, no notice or timer tick can update the row, and a throttled notice still waiting
    // is dropped.
    _notificationsRegistration.reset();
    _lastUpdateRefreshTimer->stop();
    _propertiesTimer->stop();
    _pendingProperties.reset();
}

void OQBackupPlanViewController::menuNeedsUpdate(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        const int tag = OQTaggedMenu::tag(item);
        // Only the row's own entries are enabled; the other tags keep their state.
        if (std::find(std::begin(settingsMenuTagsOfARow), std::end(settingsMenuTagsOfARow), tag)
            != std::end(settingsMenuTagsOfARow))
            item->setEnabled(true);
    }
}

void OQBackupPlanViewController::backupPlanPropertiesChangedNotification(
    const QString& backupPlanId, const QVariantMap& newProperties)
{
    if (backupPlanId != this->backupPlanId())
        return;
    OQLogDebug(
        QStringLiteral("backupPlanPropertiesChangedNotification: received %1").arg(QDebug::toString(newProperties)));
    // A notice is shown at once unless the previous one was shown moments ago; then the latest of
    // those that follow is shown when the moment has passed. Laying out and drawing the row for
    // every notice of a burst would keep the main thread busy for nothing anyone could read.
    _pendingProperties = newProperties;
    // When the timer is idle, the notice is applied now and the throttle window starts. While it
    // runs, only the latest notice is kept for the next tick. For example, with three notices in
    // quick succession, the first shows at once, the second is replaced by the third, and the
    // third shows on the next tick.
    if (!_propertiesTimer->isActive()) {
        applyPendingProperties();
        _propertiesTimer->start();
    }
}

void OQBackupPlanViewController::applyPendingProperties()
{
    // A tick with nothing waiting ends the throttle window, so the next notice is shown at once
    // again.
    if (!_pendingProperties) {
        _propertiesTimer->stop();
        return;
    }
    const OQBackupPlanProperties properties(*_pendingProperties);
    // Cleared before applying, so the next tick finds nothing unless a new notice has arrived.
    _pendingProperties.reset();
    updateBackupPlanProperties(properties);
}

void OQBackupPlanViewController::fileTransferNotification(const QString& backupPlanId, const QVariantMap& transferInfo)
{
    if (backupPlanId != this->backupPlanId())
        return;
    OQLogDebug(QStringLiteral("fileTransferNotification: received"));
    const OQTransferInfo info(transferInfo);
    _transferring->setText(transferringDesc(info.filePath()));
    _transferring->show();

    // A negative speed switches the measure to file counts: done and total become transferred and
    // total files, and the rate becomes the speed's magnitude.
    double done = double(info.transferredBytes());
    double total = double(info.totalBytes());
    double rate = info.transferSpeedBps();
    if (rate < 0) {
        done = double(info.transferredFilesCount());
        total = double(info.transferFilesCount());
        rate = -rate;
    }
    // A notice without a total (or with more done than its total) says nothing of the progress; the
    // bar and the text stay within 0..100.
    const double percent = total > 0 ? std::clamp(done / total * 100, 0.0, 100.0) : 0.0;

    // When the bar was hidden, its range and value are reset before it is shown again. For
    // example, done 30 of total 120 then sets it to 25.
    if (_tranferProgressBar->isHidden()) {
        _tranferProgressBar->setRange(0, 100);
        _tranferProgressBar->setValue(0);
        _tranferProgressBar->show();
    }
    _tranferProgressBar->setValue(int(percent));

    // The time left is (total - done) / rate; for example, 600 of 1000 bytes at 100 bytes per
    // second leaves 4 seconds. A zero rate shows the computing text instead of dividing by zero.
    _timeSizeStatus->setText(rate != 0 ? timeSizeStatusDesc(unsigned(percent), (total - done) / rate)
                                       : tr("0% Completed (Computing time remaining)"));
    _timeSizeStatus->show();
    // The transfer info also carries the stored and pending counts, which refresh the count lines.
    updateItemsLines(info);
}

void OQBackupPlanViewController::scanNotification(const QVariantMap& scannedFiles)
{
    // Scan counts replace the state line only while a backup is in progress and the map holds this
    // plan's id.
    if (_backupState != OQBackupPlanProperties::BackupInProgress || !scannedFiles.contains(backupPlanId()))
        return;
    OQLogDebug(QStringLiteral("scanNotification: received"));
    _backupStatus->setText(OQBackupPlanStateLine::scanningStatusDesc(scannedFiles.value(backupPlanId()).toULongLong()));
}

void OQBackupPlanViewController::deviceFreeSpaceNotification(const QVariantMap& deviceFreeSpace)
{
    // The map is keyed by plan id; entries for other plans are ignored.
    if (!deviceFreeSpace.contains(backupPlanId()))
        return;
    _destinationDiskFree->setText(destinationDiskFreeDesc(deviceFreeSpace.value(backupPlanId()).toULongLong()));
}

void OQBackupPlanViewController::refreshLastUpdateTimer(const QDateTime& now)
{
    // The text is rebuilt only when the local date differs from the one last checked, since the
    // compact date text is relative to now.
    const qint64 today = now.toLocalTime().date().toJulianDay();
    if (today == _checkedDay)
        return;
    _checkedDay = today;
    if (_lastUpdate.isValid())
        _lastUpdateTime->setText(lastUpdateDateDesc(_lastUpdate, now));
}

std::unique_ptr<OQItemsSelectionController> OQBackupPlanViewController::itemsSelectionControllerForBackupPlan(
    const OQBackupPlanInfo& backupPlan)
{
    // The selection controller is chosen by destination class; any class other than the two photo
    // destinations gets the generic file selector.
    const QString classId = backupPlan.deviceInfo().value(OQDeviceClassId).toString();
    if (classId == OQDevicesFactory::FlickrDeviceClassId)
        return OQSelectItemsForFlickrController::selectItemsForFlickrController();
    if (classId == OQDevicesFactory::ShutterflyDeviceClassId)
        return OQSelectItemsForShutterflyController::selectItemsForShutterflyController();
    return OQSelectItemsToBackupController::selectItemsToBackupController();
}

QWidget* OQBackupPlanViewController::panelWindow() const
{
    // Returns null when the row is not in a visible window.
    QWidget* window = _view->window();
    return window->isVisible() ? window : nullptr;
}

void OQBackupPlanViewController::handleChangeFiles()
{
    // There is one panel of each kind: a second request brings the open one forward. The QPointer
    // turns null once the panel is deleted, which allows a new one.
    if (_changeFilesPanel) {
        _changeFilesPanel->showWindow();
        return;
    }
    _changeFilesPanel = OQChangeFilesController::changeFilesUsingInclusions(backupPlanInclusionFilters(),
        backupPlanExclusionFilters(), backupPlanDeviceInfo(), qint64(_diskFreeSize), panelWindow(), this,
        itemsSelectionControllerForBackupPlan(_backupPlanInfo));
}

void OQBackupPlanViewController::changeFilesWillCloseWithChanges(bool changed, const OQFilterList& newInclusions,
    const OQFilterList& newExclusions, const QVariantMap& newDeviceInfo)
{
    if (!changed)
        return;
    OQBackupPlanInfo changedPlan = _backupPlanInfo;
    // Tildes in the filters' paths are expanded before the plan is compared and sent.
    for (const OQFilterList* filters : { &newInclusions, &newExclusions }) {
        for (const OQFilterPtr& filter : *filters)
            filter->expandTildeInPath();
    }
    changedPlan.setInclusionFilters(newInclusions);
    changedPlan.setExclusionFilters(newExclusions);
    changedPlan.setDeviceInfo(deviceInfoToSend(newDeviceInfo));
    // Nothing is sent when the changed plan equals the current one, passwords aside.
    if (!changesBackupPlan(changedPlan))
        return;
    // A Flickr plan's albums and folders are its device's settings too.
    const bool sent = (classIdOf(backupPlanDeviceInfo()) != OQDevicesFactory::FlickrDeviceClassId
                          || modifyBackupPlan(changedPlan, true))
        && modifyBackupPlan(changedPlan, false);
    // A Flickr plan sends its settings first and then the plan; if the first call fails, the
    // second is not made. Other plans send only the plan. The row adopts the change only when
    // every call made has succeeded.
    if (sent)
        updateBackupPlanInfo(changedPlan);
}

void OQBackupPlanViewController::handleChangeSettings()
{
    if (_changeSettingsPanel) {
        _changeSettingsPanel->showWindow();
        return;
    }
    _changeSettingsPanel = OQChangeSettingsController::changeSettingsForBackupPlan(
        _backupPlanInfo, panelWindow(), this, [proxy = _daemonProxy] { return proxy->daemonProxy(); });
}

void OQBackupPlanViewController::changeSettingsWillCloseWithChanges(bool changed, const QVariantMap& newDeviceInfo)
{
    if (!changed)
        return;
    OQBackupPlanInfo changedPlan = _backupPlanInfo;
    changedPlan.setDeviceInfo(deviceInfoToSend(newDeviceInfo));
    // A settings change is sent only as a settings modification, and the row adopts it only if
    // that call succeeds.
    if (changesBackupPlan(changedPlan) && modifyBackupPlan(changedPlan, true))
        updateBackupPlanInfo(changedPlan);
}

QVariantMap OQBackupPlanViewController::deviceInfoToSend(const QVariantMap& newDeviceInfo) const
{
    QVariantMap deviceInfo = newDeviceInfo;
    // A password goes to the service when it is set or changed, never back again.
    if (deviceInfo.value(OQDeviceDestinationPassword) == backupPlanDeviceInfo().value(OQDeviceDestinationPassword))
        deviceInfo.remove(OQDeviceDestinationPassword);
    // A password equal to the current one is removed before sending, while a new or changed one
    // stays.
    return deviceInfo;
}

bool OQBackupPlanViewController::changesBackupPlan(const OQBackupPlanInfo& changedPlan) const
{
    OQBackupPlanInfo current = _backupPlanInfo;
    // The current plan passes through the same password filter, so an unchanged password never
    // counts as a difference.
    current.setDeviceInfo(deviceInfoToSend(current.deviceInfo()));
    return changedPlan.dictionary() != current.dictionary();
}

void OQBackupPlanViewController::handleShowLog()
{
    OQErrorLogPanelController::displayErrorLogPanelForBackupPlan(_backupPlanInfo);
}

// Reached from a panel's callback, where nothing else would catch: a service that went away or refused
// the change is logged here and the main window's connection handling does the rest.
bool OQBackupPlanViewController::modifyBackupPlan(const OQBackupPlanInfo& backupPlanInfo, bool changeSettings)
{
    // Callers adopt a change only when this returns true, as reported by oqServiceCall.
    return oqServiceCall([&] { _daemonProxy->daemonProxy()->modifyBackupPlan(backupPlanInfo, changeSettings); });
}

QString OQBackupPlanViewController::lastUpdateDateDesc(const QDateTime& date, const QDateTime& now)
{
    return OQConversionUtilities::convertDateToCompactedString(date, tr("Last update "), now);
}

QString OQBackupPlanViewController::itemsStoredDesc(quint64 count, quint64 bytes)
{
    return tr("%1 stored (%2)").arg(QString::number(count), OQConversionUtilities::dataSizeToString(double(bytes)));
}

QString OQBackupPlanViewController::itemsPendingDesc(quint64 count, quint64 bytes)
{
    // With no pending files, the line is empty.
    if (count == 0)
        return {};
    return tr("%1 left (%2)").arg(QString::number(count), OQConversionUtilities::dataSizeToString(double(bytes)));
}

QString OQBackupPlanViewController::destinationDiskFreeDesc(quint64 bytes)
{
    // Unknown free space gives an empty text rather than a size.
    if (bytes == OQBackupPlanProperties::UnknownFreeSpace)
        return {};
    return tr("%1 Free").arg(OQConversionUtilities::dataSizeToString(double(bytes)));
}

QString OQBackupPlanViewController::transferringDesc(const QString& path)
{
    return tr("Transferring \"%1\"").arg(path);
}

QString OQBackupPlanViewController::timeSizeStatusDesc(unsigned percent, double seconds)
{
    return tr("%1% Completed (%2 remaining)")
        .arg(QString::number(percent), OQConversionUtilities::timeToString(seconds));
}
