/*
 * Builds the preferences window from two groups and keeps their controls in step with the service.
 * The connected and died notices toggle the log level menu and the start/stop label. The
 * initialization and global settings notices fill the auto-delete box, and a distributed notice
 * keeps the hide-icon box in step with other programs. The log level menu's enabled state doubles
 * as the record of whether the service runs, and onStartStopOstreld reads it to choose between
 * start and stop. For a system-bus service, the start/stop button stays disabled until
 * authorization is granted.
 */
#include "views/OQPreferencesPanelController.h"

#include "helper/OQHelperStatus.h"
#include "kit/core/OQGlobalSettingsInfo.h"
#include "kit/core/OQServiceBus.h"
#include "kit/link/OQServiceCall.h"
#include "maintenance/OQLoggerController.h"
#include "maintenance/OQUpdateManager.h"
#include "platform/OQAlert.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "service/OQDaemonProxy.h"
#include "service/OQServiceAuthorization.h"
#include "service/OQServiceControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <unistd.h>

namespace {
// The one open controller; QPointer clears itself when that controller is deleted.
QPointer<OQPreferencesPanelController> sharedPreferences;

// The context passed to oqServiceCall for both the query and the update of the global settings.
const QString globalSettingsContext = QStringLiteral("Exception caught while getting the global settings.");
}

OQPreferencesPanelController* OQPreferencesPanelController::preferencesPanelController(
    OQDaemonProxy* daemonProxy, ServiceControl serviceControl)
{
    // This lambda is the only place a controller is made, and it shows the new window at once.
    return oqSinglePanel(sharedPreferences, [&] {
        auto* panel = new OQPreferencesPanelController(daemonProxy, std::move(serviceControl));
        panel->showWindow();
        return panel;
    });
}

// Null arguments fall back to the shared proxy and to OQServiceControl::startOstreld. All widgets
// exist before the group builders place them, because the member initializers run first.
OQPreferencesPanelController::OQPreferencesPanelController(OQDaemonProxy* daemonProxy, ServiceControl serviceControl)
    : _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
    , _serviceControl(serviceControl ? std::move(serviceControl) : ServiceControl(&OQServiceControl::startOstreld))
    , _loggerController(new OQLoggerController(_daemonProxy, this))
    , _authorization(new OQServiceAuthorization(this))
    , _ostreldLogLevelButton(new QComboBox)
    , _ostreldViewLogButton(new QPushButton(tr("View Log")))
    , _authorizationView(new QToolButton)
    , _startStopOstreldButton(new QPushButton)
    , _autoDeleteSwitch(new QCheckBox(tr("Delete from the backup the files I delete from my computer")))
    , _hideQuorvaneSwitch(new QCheckBox(tr("Hide the Ostrel Quorvane icon in the panel")))
    , _registration(this)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("preferencesPanel"));
    panel->setWindowTitle(tr("Preferences"));
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(makeServiceGroup());
    layout->addWidget(makeBackupsGroup());
    layout->addStretch();
    panel->setMinimumWidth(460);

    // With no connection, with initialization not yet done, or with a failed query, auto-delete
    // stays disabled until initializationDoneNotification enables it.
    const bool connected = _daemonProxy->isConnected();
    if (connected && oqServiceCall([&] { return _daemonProxy->daemonProxy()->isInitializationDone(); }).value_or(false))
        initializationDoneNotification();
    else
        _autoDeleteSwitch->setEnabled(false);
    // isServiceRunning reads this enabled state later, so it must change together with the
    // start/stop label.
    _ostreldLogLevelButton->setEnabled(connected);
    if (connected)
        _ostreldLogLevelButton->setCurrentText(_loggerController->ostreldLogLevel());

    // The observers are keyed by this object, which lets the destructor remove all of them in one
    // call.
    OQNotificationCenter* local = OQNotificationCenter::defaultCenter();
    local->addObserver(
        this, OQDaemonProxy::ConnectedToOstreld, nullptr, [this](const OQNotification&) { connectedToOstreld(); });
    local->addObserver(this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) { ostreldDidDie(); });

    _startStopOstreldButton->setText(connected ? tr("Stop Background Service") : tr("Restart Background Service"));
    OQDistributedNotificationCenter::defaultCenter()->addObserver(this, clientHideStatusItemChangedNotification,
        [this](const QString&, const QString& object, const QVariantMap&) { hideQuorvaneStatusItemChanged(object); });
    // An empty object never matches this program's own, so the box is loaded from the stored
    // default at start.
    hideQuorvaneStatusItemChanged(QString());
}

