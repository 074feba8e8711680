#pragma once

#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "platform/OQWindowController.h"

#include <functional>

class OQDaemonProxy;
class OQLoggerController;
class OQServiceAuthorization;
class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;

// The preferences window: starting and stopping the background service (behind a polkit lock when the
// service is installed system-wide), the service's per-user automatic deletion, hiding the status icon of
// the companion tray program, the service's log level and log, and an update check. One at a time; it
// lives while its window is open. Main thread.
class OQPreferencesPanelController final : public OQWindowController, public OQDaemonNotificationsTarget {
    Q_OBJECT

public:
    // Starts (true) or stops the service; 0 on success. OQServiceControl::startOstreld unless a test says.
    using ServiceControl = std::function<int(bool start)>;

    static inline const QString clientHideStatusItemChangedNotification
        = QStringLiteral("clientHideStatusItemChangedNotification");
    static inline const QString hideQuorvaneStatusItemKey = QStringLiteral("OQHideQuorvaneStatusItem");
    // The object of this program's own posts of the notice.
    static inline const QString ostrelQuorvaneObject = QStringLiteral("OstrelQuorvane");

    // The one preferences window, made on first use and shown.
    static OQPreferencesPanelController* preferencesPanelController(
        OQDaemonProxy* daemonProxy = nullptr, ServiceControl serviceControl = {});
    ~OQPreferencesPanelController() override;

    void onStartStopOstreld();
    void onAutoDelete();
    void onHideQuorvaneStatusItem();
    void onUpdateCheckNow();

    void initializationDoneNotification() override;
    void globalSettingsUpdatedNotification(const QVariantMap& globalSettings) override;

protected:
    void windowWillClose() override;

private:
    OQPreferencesPanelController(OQDaemonProxy* daemonProxy, ServiceControl serviceControl);

    QWidget* makeServiceGroup();
    QWidget* makeBackupsGroup();
    void connectedToOstreld();
    void ostreldDidDie();
    void hideQuorvaneStatusItemChanged(const QString& object);
    void authorizationChanged(bool authorized);
    bool isServiceRunning() const;

    OQDaemonProxy* _daemonProxy;
    ServiceControl _serviceControl;
    OQLoggerController* _loggerController;
    OQServiceAuthorization* _authorization;
    QComboBox* _ostreldLogLevelButton;
    QPushButton* _ostreldViewLogButton;
    QToolButton* _authorizationView;
    QPushButton* _startStopOstreldButton;
    QCheckBox* _autoDeleteSwitch;
    QCheckBox* _hideQuorvaneSwitch;
    OQDaemonNotificationsRegistration _registration;
};
