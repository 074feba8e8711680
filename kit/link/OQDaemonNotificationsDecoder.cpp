/*
 * Turns the service's D-Bus signals into notifications for OQDaemonNotificationsTarget. listen()
 * subscribes the single slot take() to each entry of serviceSignals, by name and signature. Each
 * message is matched by member name against three decoders in turn (state, plan, request), which
 * check and convert its arguments and capture them in a closure that calls the matching target
 * method. A signal whose arguments do not decode is logged and dropped; one that matches no
 * decoder is ignored. The handler given at construction receives every decoded notification.
 */
#include "kit/link/OQDaemonNotificationsDecoder.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "kit/link/OQDaemonNotificationsTarget.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <cmath>

namespace {

using Target = OQDaemonNotificationsTarget;

// The service's signals and their D-Bus signatures: a signal of another shape is not delivered.
struct Signal {
    const char* name;
    // The subscription uses this signature, so the decoders index arguments by position without
    // checking how many there are.
    const char* signature;
};
// Each name here must equal the member string the decoders test: a signal listed but not decoded
// is ignored by take(), and one decoded but not listed never arrives.
constexpr Signal serviceSignals[] = {
    { "initializingNotification", "" },
    { "initializationDoneNotification", "" },
    { "pausedNotification", "" },
    { "resumedNotification", "" },
    { "incompatibleBackupPlansNotification", "s" },
    { "addBackupPlanNotification", "sb" },
    { "removeBackupPlanNotification", "sb" },
    { "backupPlanPropertiesChangedNotification", "sa{sv}" },
    { "fileTransferNotification", "sa{sv}" },
    { "scanNotification", "a{sv}" },
    { "deviceFreeSpaceNotification", "a{sv}" },
    { "globalSettingsUpdatedNotification", "a{sv}" },
    { "directoryContentsNotification", "saa{sv}aa{sv}b" },
    { "searchResultsNotification", "saa{sv}b" },
    { "fetchSnapshotsResultsNotification", "sadb" },
    { "versionsNotification", "saa{sv}" },
    { "restoringNotification", "ss" },
    { "restoreCompletedNotification", "sssaa{sv}" },
};

// It returns nullopt, so a decoder can write return dropped(...) as its result; the log names the
// signal and a fixed reason.
std::nullopt_t dropped(const char* notification, const char* why)
{
    OQLogError(QStringLiteral("Dropped %1 from the service: %2").arg(QLatin1String(notification), QLatin1String(why)));
    return std::nullopt;
}

template <typename T> T argument(const QVariant& value)
{
    // qdbus_cast demarshals a QDBusArgument, the form in which nested containers arrive, and
    // otherwise falls back to qvariant_cast.
    return qdbus_cast<T>(value);
}

std::optional<QVariantMap> decodedRecord(const QVariant& wire)
{
    // A map that recordFromDBus rejects gives nullopt, which the callers turn into a drop.
    return OQRecordCodec::recordFromDBus(argument<QVariantMap>(wire));
}

std::optional<QList<QVariantMap>> decodedRecords(const QVariant& value)
{
    const QList<QVariantMap> wire = argument<QList<QVariantMap>>(value);
    QList<QVariantMap> records;
    records.reserve(wire.size());
    for (const QVariantMap& element : wire) {
        std::optional<QVariantMap> record = OQRecordCodec::recordFromDBus(element);
        // One bad element rejects the whole batch, so the target never gets a list with a gap:
        // three records with a failing second give nullopt, not two records.
        if (!record)
            return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

// Only integer types count; a double, or a string of digits, is rejected.
bool isWholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Plan id to number, as the scan and free-space notifications carry them.
std::optional<QVariantMap> decodedNumbers(const QVariant& wire)
{
    std::optional<QVariantMap> numbers = decodedRecord(wire);
    if (!numbers)
        return std::nullopt;
    for (auto it = numbers->cbegin(); it != numbers->cend(); ++it) {
        // An empty key or a non-integer value rejects the whole map. For example, {"plan-1": 42}
        // passes, while {"plan-1": 4.2} or {"": 1} is dropped. An empty map passes, since the loop
        // has nothing to check.
        if (it.key().isEmpty() || !isWholeNumber(it.value()))
            return std::nullopt;
    }
    return numbers;
}

std::optional<QList<QDateTime>> decodedDates(const QVariant& value)
{
    const QList<double> wire = argument<QList<double>>(value);
    QList<QDateTime> dates;
    dates.reserve(wire.size());
    for (double seconds : wire) {
        // NaN or infinity cannot become a date, and one such value rejects the whole list; finite
        // seconds become dates through the codec.
        if (!std::isfinite(seconds))
            return std::nullopt;
        dates.append(OQRecordCodec::dateFromValue(seconds));
    }
    return dates;
}

using Decoded = std::optional<OQDecodedNotification>;

// A drop also returns nullopt, so decoded() then tries the other groups, which know no such name
// and also end in nullopt.
Decoded stateNotification(const QString& member, const QVariantList& args)
{
    if (member == QLatin1String("initializingNotification"))
        return OQDecodedNotification { "initializingNotification", [](Target* t) { t->initializingNotification(); } };
    if (member == QLatin1String("initializationDoneNotification"))
        return OQDecodedNotification { "initializationDoneNotification",
            [](Target* t) { t->initializationDoneNotification(); } };
    if (member == QLatin1String("pausedNotification"))
        return OQDecodedNotification { "pausedNotification", [](Target* t) { t->pausedNotification(); } };
    if (member == QLatin1String("resumedNotification"))
        return OQDecodedNotification { "resumedNotification", [](Target* t) { t->resumedNotification(); } };
    if (member == QLatin1String("incompatibleBackupPlansNotification")) {
        // The folder is not checked; an empty one is delivered as is, unlike the ids required
        // below.
        const QString folder = args.at(0).toString();
        return OQDecodedNotification { "incompatibleBackupPlansNotification",
            [folder](Target* t) { t->incompatibleBackupPlansNotification(folder); } };
    }
    if (member == QLatin1String("globalSettingsUpdatedNotification")) {
        const std::optional<QVariantMap> settings = decodedRecord(args.at(0));
        if (!settings)
            return dropped("globalSettingsUpdatedNotification", "the settings do not decode");
        // The closure captures the decoded map by value, so it can run after the message is gone.
        return OQDecodedNotification { "globalSettingsUpdatedNotification",
            [settings = *settings](Target* t) { t->globalSettingsUpdatedNotification(settings); } };
    }
    return std::nullopt;
}

Decoded planNotification(const QString& member, const QVariantList& args)
{
    if (member == QLatin1String("addBackupPlanNotification")
        || member == QLatin1String("removeBackupPlanNotification")) {
        // One branch serves both signals; the flag picks the target method when the closure runs,
        // and name is used both for the log and for the notification.
        const bool adding = member == QLatin1String("addBackupPlanNotification");
        const char* name = adding ? "addBackupPlanNotification" : "removeBackupPlanNotification";
        const QString backupPlanId = args.at(0).toString();
        const bool succeeded = args.at(1).toBool();
        // Only the id is checked; succeeded is passed on whatever its value.
        if (backupPlanId.isEmpty())
            return dropped(name, "no plan id");
        return OQDecodedNotification { name, [=](Target* t) {
                                          if (adding)
                                              t->addBackupPlanNotification(backupPlanId, succeeded);
                                          else
                                              t->removeBackupPlanNotification(backupPlanId, succeeded);
                                      } };
    }
    if (member == QLatin1String("backupPlanPropertiesChangedNotification")) {
        const QString backupPlanId = args.at(0).toString();
        const std::optional<QVariantMap> properties = decodedRecord(args.at(1));
        if (backupPlanId.isEmpty() || !properties)
            return dropped("backupPlanPropertiesChangedNotification", "plan id or properties missing");
        return OQDecodedNotification { "backupPlanPropertiesChangedNotification",
            [backupPlanId, properties = *properties](
                Target* t) { t->backupPlanPropertiesChangedNotification(backupPlanId, properties); } };
    }
    if (member == QLatin1String("fileTransferNotification")) {
        const QString backupPlanId = args.at(0).toString();
        const std::optional<QVariantMap> transferInfo = decodedRecord(args.at(1));
        if (backupPlanId.isEmpty() || !transferInfo)
            return dropped("fileTransferNotification", "plan id or transfer info missing");
        return OQDecodedNotification { "fileTransferNotification",
            [backupPlanId, transferInfo = *transferInfo](
                Target* t) { t->fileTransferNotification(backupPlanId, transferInfo); } };
    }
    if (member == QLatin1String("scanNotification") || member == QLatin1String("deviceFreeSpaceNotification")) {
        const bool scan = member == QLatin1String("scanNotification");
        const char* name = scan ? "scanNotification" : "deviceFreeSpaceNotification";
        // Scan and free-space counts share the same check for plan ids mapped to whole numbers.
        const std::optional<QVariantMap> numbers = decodedNumbers(args.at(0));
        if (!numbers)
            return dropped(name, "not a map of plan ids to numbers");
        return OQDecodedNotification { name, [scan, numbers = *numbers](Target* t) {
                                          if (scan)
                                              t->scanNotification(numbers);
                                          else
                                              t->deviceFreeSpaceNotification(numbers);
                                      } };
    }
    return std::nullopt;
}

Decoded requestNotification(const QString& member, const QVariantList& args)
{
    // Read once for every request signal; each branch below drops the signal when the id is empty.
    const QString requestId = args.value(0).toString();
    if (member == QLatin1String("directoryContentsNotification")) {
        const std::optional<QList<QVariantMap>> files = decodedRecords(args.at(1));
        const std::optional<QList<QVariantMap>> directories = decodedRecords(args.at(2));
        const bool isLastBatch = args.at(3).toBool();
        // Both lists must decode; one bad file record also drops the directories of the same
        // batch.
        if (requestId.isEmpty() || !files || !directories)
            return dropped("directoryContentsNotification", "request id or records unusable");
        return OQDecodedNotification { "directoryContentsNotification",
            [=, files = *files, directories = *directories](
                Target* t) { t->directoryContentsNotification(requestId, files, directories, isLastBatch); } };
    }
    if (member == QLatin1String("searchResultsNotification")) {
        const std::optional<QList<QVariantMap>> files = decodedRecords(args.at(1));
        const bool isLastBatch = args.at(2).toBool();
        if (requestId.isEmpty() || !files)
            return dropped("searchResultsNotification", "request id or records unusable");
        return OQDecodedNotification { "searchResultsNotification",
            [=, files = *files](Target* t) { t->searchResultsNotification(requestId, files, isLastBatch); } };
    }
    if (member == QLatin1String("fetchSnapshotsResultsNotification")) {
        const std::optional<QList<QDateTime>> snapshots = decodedDates(args.at(1));
        const bool isLastBatch = args.at(2).toBool();
        // A single non-finite date drops the whole batch of snapshots.
        if (requestId.isEmpty() || !snapshots)
            return dropped("fetchSnapshotsResultsNotification", "request id or dates unusable");
        return OQDecodedNotification { "fetchSnapshotsResultsNotification", [=, snapshots = *snapshots](Target* t) {
                                          t->fetchSnapshotsResultsNotification(requestId, snapshots, isLastBatch);
                                      } };
    }
    if (member == QLatin1String("versionsNotification")) {
        const std::optional<QList<QVariantMap>> versions = decodedRecords(args.at(1));
        if (requestId.isEmpty() || !versions)
            return dropped("versionsNotification", "request id or records unusable");
        return OQDecodedNotification { "versionsNotification",
            [=, versions = *versions](Target* t) { t->versionsNotification(requestId, versions); } };
    }
    if (member == QLatin1String("restoringNotification")) {
        const QString path = args.at(1).toString();
        // Only the id is required; an empty path still reaches the target.
        if (requestId.isEmpty())
            return dropped("restoringNotification", "no request id");
        return OQDecodedNotification { "restoringNotification",
            [=](Target* t) { t->restoringNotification(requestId, path); } };
    }
    if (member == QLatin1String("restoreCompletedNotification")) {
        const QString backupPlanId = args.at(1).toString();
        const QString path = args.at(2).toString();
        const std::optional<QList<QVariantMap>> failedFiles = decodedRecords(args.at(3));
        // An empty list of failed files decodes and passes; backupPlanId and path are delivered
        // unchecked.
        if (requestId.isEmpty() || !failedFiles)
            return dropped("restoreCompletedNotification", "request id or records unusable");
        return OQDecodedNotification { "restoreCompletedNotification", [=, failedFiles = *failedFiles](Target* t) {
                                          t->restoreCompletedNotification(requestId, backupPlanId, path, failedFiles);
                                      } };
    }
    return std::nullopt;
}

// The notification a signal of the service carries; nothing when it is not one or is unusable.
Decoded decoded(const QDBusMessage& message)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    // The member names do not overlap between groups, so the order only decides how many
    // comparisons run.
    if (Decoded notification = stateNotification(member, args))
        return notification;
    if (Decoded notification = planNotification(member, args))
        return notification;
    return requestNotification(member, args);
}

} // namespace

OQDaemonNotificationsDecoder::OQDaemonNotificationsDecoder(const QString& serviceName, Handler handler)
    : _serviceName(serviceName)
    , _handler(std::move(handler))
{
    // Must happen before any message is decoded, so that qdbus_cast can unmarshal the nested maps
    // and lists.
    oqRegisterDBusTypes();
}

OQDaemonNotificationsDecoder::~OQDaemonNotificationsDecoder()
{
    // Unsubscribes from the bus it listens on, so no signal is delivered to a destroyed object.
    if (_bus)
        connectAll(*_bus, false);
}

void OQDaemonNotificationsDecoder::listen(const QDBusConnection& bus)
{
    // A second listen() first removes the old subscriptions, so the slot is never connected twice
    // and no signal is handled twice; the stored copy of the connection is what makes that removal
    // possible.
    if (_bus)
        connectAll(*_bus, false);
    _bus = bus;
    connectAll(*_bus, true);
}

void OQDaemonNotificationsDecoder::connectAll(QDBusConnection& bus, bool connecting)
{
    const QString path = oqServiceObjectPath();
    const QString interface = oqServiceInterfaceName();
    for (const Signal& serviceSignal : serviceSignals) {
        const QString name = QLatin1String(serviceSignal.name);
        const QString signature = QLatin1String(serviceSignal.signature);
        // The same slot serves every signal and receives the whole message, so the decoders read
        // the member name and arguments themselves.
        if (connecting)
            bus.connect(_serviceName, path, interface, name, signature, this, SLOT(take(QDBusMessage)));
        else
            bus.disconnect(_serviceName, path, interface, name, signature, this, SLOT(take(QDBusMessage)));
    }
}

void OQDaemonNotificationsDecoder::take(const QDBusMessage& message)
{
    // Unknown or undecodable signals stop here; the handler only ever receives complete
    // notifications, moved to avoid copying their records.
    if (std::optional<OQDecodedNotification> notification = decoded(message))
        _handler(std::move(*notification));
}
