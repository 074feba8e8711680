#include "kit/link/OQDaemonNotificationsDispatcher.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceBus.h"
#include "kit/core/OQServiceContract.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "ostreld_interface.h"
#include "platform/OQException.h"

#include <cmath>
#include <optional>

namespace {

using Interface = OrgOstrelOstreld1Interface;

void logDropped(const char* notification, const QString& why)
{
    OQLogError(QStringLiteral("Dropped %1 from the service: %2").arg(QLatin1String(notification), why));
}

std::optional<QList<QVariantMap>> decodedRecords(const QList<QVariantMap>& wire)
{
    QList<QVariantMap> records;
    records.reserve(wire.size());
    for (const QVariantMap& element : wire) {
        std::optional<QVariantMap> record = OQRecordCodec::recordFromDBus(element);
        if (!record)
            return std::nullopt;
        records.append(*record);
    }
    return records;
}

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
std::optional<QVariantMap> decodedNumbers(const QVariantMap& wire)
{
    std::optional<QVariantMap> numbers = OQRecordCodec::recordFromDBus(wire);
    if (!numbers)
        return std::nullopt;
    for (auto it = numbers->cbegin(); it != numbers->cend(); ++it) {
        if (it.key().isEmpty() || !isWholeNumber(it.value()))
            return std::nullopt;
    }
    return numbers;
}

std::optional<QList<QDateTime>> decodedDates(const QList<double>& wire)
{
    QList<QDateTime> dates;
    dates.reserve(wire.size());
    for (double seconds : wire) {
        if (!std::isfinite(seconds))
            return std::nullopt;
        dates.append(OQRecordCodec::dateFromValue(seconds));
    }
    return dates;
}

} // namespace

OQDaemonNotificationsDispatcher* OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher()
{
    // Created on first use and never destroyed: targets may unregister from their destructors at exit.
    static OQDaemonNotificationsDispatcher* const shared
        = new OQDaemonNotificationsDispatcher(OQServiceBus::connection(), OQKitStrings::daemonDO());
    return shared;
}

OQDaemonNotificationsDispatcher::OQDaemonNotificationsDispatcher(
    const QDBusConnection& bus, const QString& serviceName, QObject* parent)
    : QObject(parent)
    , _serviceName(serviceName)
{
    oqRegisterDBusTypes();
    listen(bus);
}

OQDaemonNotificationsDispatcher::~OQDaemonNotificationsDispatcher() = default;

void OQDaemonNotificationsDispatcher::setBus(const QDBusConnection& bus)
{
    listen(bus);
}

void OQDaemonNotificationsDispatcher::registerTarget(OQDaemonNotificationsTarget* target)
{
    OQAssertWithText(target != nullptr, "target != nil");
    for (const Registration& registration : std::as_const(_registrations)) {
        if (registration.target == target)
            return;
    }
    _registrations.append({ target, _nextSerial++ });
}

void OQDaemonNotificationsDispatcher::unregisterTarget(OQDaemonNotificationsTarget* target)
{
    _registrations.removeIf([target](const Registration& registration) { return registration.target == target; });
}

bool OQDaemonNotificationsDispatcher::isRegistered(const Registration& registration) const
{
    for (const Registration& current : _registrations) {
        if (current.target == registration.target && current.serial == registration.serial)
            return true;
    }
    return false;
}

template <typename Call> void OQDaemonNotificationsDispatcher::deliver(const char* notification, Call call)
{
    // Targets may come and go while they are called: walk a copy and skip those that left (the
    // serial tells a new target apart from a departed one at the same address).
    const QList<Registration> registrations = _registrations;
    for (const Registration& registration : registrations) {
        if (!isRegistered(registration))
            continue;
        try {
            call(registration.target);
        } catch (const OQException& exception) {
            OQLogError(exception.logText(
                QStringLiteral("Exception caught while delivering %1.").arg(QLatin1String(notification))));
        } catch (const std::exception& exception) {
            OQLogError(QStringLiteral("Exception caught while delivering %1: %2")
                           .arg(QLatin1String(notification), QString::fromUtf8(exception.what())));
        }
    }
}

