/*
 * Keeps a system-tray icon and its menu in step with the backup plans the service reports. Plan
 * properties are cached per plan id in _plans. The service's notices reach this class through its
 * target overrides, while the local connect and die notices refill or empty the cache. Every
 * change ends in update(), which folds the cache into one State and sets the icon, the tooltip and
 * the menu's disabled first entry. The icon's visibility follows a global user default, reread
 * whenever the preferences post their distributed notice.
 */
#include "tray/OQStatusItemController.h"

#include "kit/link/OQServiceCall.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "service/OQDaemonProxy.h"
#include "views/OQPreferencesPanelController.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>

// _menu has no QObject parent, which is why the destructor deletes it; the tray icon is a child of
// this object and goes with it.
OQStatusItemController::OQStatusItemController(OQDaemonProxy* daemonProxy, QObject* parent)
    : QObject(parent)
    , _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
    , _menu(new QMenu)
    , _trayIcon(new QSystemTrayIcon(this))
    , _registration(this)
{
    _menu->setObjectName(QStringLiteral("statusItemMenu"));
    // The first entry only displays the state text that update() writes into it. It is disabled so
    // that it cannot be chosen.
    _stateAction = _menu->addAction(QString());
    _stateAction->setEnabled(false);
    _menu->addSeparator();
    _menu->addAction(tr("Open Ostrel Quorvane"), this, &OQStatusItemController::openClient);
    _menu->addAction(tr("Quit"), qApp, &QCoreApplication::quit);
    _trayIcon->setContextMenu(_menu);
    // Single and double clicks open the client; a context click shows the menu instead.
    connect(_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            openClient();
    });

    // A reconnect rebuilds the cache from scratch. A dead service empties it, and update() then
    // reports unavailable because isConnected is false.
    OQNotificationCenter* local = OQNotificationCenter::defaultCenter();
    local->addObserver(
        this, OQDaemonProxy::ConnectedToOstreld, nullptr, [this](const OQNotification&) { reloadPlans(); });
    local->addObserver(this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) { forgetPlans(); });
    OQDistributedNotificationCenter::defaultCenter()->addObserver(this,
        OQPreferencesPanelController::clientHideStatusItemChangedNotification,
        [this](const QString&, const QString&, const QVariantMap&) { hideStatusItemChanged(); });
    // The proxy may have connected before this object existed, in which case the connect notice
    // has already passed.
    if (_daemonProxy->isConnected())
        reloadPlans();
    update();
    // Applies the current hide setting at once instead of waiting for the first change notice.
    hideStatusItemChanged();
}

OQStatusItemController::~OQStatusItemController()
{
    // Observers are removed first, so that no callback reaches an object being destroyed.
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    OQDistributedNotificationCenter::defaultCenter()->removeObserver(this);
    delete _menu;
}

// Returns error at the first plan with any error bit, without looking further. Otherwise it
// returns backingUp if any plan is backing up or is not scan-idle, and idle for an empty list. For
// example, plans [scanning, erroring] give error, and [idle, scanning] give backingUp.
OQStatusItemController::State OQStatusItemController::summarize(const QList<OQBackupPlanProperties>& plans)
{
    State state = State::idle;
    for (const OQBackupPlanProperties& plan : plans) {
        if (plan.backupPlanErrors() != 0)
            return State::error;
        if (plan.backupState() == OQBackupPlanProperties::BackupInProgress
            || plan.scanState() != OQBackupPlanProperties::ScanIdle)
            state = State::backingUp;
    }
    return state;
}

QString OQStatusItemController::stateText() const
{
    switch (_state) {
    case State::unavailable:
        return tr("Ostrel Background Service is not running");
    case State::idle:
        return tr("Backups are up to date");
    case State::backingUp:
        return tr("Backing up...");
    case State::error:
        return tr("A backup plan needs your attention");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

bool OQStatusItemController::isIconShown() const
{
    return _trayIcon->isVisible();
}

void OQStatusItemController::backupPlanPropertiesChangedNotification(
    const QString& backupPlanId, const QVariantMap& newProperties)
{
    // insert replaces any cached entry, so the notice's properties become the plan's whole state;
    // an unknown id adds a plan.
    _plans.insert(backupPlanId, OQBackupPlanProperties(newProperties));
    update();
}

void OQStatusItemController::addBackupPlanNotification(const QString&, bool succeeded)
{
    // A newly added plan makes the whole list reload, rather than fetching that one plan.
    if (succeeded)
        reloadPlans();
}

void OQStatusItemController::removeBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    // Only removing an id that was cached leads to a redraw.
    if (succeeded && _plans.remove(backupPlanId) > 0)
        update();
}

void OQStatusItemController::reloadPlans()
{
    // Cleared before the call, so a failing call leaves an empty cache rather than stale plans.
    _plans.clear();
    OQDaemonCommands* commands = _daemonProxy->daemonProxy();
    // A plan whose properties lookup returns nothing is left out of the cache.
    oqServiceCall([&] {
        for (const OQBackupPlanInfo& plan : commands->registeredBackupPlans()) {
            if (const std::optional<OQBackupPlanProperties> properties = commands->backupPlanPropertiesForId(plan.id()))
                _plans.insert(plan.id(), *properties);
        }
    });
    update();
}

void OQStatusItemController::forgetPlans()
{
    _plans.clear();
    update();
}

void OQStatusItemController::update()
{
    // While the service is disconnected, the state is unavailable whatever the cache holds.
    _state = _daemonProxy->isConnected() ? summarize(_plans.values()) : State::unavailable;
    const QString iconName = _state == State::error ? QStringLiteral("dialog-warning")
        : _state == State::backingUp                ? QStringLiteral("emblem-synchronizing")
        : _state == State::idle                     ? QStringLiteral("drive-harddisk")
                                                    : QStringLiteral("drive-harddisk-symbolic");
    // Uses the theme icon of that name, with the application's window icon as the fallback when
    // the theme lacks it.
    _trayIcon->setIcon(QIcon::fromTheme(iconName, QApplication::windowIcon()));
    _trayIcon->setToolTip(tr("Ostrel Quorvane: %1").arg(stateText()));
    _stateAction->setText(stateText());
}

void OQStatusItemController::hideStatusItemChanged()
{
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    // Synchronises first, so that a value written elsewhere after these defaults were loaded is
    // seen.
    defaults->synchronize();
    _trayIcon->setVisible(
        !defaults->globalObjectForKey(OQPreferencesPanelController::hideQuorvaneStatusItemKey).toBool());
}

// Looks for the client next to the tray program's own executable and starts it detached, with no
// arguments.
void OQStatusItemController::openClient()
{
    // The client brings its running window to the front when it is started a second time.
    QProcess::startDetached(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ostrelquorvane")), {});
}
