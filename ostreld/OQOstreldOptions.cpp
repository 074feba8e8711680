/*
 * Turns the service's command line into an options record: Qt's parser knows six options, and
 * fromArguments then checks what it parsed and makes every folder and file path absolute. A run
 * that prints help, or meets a bad option, a stray argument or a bad interval, yields no options,
 * so the caller should stop. defaultStateFolder supplies the state folder when --state-dir is
 * absent.
 */
#include "ostreld/OQOstreldOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

std::optional<OQOstreldOptions> OQOstreldOptions::fromArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Ostrel backup service."));
    parser.addHelpOption();
    const QCommandLineOption system(
        QStringLiteral("system"), QStringLiteral("Serve the system bus (one service for every user)."));
    const QCommandLineOption stateDir(
        QStringLiteral("state-dir"), QStringLiteral("Folder of the service's state."), QStringLiteral("folder"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"),
        QStringLiteral("Folder of ostreld.log (default: the state folder)."), QStringLiteral("folder"));
    const QCommandLineOption debug(QStringLiteral("debug"), QStringLiteral("Start logging at debug level."));
    const QCommandLineOption interval(QStringLiteral("backup-interval"),
        QStringLiteral("Seconds between two backups of every plan (default 3600)."), QStringLiteral("seconds"),
        QStringLiteral("3600"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
        QStringLiteral("PEM file of certificate authorities trusted for servers, besides the system's."),
        QStringLiteral("file"));
    parser.addOptions({ system, stateDir, logDir, debug, interval, caFile });
    // parse() rather than process(): a bad option comes back here with its text on stderr instead
    // of ending the program, so the caller chooses the exit.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return std::nullopt;
    }
    // Help also yields nullopt, so the result alone does not tell a help run from an error.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument: %s\n", qPrintable(parser.positionalArguments().constFirst()));
        return std::nullopt;
    }
    // toInt fails on text such as "1h", and the check below also refuses 0 and negatives; the
    // default "3600" passes.
    bool intervalIsNumber = false;
    const int backupInterval = parser.value(interval).toInt(&intervalIsNumber);
    if (!intervalIsNumber || backupInterval < 1) {
        std::fprintf(stderr, "The backup interval is a number of seconds: %s\n", qPrintable(parser.value(interval)));
        return std::nullopt;
    }
    OQOstreldOptions options;
    options.backupInterval = backupInterval;
    options.systemBus = parser.isSet(system);
    // QDir::absolutePath resolves a relative folder against the working folder at start, so a
    // later change of working folder does not move the state.
    options.stateFolder
        = QDir(parser.isSet(stateDir) ? parser.value(stateDir) : defaultStateFolder(options.systemBus)).absolutePath();
    // The log follows the state folder after it is resolved, so with neither option it lands in
    // the default state folder too.
    options.logFolder = parser.isSet(logDir) ? QDir(parser.value(logDir)).absolutePath() : options.stateFolder;
    options.debug = parser.isSet(debug);
    // Without --ca-file the field stays empty, which the header gives as "no extra authorities".
    if (parser.isSet(caFile))
        options.extraCaFile = QFileInfo(parser.value(caFile)).absoluteFilePath();
    return options;
}

QString OQOstreldOptions::defaultStateFolder(bool systemBus)
{
    // A fixed path on the system bus; on the session bus the user's writable generic data location
    // with "/ostreld" appended, for example ~/.local/share/ostreld on Linux.
    if (systemBus)
        return QStringLiteral("/var/lib/ostreld");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ostreld");
}
