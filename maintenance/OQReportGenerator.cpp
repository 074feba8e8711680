/*
 * Assembles the report as "Name: value" lines from the constructor's strings, the information
 * dictionary, the system facts, the service's answers and masked log tails, then sends it as form
 * fields. Every question to the service goes through daemonCommands, so an injected command object
 * replaces the shared proxy, and any failure there is logged and becomes placeholder text instead
 * of stopping the report. submit is the one network path. postReport runs it on the caller's
 * thread and falls back to a Desktop archive. postReportAsync runs it on a copy of the generator
 * in a transfer thread and reports through a shared future.
 */
#include "maintenance/OQReportGenerator.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/link/OQDaemonCommands.h"
#include "maintenance/OQReportArchive.h"
#include "maintenance/OQSecretMask.h"
#include "maintenance/OQSystemInformation.h"
#include "maintenance/OQTransferThreads.h"
#include "platform/OQAlert.h"
#include "platform/OQBundle.h"
#include "platform/OQException.h"
#include "platform/OQXmlDocument.h"
#include "service/OQDaemonProxy.h"

#include <QFile>

namespace {

// One minute before submit gives up on the server.
constexpr int postTimeoutMilliseconds = 60000;
// The server answers with one short element.
constexpr qsizetype maximumAnswerBytes = 1 << 20;

// One report line: the name, a colon and the value.
void appendProperty(QString& report, const QString& name, const QString& value)
{
    report += name + QStringLiteral(": ") + value + QLatin1Char('\n');
}

// Reads one value of the main bundle's information dictionary as text; a missing key gives an
// empty string.
QString infoString(const QString& key)
{
    return OQBundle::mainBundle()->objectForInfoDictionaryKey(key).toString();
}

} // namespace

OQReportGenerator::OQReportGenerator(
    QString subject, QString message, QString email, std::optional<OQBackupPlanInfo> backupPlanInfo, int scoutProject)
    : _subject(std::move(subject))
    , _message(std::move(message))
    , _email(std::move(email))
    , _scoutProject(scoutProject)
    , _backupPlanInfo(std::move(backupPlanInfo))
{
}

QString OQReportGenerator::scoutProjectName(int scoutProject)
{
    // Maps the enum to the name sent in the ScoutProject field; any other integer, such as 3, is
    // sent as "Unknown" rather than rejected.
    switch (scoutProject) {
    case Configuration:
        return OQKitStrings::scoutProjectConfiguration();
    case Feedback:
        return OQKitStrings::scoutProjectFeedback();
    case CrashReport:
        return OQKitStrings::scoutProjectCrashReport();
    default:
        return QStringLiteral("Unknown");
    }
}

QUrl OQReportGenerator::feedbackURL()
{
    QString host = infoString(QStringLiteral("OQFeedbackServerHost"));
    if (!host.contains(QLatin1String("://")))
        host.prepend(QStringLiteral("http://"));
    return QUrl(host + QStringLiteral("/FogBUGZ/scoutSubmit.asp"));
}

QString OQReportGenerator::supportEmail()
{
    return infoString(QStringLiteral("OQSupportEmail"));
}

OQDaemonCommands* OQReportGenerator::daemonCommands() const
{
    // An injected command object wins; otherwise every call asks the shared proxy afresh.
    return _commands ? _commands : OQDaemonProxy::sharedInstance()->daemonProxy();
}

QString OQReportGenerator::createReport() const
{
    QString report;
    appendProperty(report, QStringLiteral("Subject"), _subject);
    // The message line is skipped when empty, but the subject line is always written, even when it
    // is empty.
    if (!_message.isEmpty())
        appendProperty(report, QStringLiteral("Message"), _message);
    // Without an information dictionary the four product lines are left out entirely rather than
    // written with empty values.
    if (!OQBundle::mainBundle()->infoDictionary().isEmpty()) {
        appendProperty(report, QStringLiteral("Product Name"), infoString(QStringLiteral("CFBundleName")));
        appendProperty(report, QStringLiteral("Product Version"), OQKitStrings::version());
        appendProperty(report, QStringLiteral("Build Type"), OQKitStrings::buildType());
        appendProperty(report, QStringLiteral("Build Version"), OQKitStrings::build());
    }
    appendProperty(report, QStringLiteral("OSVersion"), OQSystemInformation::OSVersion());
    appendProperty(report, QStringLiteral("Kernel"), OQSystemInformation::kernelVersion());
    appendProperty(report, QStringLiteral("Machine Type"), OQSystemInformation::machineType());
    appendProperty(report, QStringLiteral("Processor Type"), OQSystemInformation::processorType());
    appendProperty(report, QStringLiteral("Number Of Processors"), OQSystemInformation::nrOfProcessors());
    appendProperty(report, QStringLiteral("Memory"), OQSystemInformation::physicalMemory());
    appendProperty(report, QStringLiteral("Locale"), OQSystemInformation::locale());
    appendProperty(report, QStringLiteral("Mounted Volumes"), OQSystemInformation::mountedVolumes());
    // Both of these ask the service and catch their own failures, so a stopped service still
    // yields a complete report with placeholder values.
    appendProperty(report, QStringLiteral("Ostreld Version"), serviceVersion());
    appendProperty(report, QStringLiteral("Backup Plans"), backupPlansDescription());
    // The logs come last, after all the single-line properties, since each tail spans many lines.
    appendLogs(report);
    return report;
}

