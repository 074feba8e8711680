#include "kit/core/OQDaemonNotificationsDispatcher.h"
#include "kit/core/OQKitStrings.h"
#include "ostreld/ctl/OQControlCommands.h"
#include "platform/OQException.h"
#include "service/OQDBusDaemonCommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTextStream>

#include <cstdio>

namespace {

bool serviceIsAbsent(const OQException& exception)
{
    return exception.name() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || exception.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrelctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drives the Ostrel background service.\n\n"
                                                    "Commands:\n"
                                                    "  status                 whether the service runs and is initialized\n"
                                                    "  list                   the plans: id, name, destination folder\n"
                                                    "  add SOURCE...          a plan of the source folders (--name, --destination)\n"
                                                    "  remove ID              removes a plan\n"
                                                    "  pause, resume          pauses or resumes the backups"));
    parser.addHelpOption();
    const QCommandLineOption system(QStringLiteral("system"), QStringLiteral("Talk to the system-wide service."));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Name of the new plan."), QStringLiteral("name"));
    const QCommandLineOption destination(QStringLiteral("destination"), QStringLiteral("Destination folder of the new plan."), QStringLiteral("folder"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Milliseconds to wait for each answer (default 10000)."),
                                     QStringLiteral("ms"), QString::number(OQDBusDaemonCommands::defaultTimeout));
    parser.addOptions({system, name, destination, timeout});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("status, list, add, remove, pause or resume"));
    parser.process(application);

    const QStringList arguments = parser.positionalArguments();
    bool timeoutIsNumber = false;
    const int answerTimeout = parser.value(timeout).toInt(&timeoutIsNumber);
    if (arguments.isEmpty() || !timeoutIsNumber || answerTimeout <= 0) {
        err << parser.helpText();
        return OQControlCommands::UsageError;
    }

    const QDBusConnection bus = parser.isSet(system) ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "ostrelctl: no connection to the bus: " << bus.lastError().message() << '\n';
        return OQControlCommands::Failure;
    }
    OQDBusDaemonCommands daemon(bus, OQKitStrings::daemonDO(), answerTimeout);
    OQDaemonNotificationsDispatcher dispatcher(bus, OQKitStrings::daemonDO());
    OQControlCommands commands(daemon, dispatcher, out, err, answerTimeout);

    const QString command = arguments.constFirst();
    const QStringList rest = arguments.mid(1);
    try {
        if (command == QLatin1String("status") && rest.isEmpty())
            return commands.status();
        if (command == QLatin1String("list") && rest.isEmpty())
            return commands.list();
        if (command == QLatin1String("add"))
            return commands.add(parser.value(name), parser.value(destination), rest);
        if (command == QLatin1String("remove") && rest.size() == 1)
            return commands.remove(rest.constFirst());
        if (command == QLatin1String("pause") && rest.isEmpty())
            return commands.pause();
        if (command == QLatin1String("resume") && rest.isEmpty())
            return commands.resume();
    } catch (const OQException& exception) {
        if (serviceIsAbsent(exception)) {
            err << "ostrelctl: the Ostrel background service is not running\n";
            return OQControlCommands::NotRunning;
        }
        err << "ostrelctl: " << exception.name() << ": " << exception.reason() << '\n';
        return OQControlCommands::Failure;
    }
    err << "ostrelctl: unknown command or wrong arguments: " << arguments.join(QLatin1Char(' ')) << '\n';
    return OQControlCommands::UsageError;
}
