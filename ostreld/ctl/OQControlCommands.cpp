/*
 * Carries out ostrelctl's commands against the service through OQDaemonCommands. A call that the
 * service answers later by notification first sets up an OQRequestWaiter on the dispatcher, then
 * sends the request tagged with a fresh GUID or with the plan id. It then waits until the waiter
 * marks the answer complete, within the answer timeout, or within longestRun for restores and
 * runs. Results go to the out stream as tab-separated lines, complaints go to the err stream, and
 * each command returns an ExitCode.
 */
#include "ostreld/ctl/OQControlCommands.h"

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQVersionInfo.h"
#include "kit/link/OQDaemonCommands.h"
#include "ostreld/ctl/OQRequestWaiter.h"
#include "ostreld/engine/OQEngineKeys.h"

#include <QFileInfo>

namespace {

// A run takes as long as it takes; this only ends the wait for one that never ends.
constexpr int longestRun = 24 * 3600 * 1000;

// Invalid or absent dates print as "-". Valid ones print as UTC ISO 8601 with milliseconds,
// whatever zone they carried.
QString dateText(const QDateTime& date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("-");
}

QString flagsOf(const QVariantMap& record)
{
    // Flags are read from a bit set: V for several versions, D for deleted, "VD" for both and "-"
    // for neither.
    const int properties = record.value(OQDirectoryContentsFSItemPropertiesKey).toInt();
    QString flags;
    if (properties & OQDirectoryContentsFSItemHasMultipleVersions)
        flags += QLatin1Char('V');
    if (properties & OQDirectoryContentsFSItemIsDeleted)
        flags += QLatin1Char('D');
    return flags.isEmpty() ? QStringLiteral("-") : flags;
}

QString childPath(const QString& folder, const QString& name)
{
    // Avoids a double slash at the root: "/" with "a" gives "/a", and "/x" with "a" gives "/x/a".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

OQControlCommands::OQControlCommands(OQDaemonCommands& daemon, OQDaemonNotificationsDispatcher& dispatcher,
    QTextStream& out, QTextStream& err, int answerTimeout)
    : _daemon(daemon)
    , _dispatcher(dispatcher)
    , _out(out)
    , _err(err)
    , _answerTimeout(answerTimeout)
{
}

int OQControlCommands::status()
{
    // Both outcomes return Success, because the command reports the state and does not fail on it.
    if (!_daemon.isInitializationDone()) {
        _out << "ostreld is running and initializing\n";
        return Success;
    }
    _out << "ostreld is running and initialized; backups are " << (_daemon.isPaused() ? "paused" : "running") << '\n';
    return Success;
}

int OQControlCommands::list()
{
    // One line per plan, in the order the service lists them: id, name and the destination's mount
    // path.
    for (const OQBackupPlanInfo& plan : _daemon.registeredBackupPlans())
        _out << plan.id() << '\t' << plan.name() << '\t' << plan.deviceInfo().value(OQDeviceMountPath).toString()
             << '\n';
    return Success;
}

int OQControlCommands::add(const QString& name, const QString& destination, const QStringList& sources)
{
    // Checked before anything is built, so a usage error sends nothing to the service.
    if (name.isEmpty() || destination.isEmpty() || sources.isEmpty()) {
        _err << "ostrelctl: add needs --name, --destination and at least one source folder\n";
        return UsageError;
    }
    OQGenericDevicePtr device
        = OQDevicesFactory::sharedInstance()->instanceForDeviceClassId(OQDevicesFactory::FolderDeviceClassId);
    // The path is made absolute against ostrelctl's working folder, because the service runs in
    // its own process.
    device->modifySettings({ { OQDeviceMountPath, QFileInfo(destination).absoluteFilePath() } });

    OQBackupPlanInfo plan;
    // The id is made on this side so that the add notification can be matched to this plan.
    const QString backupPlanId = plan.generateId();
    plan.setName(name);
    plan.setCreationDate(QDateTime::currentDateTimeUtc());
    plan.setDeviceInfo(device->querySettings());
    OQFilterList inclusions;
    for (const QString& source : sources) {
        // Each source folder becomes its own inclusion filter, with a fresh instance id and named
        // by its absolute path.
        auto folder = std::make_shared<OQDirectoryFilter>();
        folder->setInstanceId(OQKitStrings::generateGUID());
        folder->setDirectory(QFileInfo(source).absoluteFilePath());
        folder->setName(folder->directory());
        inclusions.append(folder);
    }
    plan.setInclusionFilters(inclusions);

    // No outcome means the wait timed out; false means the service answered but refused.
    const std::optional<bool> added = planOutcome(backupPlanId, [&] { _daemon.addBackupPlan(plan); });
    if (!added) {
        _err << "ostrelctl: the service did not confirm the new plan " << backupPlanId << '\n';
        return Failure;
    }
    if (!*added) {
        _err << "ostrelctl: the service refused the new plan\n";
        return Failure;
    }
    _out << backupPlanId << '\n';
    return Success;
}

std::optional<bool> OQControlCommands::planOutcome(const QString& backupPlanId, const std::function<void()>& request)
{
    // The waiter is registered before the request goes out, so an answer that arrives during the
    // call itself is not lost.
    OQRequestWaiter waiter(_dispatcher);
    request();
    if (!waiter.waitUntil([&] { return waiter.planOutcomes.contains(backupPlanId); }, _answerTimeout))
        return std::nullopt;
    // Add and remove answers land in the same map keyed by plan id, so only this plan's answer
    // ends the wait.
    return waiter.planOutcomes.value(backupPlanId);
}

int OQControlCommands::remove(const QString& backupPlanId)
{
    if (backupPlanId.isEmpty()) {
        _err << "ostrelctl: remove needs a plan id\n";
        return UsageError;
    }
    // A refused removal is reported as an unknown id.
    const std::optional<bool> removed = planOutcome(backupPlanId, [&] { _daemon.removeBackupPlan(backupPlanId); });
    if (!removed) {
        _err << "ostrelctl: the service did not confirm the removal of " << backupPlanId << '\n';
        return Failure;
    }
    if (!*removed) {
        _err << "ostrelctl: no backup plan with id " << backupPlanId << '\n';
        return Failure;
    }
    return Success;
}

int OQControlCommands::pause()
{
    // There is no wait: this returns Success once the call returns, since a failed call raises
    // instead.
    _daemon.pause();
    return Success;
}

int OQControlCommands::resume()
{
    _daemon.resume();
    return Success;
}

std::optional<QDateTime> OQControlCommands::dateFromText(const QString& text)
{
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    if (isNumber)
        return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
    // Otherwise the text must be ISO 8601, with optional milliseconds; anything else gives
    // nothing, and the caller rejects it.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (date.isValid())
        return date;
    return std::nullopt;
}

int OQControlCommands::snapshots(const QString& backupPlanId)
{
    OQRequestWaiter waiter(_dispatcher);
    const QString request = OQKitStrings::generateGUID();
    // A fresh GUID as request id keeps answers meant for other requests from being taken for this
    // one.
    _daemon.requestSnapshots(request, backupPlanId, nullptr);
    if (!waiter.waitUntil([&] { return waiter.snapshots.value(request).complete; }, _answerTimeout)) {
        _err << "ostrelctl: the service did not list the snapshots\n";
        return Failure;
    }
    for (const QDateTime& date : waiter.snapshots.value(request).dates)
        _out << QString::number(double(date.toMSecsSinceEpoch()) / 1000.0, 'f', 3) << '\t' << dateText(date) << '\n';
    return Success;
}

std::optional<QList<QVariantMap>> OQControlCommands::versionRecords(const QString& backupPlanId, const QString& path)
{
    OQRequestWaiter waiter(_dispatcher);
    const QString request = OQKitStrings::generateGUID();
    _daemon.requestVersions(request, path, backupPlanId);
    // Returns nothing on timeout. versions calls this once; ls with a date calls it once per
    // listed item.
    if (!waiter.waitUntil([&] { return waiter.versions.value(request).complete; }, _answerTimeout))
        return std::nullopt;
    return waiter.versions.value(request).records;
}

int OQControlCommands::ls(
    const QString& backupPlanId, const QString& path, const std::optional<QDateTime>& date, bool showDeleted)
{
    OQRequestWaiter waiter(_dispatcher);
    const QString request = OQKitStrings::generateGUID();
    // Deleted items are always asked for. With a date, a file deleted now may still have existed
    // then; without one, deleted items are filtered here by showDeleted.
    _daemon.requestDirectoryContents(request, path, backupPlanId, nullptr, OQRequestIncludesDeletedItems);
    if (!waiter.waitUntil([&] { return waiter.contents.value(request).complete; }, _answerTimeout)) {
        _err << "ostrelctl: the service did not list " << path << '\n';
        return Failure;
    }
    const OQRequestWaiter::Contents contents = waiter.contents.value(request);
    // Folders are printed before files, and each line is marked by its kind letter.
    for (const auto& [kind, records] :
        { std::pair { QLatin1Char('d'), contents.folders }, std::pair { QLatin1Char('f'), contents.files } }) {
        for (const QVariantMap& record : records) {
            const QString name = record.value(OQDirectoryContentsFSItemNameKey).toString();
            quint64 size = record.value(OQDirectoryContentsFSItemSizeKey).toULongLong();
            QDateTime modified
                = OQRecordCodec::dateFromValue(record.value(OQDirectoryContentsFSItemLastModifiedDateKey));
            const bool deleted
                = record.value(OQDirectoryContentsFSItemPropertiesKey).toInt() & OQDirectoryContentsFSItemIsDeleted;
            if (date) {
                // What the snapshot held: the latest version stored by then, unless deleted by then too.
                const std::optional<QList<QVariantMap>> history = versionRecords(backupPlanId, childPath(path, name));
                // Every item costs one more round trip to the service with its own answer timeout,
                // and one missing answer fails the whole listing.
                if (!history) {
                    _err << "ostrelctl: the service did not tell the versions of " << name << '\n';
                    return Failure;
                }
                std::optional<QVariantMap> held;
                // The kept version is the last one, in the list's order, whose creation date is
                // not after the date. An item with no such version was not in that snapshot and is
                // skipped.
                for (const QVariantMap& version : *history) {
                    if (OQRecordCodec::dateFromValue(version.value(OQVersionInfoVersionCreationDateKey)) <= *date)
                        held = version;
                }
                if (!held)
                    continue;
                const QDateTime deletedAt = OQRecordCodec::dateFromValue(held->value(OQVersionInfoDeletedDateKey));
                // A deletion at or before the date hides the item unless showDeleted is set; a
                // deletion after the date does not hide it.
                if (deletedAt.isValid() && deletedAt <= *date && !showDeleted)
                    continue;
                const OQVersionInfo version(*held);
                // Size and modification date come from the kept version, while the flags printed
                // below still come from the current listing record.
                size = version.originalSize();
                modified = version.lastModifiedDate();
            } else if (deleted && !showDeleted) {
                continue;
            }
            // Folders print "-" in the size column.
            _out << kind << '\t' << (kind == QLatin1Char('f') ? QString::number(size) : QStringLiteral("-")) << '\t'
                 << dateText(modified) << '\t' << flagsOf(record) << '\t' << name << '\n';
        }
    }
    return Success;
}

int OQControlCommands::versions(const QString& backupPlanId, const QString& path)
{
    const std::optional<QList<QVariantMap>> history = versionRecords(backupPlanId, path);
    if (!history) {
        _err << "ostrelctl: the service did not tell the versions of " << path << '\n';
        return Failure;
    }
    for (const QVariantMap& record : *history) {
        const OQVersionInfo version(record);
        // Columns are the id, creation date, modification date and original size, plus a deleted
        // date only when one was recorded.
        _out << version.id() << '\t' << dateText(version.versionCreationDate()) << '\t'
             << dateText(version.lastModifiedDate()) << '\t' << version.originalSize();
        const QDateTime deletedAt = OQRecordCodec::dateFromValue(record.value(OQVersionInfoDeletedDateKey));
        if (deletedAt.isValid())
            _out << "\tdeleted " << dateText(deletedAt);
        _out << '\n';
    }
    return Success;
}

int OQControlCommands::search(const QString& backupPlanId, const QString& keyword, bool showDeleted)
{
    OQRequestWaiter waiter(_dispatcher);
    const QString request = OQKitStrings::generateGUID();
    // Passes the same 15 or 10 that restore passes for includeDeleted.
    _daemon.search(request, keyword, backupPlanId, showDeleted ? 15 : 10);
    if (!waiter.waitUntil([&] { return waiter.searches.value(request).complete; }, _answerTimeout)) {
        _err << "ostrelctl: the service did not finish the search\n";
        return Failure;
    }
    for (const QVariantMap& record : waiter.searches.value(request).records) {
        // Each hit prints as its full path, joined by childPath, then its size and its flags.
        _out << childPath(record.value(OQDirectoryContentsFSItemPathKey).toString(),
            record.value(OQDirectoryContentsFSItemNameKey).toString())
             << '\t' << record.value(OQDirectoryContentsFSItemSizeKey).toULongLong() << '\t' << flagsOf(record) << '\n';
    }
    return Success;
}

int OQControlCommands::restore(const QString& backupPlanId, const QString& path, const QString& toPath,
    const std::optional<QDateTime>& date, const QString& versionId, bool includeDeleted)
{
    OQRequestWaiter waiter(_dispatcher);
    const QString request = OQKitStrings::generateGUID();
    // An empty toPath stays empty, so the item goes back to where it was. Any other path is made
    // absolute against ostrelctl's working folder.
    const QString destination = toPath.isEmpty() ? QString() : QFileInfo(toPath).absoluteFilePath();
    // A version id takes precedence, and then date and includeDeleted are not used. Without a
    // date, an invalid QDateTime is sent.
    if (!versionId.isEmpty())
        _daemon.restoreVersion(request, versionId, QString(), path, destination, backupPlanId);
    else
        _daemon.recursiveRestore(
            request, path, destination, backupPlanId, nullptr, date.value_or(QDateTime()), includeDeleted ? 15 : 10);
    // Waits up to longestRun rather than the answer timeout, since a restore can take long.
    if (!waiter.waitUntil([&] { return waiter.restores.value(request).complete; }, longestRun)) {
        _err << "ostrelctl: the service did not finish the restore\n";
        return Failure;
    }
    const QList<QVariantMap> failed = waiter.restores.value(request).failedFiles;
    for (const QVariantMap& record : failed) {
        const OQErrorInfo error(record);
        _err << "failed\t" << error.filePath() << '\t' << error.expandedMessage() << '\n';
    }
    // Every failed file is printed with its message, and any failure makes the exit code Failure.
    return failed.isEmpty() ? Success : Failure;
}

bool OQControlCommands::waitForRun(const QString& backupPlanId, const std::function<void()>& request)
{
    OQRequestWaiter waiter(_dispatcher);
    // Read before the request, to learn which run number the request must lead to.
    const std::optional<OQBackupPlanProperties> before = _daemon.backupPlanPropertiesForId(backupPlanId);
    request();
    // The start of a run begun just before the request may still be on its way: only a run that
    // includes this request is its run. The service counts the request when it applies it, which
    // may be after the call returned: its run counts at least one more than before, whatever was
    // read after.
    const std::optional<OQBackupPlanProperties> asked = _daemon.backupPlanPropertiesForId(backupPlanId);
    // Example: before has requestedRun 4. If the second read still says 4, requested is 5; if it
    // already says 6, requested is 6. With no first read, the second read alone decides, or 0 when
    // it is missing too.
    const quint64 requested
        = std::max(before ? before->requestedRun() + 1 : 0, asked ? asked->requestedRun() : quint64(0));
    // started is the index of the run's first state in this plan's state list, and stays -1 until
    // one is found. run is that state's includedRun.
    qsizetype started = -1;
    quint64 run = 0;
    std::optional<OQBackupPlanProperties> end;
    const auto ended = [&] {
        const QList<QVariantMap>& states = waiter.planStates[backupPlanId];
        // Each check rescans from the start state, or from 0 while none is found, so states that
        // arrived before the request are judged as well. A start is a state that is in progress
        // and scanning, with nothing scanned yet and an included run of at least requested.
        for (qsizetype i = started < 0 ? 0 : started; i < states.size() && !end; ++i) {
            const OQBackupPlanProperties state(states[i]);
            if (started < 0 && state.backupState() == OQBackupPlanProperties::BackupInProgress
                && state.scanState() == OQBackupPlanProperties::Scanning && state.scannedFiles() == 0
                && state.includedRun() >= requested) {
                started = i;
                run = state.includedRun();
            } else if (started >= 0 && state.includedRun() >= run
                && state.scanState() == OQBackupPlanProperties::ScanIdle
                && state.backupState() != OQBackupPlanProperties::BackupInProgress) {
                // A state taken before the run began may reach us after its start (the service tells
                // of a plan from more than one thread): it tells of an earlier run, not of this one's end.
                end = state;
            }
        }
        return end.has_value();
    };
    // Waits up to longestRun, since a run may be long; the answer timeout is not used here.
    if (!waiter.waitUntil(ended, longestRun)) {
        _err << "ostrelctl: the run of " << backupPlanId << " did not end\n";
        return false;
    }
    // The run's own end: a state told after it may belong to the next run already.
    if (end->backupState() != OQBackupPlanProperties::BackupCompleted) {
        // Any end state other than BackupCompleted fails, and the message shows the errors that
        // state reported.
        _err << "ostrelctl: the run of " << backupPlanId << " did not complete (errors " << end->backupPlanErrors()
             << ")\n";
        return false;
    }
    return true;
}

bool OQControlCommands::storedEverything(const QString& backupPlanId)
{
    // A run completes even when some files could not be read: what it kept of them is their
    // previous version, which a caller must not take for the current one.
    const QMap<QString, OQErrorInfo> failed = _daemon.queryFailedTransfers(backupPlanId);
    // A synchronous query made after the run. Each failed transfer is printed, and any failed
    // transfer makes the result false.
    for (const OQErrorInfo& error : failed)
        _err << "failed\t" << error.filePath() << '\t' << error.expandedMessage() << '\n';
    return failed.isEmpty();
}

int OQControlCommands::verify(const QString& backupPlanId)
{
    // Because || stops at the first failure, storedEverything is asked only after a run that
    // completed.
    if (!waitForRun(backupPlanId, [&] { _daemon.verifyBackupPlan(backupPlanId); }) || !storedEverything(backupPlanId))
        return Failure;
    _out << "verified\n";
    return Success;
}

int OQControlCommands::backupNow(const QString& backupPlanId)
{
    // Fetched first, so an unknown id fails at once without sending a request.
    const std::optional<OQBackupPlanInfo> plan = _daemon.backupPlanInfoForId(backupPlanId);
    if (!plan) {
        _err << "ostrelctl: no backup plan with id " << backupPlanId << '\n';
        return Failure;
    }
    // Handing the plan over again, unchanged, is what starts a run on request.
    if (!waitForRun(backupPlanId, [&] { _daemon.modifyBackupPlan(*plan, false); }))
        return Failure;
    // Even a completed run fails here when any file could not be stored.
    return storedEverything(backupPlanId) ? Success : Failure;
}