QString OQReportGenerator::serviceVersion() const
{
    try {
        return daemonCommands()->serviceVersion();
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("Exception caught.")));
        return QStringLiteral("Not available.");
    }
}

QString OQReportGenerator::backupPlansDescription() const
{
    // A plan given to the constructor is described alone, and the service is not asked at all.
    if (_backupPlanInfo)
        return _backupPlanInfo->description();
    try {
        OQDaemonCommands* commands = daemonCommands();
        QList<OQBackupPlanInfo> plans;
        // Each registered plan is fetched again by id for its full information; a plan the service
        // no longer knows is skipped instead of failing the whole list.
        for (const OQBackupPlanInfo& registered : commands->registeredBackupPlans()) {
            if (std::optional<OQBackupPlanInfo> plan = commands->backupPlanInfoForId(registered.id()))
                plans.append(*plan);
        }
        return OQBackupPlanInfo::descriptionOfPlans(plans);
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("Exception caught.")));
        return QStringLiteral("Not available. Ostreld doesn't seems to run.");
    }
}

void OQReportGenerator::appendLogs(QString& report) const
{
    // The service says where it logs; a service that is not there has nothing to say.
    QString serviceLog;
    // Only the service's own log path depends on the service; a failure leaves it empty, and that
    // entry is skipped below.
    try {
        serviceLog = daemonCommands()->logFilePath();
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("Exception caught.")));
    }
    const QString logsFolder = OQKitStrings::ostrelQuorvaneLogsFolder();
    const std::pair<QString, QString> logs[] = {
        { QStringLiteral("Ostreld crash log"), OQKitStrings::ostrelDaemonCrashLogFile() },
        { QStringLiteral("Ostrel Quorvane crash log"), OQKitStrings::ostrelClientCrashLogFile() },
        { QStringLiteral("Ostrel Agent crash log"), OQKitStrings::ostrelAgentCrashLogFile() },
        { QStringLiteral("Ostreld log"), serviceLog },
        { QStringLiteral(" Ostrel Quorvane log"), logsFolder + QStringLiteral("/OstrelQuorvane.log") },
    };
    // Logs appear in the table's order; a log with no path or no file adds nothing, not even its
    // header.
    for (const auto& [header, path] : logs) {
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        report += QStringLiteral("   %1\n").arg(header);
        // A file that exists but cannot be opened or sought keeps its header with no text under
        // it.
        if (const std::optional<QString> tail = logTail(path))
            report += *tail + QLatin1Char('\n');
    }
}