OQPreferencesPanelController::~OQPreferencesPanelController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    OQDistributedNotificationCenter::defaultCenter()->removeObserver(this);
    // A lock opened in this window does not outlast the controller.
    _authorization->deauthorize();
}

QWidget* OQPreferencesPanelController::makeServiceGroup()
{
    auto* group = new QGroupBox(tr("Ostrel Background Service"));
    // Only the system-wide service needs an administrator; the user's own is theirs to start and stop.
    const bool locked = OQServiceBus::isSystemBus();
    _authorizationView->setObjectName(QStringLiteral("authorizationView"));
    _authorizationView->setAutoRaise(true);
    _authorizationView->setIconSize(QSize(24, 24));
    _authorizationView->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _authorizationView->setVisible(locked);
    connect(_authorizationView, &QToolButton::clicked, this,
        [this] { _authorization->isAuthorized() ? _authorization->deauthorize() : _authorization->authorize(); });
    connect(_authorization, &OQServiceAuthorization::authorizedChanged, this,
        &OQPreferencesPanelController::authorizationChanged);
    // A per-user service is treated as unlocked, so its start/stop button is enabled from the
    // outset; a system service starts locked.
    authorizationChanged(!locked);

    _startStopOstreldButton->setObjectName(QStringLiteral("startStopOstreldButton"));
    connect(_startStopOstreldButton, &QPushButton::clicked, this, &OQPreferencesPanelController::onStartStopOstreld);
    _ostreldLogLevelButton->setObjectName(QStringLiteral("ostreldLogLevelButton"));
    _ostreldLogLevelButton->addItems(OQLoggerController::levelNames());
    // activated fires only on a user's choice, so setCurrentText in connectedToOstreld does not
    // send the level back to the service.
    connect(_ostreldLogLevelButton, &QComboBox::activated, this,
        [this] { _loggerController->setOstreldLogLevel(_ostreldLogLevelButton->currentText()); });
    _ostreldViewLogButton->setObjectName(QStringLiteral("ostreldViewLogButton"));
    connect(_ostreldViewLogButton, &QPushButton::clicked, _loggerController, &OQLoggerController::viewOstreldLog);

    auto* startStop = new QHBoxLayout;
    startStop->addWidget(_startStopOstreldButton);
    startStop->addStretch();
    auto* logs = new QHBoxLayout;
    logs->addWidget(_ostreldLogLevelButton);
    logs->addWidget(_ostreldViewLogButton);
    logs->addStretch();
    auto* form = new QFormLayout;
    form->addRow(startStop);
    form->addRow(tr("Log level:"), logs);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(_authorizationView);
    layout->addLayout(form);
    return group;
}

QWidget* OQPreferencesPanelController::makeBackupsGroup()
{
    auto* group = new QGroupBox(tr("General"));
    _autoDeleteSwitch->setObjectName(QStringLiteral("autoDeleteSwitch"));
    // Unlike toggled, clicked is not emitted by setChecked, so loading the settings from the
    // service does not write them back.
    connect(_autoDeleteSwitch, &QCheckBox::clicked, this, &OQPreferencesPanelController::onAutoDelete);
    _hideQuorvaneSwitch->setObjectName(QStringLiteral("hideQuorvaneSwitch"));
    // For the same reason, loading the stored default into this box posts no notice.
    connect(_hideQuorvaneSwitch, &QCheckBox::clicked, this, &OQPreferencesPanelController::onHideQuorvaneStatusItem);
    auto* checkNow = new QPushButton(tr("Check Now"));
    checkNow->setObjectName(QStringLiteral("updateCheckNowButton"));
    connect(checkNow, &QPushButton::clicked, this, &OQPreferencesPanelController::onUpdateCheckNow);

    auto* updates = new QHBoxLayout;
    updates->addWidget(new QLabel(tr("Updates:")));
    updates->addWidget(checkNow);
    updates->addStretch();
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(_autoDeleteSwitch);
    layout->addWidget(_hideQuorvaneSwitch);
    layout->addLayout(updates);
    return group;
}

bool OQPreferencesPanelController::isServiceRunning() const
{
    // The log level is offered exactly while the service is connected.
    return _ostreldLogLevelButton->isEnabled();
}

