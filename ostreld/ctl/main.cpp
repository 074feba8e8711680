/*
 * Parses the ostrelctl command line, connects to the session or the system bus, and hands the
 * chosen command to OQControlCommands, whose return value becomes the process exit code. The
 * timeout and an optional snapshot date are checked before any command runs. The daemon proxy and
 * the notifications dispatcher are built on the same bus and the same daemon object name, and both
 * go into the commands object. Any OQException a command raises becomes an exit code, with a code
 * of its own when the service has no owner on the bus.
 */
#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDBusDaemonCommands.h"
#include "kit/link/OQDaemonNotificationsDispatcher.h"
#include "ostreld/ctl/OQControlCommands.h"
#include "platform/OQException.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTextStream>
#include <cstdio>
#include <optional>

namespace {

// Matches the two D-Bus error names that mean no process owns the service's name, so main can
// report that the service is not running instead of a generic failure.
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
    parser.setApplicationDescription(
        QStringLiteral("Drives the Ostrel background service.\n\n"
                       "Commands:\n"
                       "  status                 whether the service runs and is initialized\n"
                       "  list                   the plans: id, name, destination folder\n"
                       "  add SOURCE...          a plan of the source folders (--name, --destination)\n"
                       "  remove ID              removes a plan\n"
                       "  pause, resume          pauses or resumes the backups\n"
                       "  backup-now ID          runs the plan now and waits for the run (fails when a file\n"
                       "                         could not be stored)\n"
                       "  verify ID              checks the plan's stored objects, then runs it\n"
                       "  snapshots ID           dates of the plan's snapshots\n"
                       "  ls ID PATH             a folder of the backups (--date, --deleted)\n"
                       "  versions ID PATH       the stored versions of a file\n"
                       "  search ID KEYWORD      files whose name contains the keyword (--deleted)\n"
                       "  restore ID PATH        restores a file or folder (--to, --date, --version, --deleted)"));
    parser.addHelpOption();
    const QCommandLineOption system(QStringLiteral("system"), QStringLiteral("Talk to the system-wide service."));
    const QCommandLineOption name(
        QStringLiteral("name"), QStringLiteral("Name of the new plan."), QStringLiteral("name"));
    const QCommandLineOption destination(
        QStringLiteral("destination"), QStringLiteral("Destination folder of the new plan."), QStringLiteral("folder"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
        QStringLiteral("Milliseconds to wait for each answer (default 10000)."), QStringLiteral("ms"),
        QString::number(OQDBusDaemonCommands::defaultTimeout));
    const QCommandLineOption date(QStringLiteral("date"),
        QStringLiteral("A snapshot date (seconds since 1970 or ISO 8601)."), QStringLiteral("date"));
    const QCommandLineOption deleted(QStringLiteral("deleted"), QStringLiteral("Deleted items too."));
    const QCommandLineOption to(QStringLiteral("to"),
        QStringLiteral("Folder to restore into (default: where the items were)."), QStringLiteral("folder"));
    const QCommandLineOption version(
        QStringLiteral("version"), QStringLiteral("Id of the version to restore."), QStringLiteral("id"));
    parser.addOptions({ system, name, destination, timeout, date, deleted, to, version });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands above"));
    parser.process(application);

    const QStringList arguments = parser.positionalArguments();
    bool timeoutIsNumber = false;
    // toInt clears timeoutIsNumber for text that is not an integer, such as "5s"; zero and
    // negative values are refused as well, so every answer has a positive limit.
    const int answerTimeout = parser.value(timeout).toInt(&timeoutIsNumber);
    // With no positional argument there is no command, so the help text is printed.
    if (arguments.isEmpty() || !timeoutIsNumber || answerTimeout <= 0) {
        err << parser.helpText();
        return OQControlCommands::UsageError;
    }

    // --system selects the system bus; without it the session bus is used.
    const QDBusConnection bus = parser.isSet(system) ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "ostrelctl: no connection to the bus: " << bus.lastError().message() << '\n';
        return OQControlCommands::Failure;
    }
    // The daemon proxy and the commands object receive the same answerTimeout.
    OQDBusDaemonCommands daemon(bus, OQKitStrings::daemonDO(), answerTimeout);
    OQDaemonNotificationsDispatcher dispatcher(bus, OQKitStrings::daemonDO());
    OQControlCommands commands(daemon, dispatcher, out, err, answerTimeout);

    std::optional<QDateTime> snapshotDate;
    // The date is checked for every command, even one that ignores it, so a bad --date ends with
    // UsageError before anything is sent to the service.
    if (parser.isSet(date)) {
        // dateFromText yields an empty optional when the text is neither seconds since 1970 nor an
        // ISO 8601 date.
        snapshotDate = OQControlCommands::dateFromText(parser.value(date));
        if (!snapshotDate) {
            err << "ostrelctl: not a date: " << parser.value(date) << '\n';
            return OQControlCommands::UsageError;
        }
    }
    // arguments has at least one element here, because the empty case returned above.
    const QString command = arguments.constFirst();
    const QStringList rest = arguments.mid(1);
    try {
        // Each branch needs both the command name and the exact count of remaining arguments.
        // "add" accepts any count of sources, including none.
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
        if (command == QLatin1String("backup-now") && rest.size() == 1)
            return commands.backupNow(rest[0]);
        if (command == QLatin1String("verify") && rest.size() == 1)
            return commands.verify(rest[0]);
        if (command == QLatin1String("snapshots") && rest.size() == 1)
            return commands.snapshots(rest[0]);
        if (command == QLatin1String("ls") && rest.size() == 2)
            return commands.ls(rest[0], rest[1], snapshotDate, parser.isSet(deleted));
        if (command == QLatin1String("versions") && rest.size() == 2)
            return commands.versions(rest[0], rest[1]);
        if (command == QLatin1String("search") && rest.size() == 2)
            return commands.search(rest[0], rest[1], parser.isSet(deleted));
        if (command == QLatin1String("restore") && rest.size() == 2)
            return commands.restore(
                rest[0], rest[1], parser.value(to), snapshotDate, parser.value(version), parser.isSet(deleted));
    } catch (const OQException& exception) {
        // Only OQException is caught; an absent service gives NotRunning, and any other
        // OQException is printed with its name and reason and gives Failure.
        if (serviceIsAbsent(exception)) {
            err << "ostrelctl: the Ostrel background service is not running\n";
            return OQControlCommands::NotRunning;
        }
        err << "ostrelctl: " << exception.name() << ": " << exception.reason() << '\n';
        return OQControlCommands::Failure;
    }
    // Reached when no branch matched: an unknown name or a wrong count, such as "remove" with two
    // ids.
    err << "ostrelctl: unknown command or wrong arguments: " << arguments.join(QLatin1Char(' ')) << '\n';
    return OQControlCommands::UsageError;
}
