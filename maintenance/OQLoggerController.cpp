/*
 * Maps log levels to localized names and back through one table. The client's level is read and
 * set on its own logger directly; the service's goes through oqServiceCall on the daemon proxy.
 * Either log file opens in the user's default application, or an alert says it could not.
 */
#include "maintenance/OQLoggerController.h"

#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "platform/OQAlert.h"
#include "platform/OQWorkspace.h"
#include "service/OQDaemonProxy.h"

#include <QFileInfo>
#include <array>

namespace {

// One row of the level table: the logger's level and its untranslated name, marked for translation
// in the OQLoggerController context so that tr() finds it.
struct LevelName {
    int level;
    const char* name;
};

// In the order names are compared: the first match wins.
constexpr std::array<LevelName, 5> levelsByName {
    { { OQLogger::Fatal, QT_TRANSLATE_NOOP("OQLoggerController", "Fatal") },
        { OQLogger::Error, QT_TRANSLATE_NOOP("OQLoggerController", "Error") },
        { OQLogger::Warning, QT_TRANSLATE_NOOP("OQLoggerController", "Warning") },
        { OQLogger::Info, QT_TRANSLATE_NOOP("OQLoggerController", "Info") },
        { OQLogger::Debug, QT_TRANSLATE_NOOP("OQLoggerController", "Debug") } }
};

}

OQLoggerController::OQLoggerController(OQDaemonProxy* daemonProxy, QObject* parent)
    : QObject(parent)
    , _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
{
}

int OQLoggerController::stringToLevel(const QString& name)
{
    for (const LevelName& entry : levelsByName) {
        // Compared with translated names, so a name in a language other than the current one
        // matches nothing and gives Error.
        if (name == tr(entry.name))
            return entry.level;
    }
    return OQLogger::Error;
}

QString OQLoggerController::levelToString(int level)
{
    for (const LevelName& entry : levelsByName) {
        if (entry.level == level)
            return tr(entry.name);
    }
    // A level missing from the table shows as Error.
    return tr("Error");
}

QStringList OQLoggerController::levelNames()
{
    QStringList names;
    // Walks the table backwards, so the list runs Debug, Info, Warning, Error, Fatal.
    for (auto entry = levelsByName.rbegin(); entry != levelsByName.rend(); ++entry)
        names.append(tr(entry->name));
    return names;
}

QString OQLoggerController::ostrelQuorvaneLogLevel() const
{
    return levelToString(OQLoggerCfg::getLogger()->getLevel());
}

void OQLoggerController::setOstrelQuorvaneLogLevel(const QString& name)
{
    OQLoggerCfg::getLogger()->setLevel(stringToLevel(name));
}

QString OQLoggerController::ostreldLogLevel() const
{
    const std::optional<int> level = oqServiceCall([&] { return _daemonProxy->daemonProxy()->logLevel(); },
        QStringLiteral("Exception caught while getting Ostreld log level."));
    // When the service cannot be asked, the level shown is Error.
    return levelToString(level.value_or(OQLogger::Error));
}

void OQLoggerController::setOstreldLogLevel(const QString& name)
{
    oqServiceCall([&] { _daemonProxy->daemonProxy()->setLogLevel(stringToLevel(name)); },
        QStringLiteral("Exception caught while setting Ostreld log level."));
}

void OQLoggerController::viewOstrelQuorvaneLog() const
{
    viewLog(OQLoggerCfg::getLogger()->logFilePath());
}

void OQLoggerController::viewOstreldLog() const
{
    // When the service gives no path, the empty string makes viewLog show its alert.
    viewLog(oqServiceCall([&] { return _daemonProxy->daemonProxy()->logFilePath(); }).value_or(QString()));
}

void OQLoggerController::viewLog(const QString& path)
{
    // A log the user may not read (the system-wide service's) is as good as absent to them.
    const QFileInfo file(path);
    // The alert also shows when the workspace fails to open a file that exists and is readable.
    if (!path.isEmpty() && file.isFile() && file.isReadable() && OQWorkspace::sharedWorkspace()->openFile(path))
        return;
    OQAlert(tr("The log file could not be found."), tr("No information is logged."), { tr("OK") }).runModal();
}
