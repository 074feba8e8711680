#pragma once

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"

#include <QMap>
#include <QObject>
#include <QString>

class OQDaemonProxy;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The companion tray program's icon: whether the user's plans are backing up, idle or in error, a menu
// that says so and opens the client, and no icon at all while the user default "OQHideQuorvaneStatusItem"
// (global domain) is set, following the preferences' notice when it changes. Main thread.
class OQStatusItemController final : public QObject, public OQDaemonNotificationsTarget {
    Q_OBJECT

public:
    enum class State { unavailable, idle, backingUp, error };

    // The shared service proxy unless told otherwise.
    explicit OQStatusItemController(OQDaemonProxy* daemonProxy = nullptr, QObject* parent = nullptr);
    ~OQStatusItemController() override;

    // What the plans' live states add up to: an error in any plan first, then any plan at work.
    static State summarize(const QList<OQBackupPlanProperties>& plans);

    State state() const { return _state; }
    QString stateText() const;
    bool isIconShown() const;
    QMenu* menu() const { return _menu; }

    void backupPlanPropertiesChangedNotification(
        const QString& backupPlanId, const QVariantMap& newProperties) override;
    void addBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;
    void removeBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;

private:
    void reloadPlans();
    void forgetPlans();
    void update();
    void hideStatusItemChanged();
    void openClient();

    OQDaemonProxy* _daemonProxy;
    QMap<QString, OQBackupPlanProperties> _plans;
    State _state = State::unavailable;
    QMenu* _menu;
    QAction* _stateAction;
    QSystemTrayIcon* _trayIcon;
    OQDaemonNotificationsRegistration _registration;
};