void OQDaemonNotificationsDispatcher::listen(const QDBusConnection& bus)
{
    _interface = std::make_unique<Interface>(_serviceName, oqServiceObjectPath(), bus);
    connectStateNotifications();
    connectPlanNotifications();
    connectRequestNotifications();
}

void OQDaemonNotificationsDispatcher::connectStateNotifications()
{
    Interface* interface = _interface.get();
    connect(interface, &Interface::initializingNotification, this, [this] {
        deliver("initializingNotification",
            [](OQDaemonNotificationsTarget* target) { target->initializingNotification(); });
    });
    connect(interface, &Interface::initializationDoneNotification, this, [this] {
        deliver("initializationDoneNotification",
            [](OQDaemonNotificationsTarget* target) { target->initializationDoneNotification(); });
    });
    connect(interface, &Interface::pausedNotification, this, [this] {
        deliver("pausedNotification", [](OQDaemonNotificationsTarget* target) { target->pausedNotification(); });
    });
    connect(interface, &Interface::resumedNotification, this, [this] {
        deliver("resumedNotification", [](OQDaemonNotificationsTarget* target) { target->resumedNotification(); });
    });
    connect(interface, &Interface::incompatibleBackupPlansNotification, this, [this](const QString& folder) {
        deliver("incompatibleBackupPlansNotification",
            [&](OQDaemonNotificationsTarget* target) { target->incompatibleBackupPlansNotification(folder); });
    });
    connect(interface, &Interface::globalSettingsUpdatedNotification, this, [this](const QVariantMap& wire) {
        const std::optional<QVariantMap> settings = OQRecordCodec::recordFromDBus(wire);
        if (!settings)
            return logDropped("globalSettingsUpdatedNotification", QStringLiteral("the settings do not decode"));
        deliver("globalSettingsUpdatedNotification",
            [&](OQDaemonNotificationsTarget* target) { target->globalSettingsUpdatedNotification(*settings); });
    });
}

void OQDaemonNotificationsDispatcher::connectPlanNotifications()
{
    Interface* interface = _interface.get();
    connect(
        interface, &Interface::addBackupPlanNotification, this, [this](const QString& backupPlanId, bool succeeded) {
            if (backupPlanId.isEmpty())
                return logDropped("addBackupPlanNotification", QStringLiteral("no plan id"));
            deliver("addBackupPlanNotification", [&](OQDaemonNotificationsTarget* target) {
                target->addBackupPlanNotification(backupPlanId, succeeded);
            });
        });
    connect(
        interface, &Interface::removeBackupPlanNotification, this, [this](const QString& backupPlanId, bool succeeded) {
            if (backupPlanId.isEmpty())
                return logDropped("removeBackupPlanNotification", QStringLiteral("no plan id"));
            deliver("removeBackupPlanNotification", [&](OQDaemonNotificationsTarget* target) {
                target->removeBackupPlanNotification(backupPlanId, succeeded);
            });
        });
    connect(interface, &Interface::backupPlanPropertiesChangedNotification, this,
        [this](const QString& backupPlanId, const QVariantMap& wire) {
            const std::optional<QVariantMap> properties = OQRecordCodec::recordFromDBus(wire);
            if (backupPlanId.isEmpty() || !properties)
                return logDropped(
                    "backupPlanPropertiesChangedNotification", QStringLiteral("plan id or properties missing"));
            deliver("backupPlanPropertiesChangedNotification", [&](OQDaemonNotificationsTarget* target) {
                target->backupPlanPropertiesChangedNotification(backupPlanId, *properties);
            });
        });
    connect(interface, &Interface::fileTransferNotification, this,
        [this](const QString& backupPlanId, const QVariantMap& wire) {
            const std::optional<QVariantMap> transferInfo = OQRecordCodec::recordFromDBus(wire);
            if (backupPlanId.isEmpty() || !transferInfo)
                return logDropped("fileTransferNotification", QStringLiteral("plan id or transfer info missing"));
            deliver("fileTransferNotification", [&](OQDaemonNotificationsTarget* target) {
                target->fileTransferNotification(backupPlanId, *transferInfo);
            });
        });
    connect(interface, &Interface::scanNotification, this, [this](const QVariantMap& wire) {
        const std::optional<QVariantMap> scannedFiles = decodedNumbers(wire);
        if (!scannedFiles)
            return logDropped("scanNotification", QStringLiteral("not a map of plan ids to numbers"));
        deliver(
            "scanNotification", [&](OQDaemonNotificationsTarget* target) { target->scanNotification(*scannedFiles); });
    });
    connect(interface, &Interface::deviceFreeSpaceNotification, this, [this](const QVariantMap& wire) {
        const std::optional<QVariantMap> freeSpace = decodedNumbers(wire);
        if (!freeSpace)
            return logDropped("deviceFreeSpaceNotification", QStringLiteral("not a map of plan ids to numbers"));
        deliver("deviceFreeSpaceNotification",
            [&](OQDaemonNotificationsTarget* target) { target->deviceFreeSpaceNotification(*freeSpace); });
    });
}