void OQPreferencesPanelController::onStartStopOstreld()
{
    // Also stops direct calls while the system service's lock is closed.
    if (!_startStopOstreldButton->isEnabled())
        return;
    const bool start = !isServiceRunning();
    // For example, with the log level menu disabled, start is true and the control starts the
    // service; any status other than 0 or userCanceled brings up the alert.
    const int status = _serviceControl(start);
    // A dismissed password request started nothing and is not a failure to show.
    if (status == 0 || status == OQHelperStatus::userCanceled)
        return;
    const QString verb = start ? tr("start") : tr("stop");
    // runModal blocks until OK is pressed. The button label is not changed here: it waits for the
    // connected or died notice.
    OQAlert(tr("Unable to %1 Ostrel Background Service").arg(verb),
        QStringLiteral("Ostrel Quorvane is unable to %1 Ostrel Background Service. Please contact Ostrel Support.")
            .arg(verb),
        { tr("OK") })
        .runModal();
}

void OQPreferencesPanelController::onAutoDelete()
{
    const bool autodelete = _autoDeleteSwitch->isChecked();
    // The current settings are read first, so that only the autodelete flag changes. The whole
    // read, change and write runs in one call under globalSettingsContext.
    oqServiceCall(
        [&] {
            OQDaemonCommands* commands = _daemonProxy->daemonProxy();
            // The settings are per user: the query uses the process's real uid.
            OQGlobalSettingsInfo settings = commands->queryGlobalSettings(int(::getuid()));
            settings.setAutodelete(autodelete);
            commands->updateGlobalSettings(settings);
        },
        globalSettingsContext);
}

void OQPreferencesPanelController::onHideQuorvaneStatusItem()
{
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    // Written to the global domain and synchronized before the notice, so that a program reacting
    // to the notice reads the new value.
    defaults->setObjectInGlobalDomain(_hideQuorvaneSwitch->isChecked(), hideQuorvaneStatusItemKey);
    defaults->synchronize();
    // Posting with ostrelQuorvaneObject lets hideQuorvaneStatusItemChanged ignore this program's
    // own notice.
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(
        clientHideStatusItemChangedNotification, ostrelQuorvaneObject);
}

void OQPreferencesPanelController::onUpdateCheckNow()
{
    OQUpdateManager::defaultManager()->checkForUpdate(true, true);
}

void OQPreferencesPanelController::initializationDoneNotification()
{
    _autoDeleteSwitch->setEnabled(true);
    // If the query fails, the box stays enabled and keeps its previous check state.
    if (const auto settings = oqServiceCall(
            [&] { return _daemonProxy->daemonProxy()->queryGlobalSettings(int(::getuid())); }, globalSettingsContext))
        _autoDeleteSwitch->setChecked(settings->autodelete());
}

void OQPreferencesPanelController::globalSettingsUpdatedNotification(const QVariantMap& globalSettings)
{
    const OQGlobalSettingsInfo settings(globalSettings);
    // Settings notices for other users' uids are ignored.
    if (settings.uid() == ::getuid())
        _autoDeleteSwitch->setChecked(settings.autodelete());
}

void OQPreferencesPanelController::connectedToOstreld()
{
    _ostreldLogLevelButton->setEnabled(true);
    _ostreldLogLevelButton->setCurrentText(_loggerController->ostreldLogLevel());
    _startStopOstreldButton->setText(tr("Stop Background Service"));
}

void OQPreferencesPanelController::ostreldDidDie()
{
    // Disabling the log level menu marks the service as stopped for isServiceRunning.
    _autoDeleteSwitch->setEnabled(false);
    _ostreldLogLevelButton->setEnabled(false);
    _startStopOstreldButton->setText(tr("Restart Background Service"));
}

void OQPreferencesPanelController::hideQuorvaneStatusItemChanged(const QString& object)
{
    // This is the echo of onHideQuorvaneStatusItem's own post, and the box already holds that
    // value.
    if (object == ostrelQuorvaneObject)
        return;
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    // Synchronizing first means that a value written by another process is read, not a stale
    // cached one.
    defaults->synchronize();
    _hideQuorvaneSwitch->setChecked(defaults->globalObjectForKey(hideQuorvaneStatusItemKey).toBool());
}

void OQPreferencesPanelController::authorizationChanged(bool authorized)
{
    // Without authorization the start/stop button is disabled, and onStartStopOstreld also returns
    // early while it is.
    _startStopOstreldButton->setEnabled(authorized);
    _authorizationView->setIcon(
        QIcon::fromTheme(authorized ? QStringLiteral("changes-allow") : QStringLiteral("changes-prevent")));
    _authorizationView->setText(
        authorized ? tr("Click the lock to prevent further changes.") : tr("Click the lock to make changes."));
}

void OQPreferencesPanelController::windowWillClose()
{
    // The daemon notifications registration is reset as soon as the window closes, not at
    // destruction.
    _registration.reset();
}
