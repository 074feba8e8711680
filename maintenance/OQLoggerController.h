#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class OQDaemonProxy;

// Log levels by name, for the client's own logger and for the service's, and the way to either log file.
// Names are the localized level names; an unknown name reads as Error. Holds no state of its own: the
// levels live in the loggers. Main thread.
class OQLoggerController final : public QObject {
    Q_OBJECT

public:
    // The shared service proxy unless told otherwise.
    explicit OQLoggerController(OQDaemonProxy* daemonProxy = nullptr, QObject* parent = nullptr);

    static int stringToLevel(const QString& name);
    static QString levelToString(int level);
    // The five names, from Debug to Fatal, as a level pop-up lists them.
    static QStringList levelNames();

    QString ostrelQuorvaneLogLevel() const;
    void setOstrelQuorvaneLogLevel(const QString& name);
    // Error when the service cannot be asked.
    QString ostreldLogLevel() const;
    void setOstreldLogLevel(const QString& name);

    void viewOstrelQuorvaneLog() const;
    void viewOstreldLog() const;

private:
    static void viewLog(const QString& path);

    OQDaemonProxy* _daemonProxy;
};