void OQDaemonNotificationsDispatcher::connectRequestNotifications()
{
    Interface* interface = _interface.get();
    connect(interface, &Interface::directoryContentsNotification, this,
        [this](const QString& requestId, const QList<QVariantMap>& wireFiles, const QList<QVariantMap>& wireDirectories,
            bool isLastBatch) {
            const std::optional<QList<QVariantMap>> files = decodedRecords(wireFiles);
            const std::optional<QList<QVariantMap>> directories = decodedRecords(wireDirectories);
            if (requestId.isEmpty() || !files || !directories)
                return logDropped("directoryContentsNotification", QStringLiteral("request id or records unusable"));
            deliver("directoryContentsNotification", [&](OQDaemonNotificationsTarget* target) {
                target->directoryContentsNotification(requestId, *files, *directories, isLastBatch);
            });
        });
    connect(interface, &Interface::searchResultsNotification, this,
        [this](const QString& requestId, const QList<QVariantMap>& wire, bool isLastBatch) {
            const std::optional<QList<QVariantMap>> files = decodedRecords(wire);
            if (requestId.isEmpty() || !files)
                return logDropped("searchResultsNotification", QStringLiteral("request id or records unusable"));
            deliver("searchResultsNotification", [&](OQDaemonNotificationsTarget* target) {
                target->searchResultsNotification(requestId, *files, isLastBatch);
            });
        });
    connect(interface, &Interface::fetchSnapshotsResultsNotification, this,
        [this](const QString& requestId, const QList<double>& wire, bool isLastBatch) {
            const std::optional<QList<QDateTime>> snapshots = decodedDates(wire);
            if (requestId.isEmpty() || !snapshots)
                return logDropped("fetchSnapshotsResultsNotification", QStringLiteral("request id or dates unusable"));
            deliver("fetchSnapshotsResultsNotification", [&](OQDaemonNotificationsTarget* target) {
                target->fetchSnapshotsResultsNotification(requestId, *snapshots, isLastBatch);
            });
        });
    connect(interface, &Interface::versionsNotification, this,
        [this](const QString& requestId, const QList<QVariantMap>& wire) {
            const std::optional<QList<QVariantMap>> versions = decodedRecords(wire);
            if (requestId.isEmpty() || !versions)
                return logDropped("versionsNotification", QStringLiteral("request id or records unusable"));
            deliver("versionsNotification",
                [&](OQDaemonNotificationsTarget* target) { target->versionsNotification(requestId, *versions); });
        });
    connect(interface, &Interface::restoringNotification, this, [this](const QString& requestId, const QString& path) {
        if (requestId.isEmpty())
            return logDropped("restoringNotification", QStringLiteral("no request id"));
        deliver("restoringNotification",
            [&](OQDaemonNotificationsTarget* target) { target->restoringNotification(requestId, path); });
    });
    connect(interface, &Interface::restoreCompletedNotification, this,
        [this](const QString& requestId, const QString& backupPlanId, const QString& path,
            const QList<QVariantMap>& wire) {
            const std::optional<QList<QVariantMap>> failedFiles = decodedRecords(wire);
            if (requestId.isEmpty() || !failedFiles)
                return logDropped("restoreCompletedNotification", QStringLiteral("request id or records unusable"));
            deliver("restoreCompletedNotification", [&](OQDaemonNotificationsTarget* target) {
                target->restoreCompletedNotification(requestId, backupPlanId, path, *failedFiles);
            });
        });
}
