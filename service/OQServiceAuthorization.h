#pragma once

#include <QObject>

// The lock of the preferences: asks polkit whether this process may start and stop the system-wide
// service, letting the desktop's authentication agent ask for an administrator's password. The answer
// is kept by polkit for a few minutes (auth_admin_keep), so the pkexec run that follows asks nothing
// more. Without polkit the lock stays closed. Main thread; the question is asynchronous.
class OQServiceAuthorization final : public QObject {
    Q_OBJECT

public:
    static inline const QString actionId = QStringLiteral("org.ostrel.quorvane.service-control");

    explicit OQServiceAuthorization(QObject* parent = nullptr);

    bool isAuthorized() const { return _authorized; }
    // Asks polkit; authorizedChanged follows when the answer changes the state.
    void authorize();
    void deauthorize();

signals:
    void authorizedChanged(bool authorized);

private:
    void setAuthorized(bool authorized);

    bool _authorized = false;
};