std::optional<QString> OQReportGenerator::logTail(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        OQLogWarning(QStringLiteral("Unable to read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const qint64 length = file.size();
    // The whole file is read when it is shorter than the limit: a 10-byte file with the default 1
    // MiB limit gives count 10 and a seek to 0.
    const qint64 count = std::min(length, limit);
    if (!file.seek(length - count))
        return std::nullopt;
    QByteArray tail = file.read(count);
    // A tail cut inside a character starts with the character's continuation bytes: they are dropped.
    qsizetype start = 0;
    // At most three bytes are dropped, the most a UTF-8 character carries after its lead byte; a
    // tail starting 0x82 0xAC 'a' starts at index 2.
    while (start < std::min<qsizetype>(3, tail.size()) && (quint8(tail[start]) & 0xC0) == 0x80)
        ++start;
    // Masking runs on the decoded text, so the patterns see whole characters.
    return OQSecretMask::mask(QString::fromUtf8(tail.constData() + start, tail.size() - start));
}

OQHttpClient::FormFields OQReportGenerator::formFields(const QString& report) const
{
    // Without a message, the description is made unique with a fresh GUID, so each configuration
    // report gets a description of its own.
    const QString description
        = _message.isEmpty() ? QStringLiteral("Config ") + OQKitStrings::generateGUID() : _message;
    // The fields go out in this order; ForceNewBugs travels as "1" or "0", and the project goes by
    // name, not by number.
    return {
        { QStringLiteral("Description"), description },
        { QStringLiteral("Extra"), report },
        { QStringLiteral("Email"), _email },
        { QStringLiteral("ForceNewBugs"), _forceNewBugs ? QStringLiteral("1") : QStringLiteral("0") },
        { QStringLiteral("ScoutUserName"), _userName },
        { QStringLiteral("ScoutProject"), scoutProjectName(_scoutProject) },
        { QStringLiteral("ScoutArea"), _area },
    };
}

bool OQReportGenerator::isSuccessAnswer(const QByteArray& answer)
{
    // The answer is parsed under the same byte bound that caps its download in submit.
    const OQXmlDocument document = OQXmlDocument::parse(answer, maximumAnswerBytes);
    if (!document.isValid()) {
        OQLogError(QStringLiteral("Error %1 occured while putting the data in the XMLDocument.").arg(document.error()));
        return false;
    }
    const QString root = OQXmlDocument::name(document.rootElement());
    // Any other root name, such as an error element, is logged as the reason for the failure.
    if (root != QLatin1String("Success")) {
        OQLogWarning(QStringLiteral("Send feedback failed with error <%1>").arg(root));
        return false;
    }
    return true;
}

bool OQReportGenerator::submit(const QString& report) const
{
    OQHttpClient::Options options;
    options.timeoutMilliseconds = postTimeoutMilliseconds;
    options.maximumBytes = maximumAnswerBytes;
    const QUrl url = feedbackURL();
    // Checked before posting: a missing host setting produces a URL with an empty host, and then
    // nothing is sent.
    if (url.host().isEmpty()) {
        OQLogError(QStringLiteral("No feedback server is set (OQFeedbackServerHost)"));
        return false;
    }
    const OQHttpClient::Response response = OQHttpClient::postForm(url, formFields(report), options);
    // The outcome rests on the body alone; the response status is not consulted here.
    return isSuccessAnswer(response.body);
}

bool OQReportGenerator::postReport(const QString& report) const
{
    if (submit(report)) {
        // The alerts run modally, so postReport blocks the calling thread until the user dismisses
        // them.
        OQAlert(tr("Feedback sent."), tr("Thank you for your feedback."), { tr("OK") }).runModal();
        return true;
    }
    // Reached only on failure; the archive path is empty when even the Desktop save failed, which
    // selects the shorter message.
    const QString archive = OQReportArchive::saveOnDesktop(report);
    const QString informative = archive.isEmpty()
        ? tr("We apologize for the inconvenience, but there was a problem contacting the Feedback Server, and the "
             "report could not be saved on your computer either.")
        : tr("We apologize for the inconvenience, but there was a problem contacting the Feedback Server. Your "
             "feedback is very important to us, so we have saved the contents of the report in a file located at ")
            + archive + tr(". Please send this file by e-mail to %1.").arg(supportEmail());
    OQAlert(tr("Feedback not sent."), informative, { tr("OK") }).runModal();
    return false;
}

std::shared_future<bool> OQReportGenerator::postReportAsync(const QString& report) const
{
    // The promise is held by the thread's lambda as well, so it outlives this call; the returned
    // shared_future stays valid whether or not the caller keeps it.
    auto outcome = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> future = outcome->get_future().share();
    // The thread keeps its own copy: the generator may go as soon as this returns.
    OQTransferThreads::start(
        [generator = *this, report, outcome] {
            // Runs on the transfer thread; submit does not call daemonCommands, so the service is
            // not touched from here.
            const bool sent = generator.submit(report);
            if (sent)
                OQLogInfo(QStringLiteral("The configuration report was sent"));
            else
                OQLogError(QStringLiteral("The configuration report was not sent"));
            // The value is set whatever the outcome, so a waiter on the future is released in both
            // cases.
            outcome->set_value(sent);
        },
        QThread::LowestPriority);
    return future;
}

std::shared_future<bool> OQReportGenerator::postReportAsync() const
{
    // The report is built on the calling thread, which therefore has to be the main thread, before
    // the copy goes to the transfer thread.
    return postReportAsync(createReport());
}
