/*
 * Checks that every record type crosses a real D-Bus connection unchanged. Each record goes
 * through OQRecordCodec::toDBus, a peer-to-peer socket and fromDBus, keeping 64-bit values too
 * large for a double, dates, byte arrays and nested filters. OQDBusLoopback owns both ends of the
 * connection: it sends a dictionary, its virtual object keeps the received message and replies,
 * and send decodes the kept argument. Further tests cover what the codec drops, the counter keys
 * two records share, the defaults given for wrongly typed values, descriptions that omit
 * passwords, and copies that do not share filters.
 */
#include "kit/core/OQBackupDestinationInfo.h"
#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQErrorInfo.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQGlobalSettingsInfo.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQQualifierFilter.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQTransferInfo.h"
#include "kit/core/OQVersionInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Sends a dictionary as an a{sv} argument over a real peer-to-peer D-Bus connection (a socket,
// no bus daemon needed) and gives back what the receiving side decoded.
class OQDBusLoopback final : public QDBusVirtualObject {
public:
    // The server listens on a Unix socket in the temporary directory. Its newConnection handler
    // keeps the server-side connection and registers this object there, and the constructor waits
    // up to ten seconds for that to happen.
    OQDBusLoopback()
        : _server(QStringLiteral("unix:dir=") + QDir::tempPath())
    {
        QObject::connect(&_server, &QDBusServer::newConnection, this, [this](const QDBusConnection& connection) {
            _serverSide = connection;
            _serverSide->registerVirtualObject(QStringLiteral("/loopback"), this);
        });
        _client = QDBusConnection::connectToPeer(_server.address(), QStringLiteral("kit-records-loopback"));
        // Connected means both that the server saw the connection and that the client reports
        // itself connected.
        _connected = QTest::qWaitFor([this] { return _serverSide.has_value(); }, 10000) && _client.isConnected();
    }

    // Drops the named client connection, so the next loopback can connect under the same name.
    ~OQDBusLoopback() override { QDBusConnection::disconnectFromPeer(QStringLiteral("kit-records-loopback")); }

    bool isConnected() const { return _connected; }

    QVariantMap send(const QVariantMap& dictionary)
    {
        // Cleared first, so the wait below cannot succeed on the previous call's message.
        _received.reset();
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString(), QStringLiteral("/loopback"), QStringLiteral("org.ostrel.test"), QStringLiteral("record"));
        // Wrapping the encoded map in a QVariant sends it as one a{sv} argument.
        message << QVariant(OQRecordCodec::toDBus(dictionary));
        // Returns an empty map on a failed send, a timeout or a message without arguments, so the
        // caller's equality check fails visibly.
        if (!_client.send(message))
            return {};
        if (!QTest::qWaitFor([this] { return _received.has_value(); }, 10000) || _received->arguments().isEmpty())
            return {};
        return OQRecordCodec::fromDBus(_received->arguments().first());
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Keeps the message for send() to decode, then replies so the call does not wait for a
        // reply that never comes. Returning true marks the message handled.
        _received = message;
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QDBusServer _server;
    // Starts as an unconnected connection with an empty name and is replaced in the constructor.
    QDBusConnection _client { QString() };
    std::optional<QDBusConnection> _serverSide;
    std::optional<QDBusMessage> _received;
    bool _connected = false;
};

// A fixed UTC instant whose millisecond part is nonzero, so a round trip that dropped milliseconds
// would fail.
const QDateTime someDate = QDateTime::fromMSecsSinceEpoch(1231977600123LL, Qt::UTC);
// Larger than 2^53, so this value cannot be held exactly in a double; any path through a double
// would change it.
constexpr quint64 beyondDoublePrecision = 0xFFFFFFFFFFFFFFF0ULL;

// Builds a plan that exercises most encodings: a nested AND group holding a directory filter and a
// qualifier filter, a string list in the device info, and a password with NUL and 0xFF bytes. Each
// call generates a new id.
OQBackupPlanInfo samplePlan()
{
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(QStringLiteral("Documents to the disk"));
    plan.setDeviceInfo({ { OQDeviceClassId, QStringLiteral("59E96474-ACCB-463B-946F-CFEC51D355F5") },
        { OQDeviceMountPath, QStringLiteral("/media/disk/Backups") }, { OQDeviceIsSecure, true },
        { OQDeviceFlickriPhotoAlbumIds, QStringList { QStringLiteral("12"), QStringLiteral("14") } } });
    const QVariantMap group { { OQBackupFilter_ClassId, OQGroupFilter::FilterClassId },
        { OQBackupFilter_IsAndGroup, true },
        { OQBackupFilter_Children,
            QVariantList {
                QVariantMap { { OQBackupFilter_ClassId, OQDirectoryFilter::FilterClassId },
                    { OQBackupFilter_Directory, QStringLiteral("~/Pictures") },
                    { OQBackupFilter_ExcludedDirectories, QStringList { QStringLiteral("~/Pictures/cache") } } },
                QVariantMap { { OQBackupFilter_ClassId, OQQualifierFilter::FilterClassId },
                    { OQBackupFilter_Predicate,
                        QStringLiteral("node.name.pathExtension.lowercaseString = 'jpg'") } } } } };
    plan.setInclusionFilters({ OQFiltersFactory::instanceFromDictionary(group) });
    plan.setExclusionFilters(
        { OQFiltersFactory::instanceForFilterClassId(QStringLiteral("195B33DD-47D4-405E-B8CF-0964F378B1E6")) });
    // The explicit length of 9 keeps the leading NUL byte in the password.
    plan.setPassword(QByteArray("\x00\xFFhashed\x01", 9));
    plan.setCreationDate(someDate);
    plan.setUid(1000);
    plan.setGid(100);
    plan.setNeedsReattach(true);
    return plan;
}

} // namespace

TEST(OQRecords, EveryRecordCrossesDBusWithoutLosingATypeOrAValue)
{
    OQDBusLoopback loopback;
    ASSERT_TRUE(loopback.isConnected());

    const OQBackupPlanInfo plan = samplePlan();
    const OQBackupPlanInfo planBack(loopback.send(plan.dictionary()));
    EXPECT_EQ(planBack.dictionary(), plan.dictionary());
    EXPECT_EQ(planBack.password(), plan.password());
    EXPECT_EQ(planBack.creationDate(), someDate);
    EXPECT_TRUE(OQFiltersAreEqual(planBack.inclusionFilters(), plan.inclusionFilters()));

    OQBackupPlanProperties properties;
    properties.setBackupState(OQBackupPlanProperties::BackupInProgress);
    properties.setScanState(OQBackupPlanProperties::ProcessingScannedFiles);
    properties.setPauseState(OQBackupPlanProperties::Paused);
    properties.setConnected(true);
    properties.setReattachInProgress(true);
    properties.setBackupPlanErrors(
        OQBackupPlanProperties::BackupFolderNotFound | OQBackupPlanProperties::OperationTimeout);
    properties.setScannedFiles(123456789012ULL);
    properties.setLastUpdateTime(someDate);
    properties.setStoredFilesCount(7);
    properties.setStoredFilesBytes(beyondDoublePrecision);
    properties.setPendingFilesCount(8);
    properties.setPendingFilesBytes(9);
    properties.setDeviceFreeSpace(beyondDoublePrecision - 1);
    const QVariantMap propertiesWire = loopback.send(properties.dictionary());
    // The free space must arrive as an unsigned 64-bit integer, while dates arrive as doubles
    // counting seconds, as the withDates test shows with 1.5 becoming 1500 ms.
    EXPECT_EQ(propertiesWire.value(OQBackupPlanPropertiesDeviceFreeSpaceKey).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(propertiesWire.value(OQBackupPlanPropertiesLastUpdateTimeKey).typeId(), QMetaType::Double);
    const OQBackupPlanProperties propertiesBack(propertiesWire);
    EXPECT_EQ(propertiesBack.dictionary(), properties.dictionary());
    EXPECT_EQ(propertiesBack.deviceFreeSpace(), beyondDoublePrecision - 1);

    OQTransferInfo transfer;
    transfer.setFilePath(QStringLiteral("/home/u/Documents/ünïcode.txt"));
    transfer.setTransferredBytes(5);
    transfer.setTotalBytes(beyondDoublePrecision);
    // A negative fractional speed checks that the sign and fraction survive.
    transfer.setTransferSpeedBps(-2.5);
    transfer.setTransferredFilesCount(3);
    transfer.setTransferFilesCount(4);
    transfer.setStoredFilesCount(1);
    transfer.setStoredFilesBytes(2);
    transfer.setPendingFilesCount(3);
    transfer.setPendingFilesBytes(4);
    EXPECT_EQ(OQTransferInfo(loopback.send(transfer.dictionary())).dictionary(), transfer.dictionary());

    OQErrorInfo error;
    error.setFileName(QStringLiteral("a.txt"));
    error.setFilePath(QStringLiteral("/x/a.txt"));
    error.setTimestamp(someDate);
    error.setExpandedMessage(QStringLiteral("Permission denied"));
    EXPECT_EQ(OQErrorInfo::errorInfoWithDictionary(loopback.send(error.dictionary())).dictionary(), error.dictionary());

    OQGlobalSettingsInfo settings;
    // A uid near the top of the unsigned 32-bit range would change if it passed through a signed
    // int.
    settings.setUid(4294967294U);
    settings.setAutodelete(true);
    EXPECT_EQ(OQGlobalSettingsInfo(loopback.send(settings.dictionary())).dictionary(), settings.dictionary());

    OQVersionInfo version;
    version.setId(QStringLiteral("v-1"));
    version.setVersionCreationDate(someDate);
    version.setCreateDate(someDate.addDays(-3));
    version.setLastModifiedDate(someDate.addSecs(-1));
    version.setOriginalSize(beyondDoublePrecision);
    EXPECT_EQ(OQVersionInfo(loopback.send(version.dictionary())).dictionary(), version.dictionary());

    OQBackupDestinationInfo destination;
    destination.setDeviceIsConnected(true);
    destination.setPermissions(7);
    // Two plans nested in a list inside the destination must each keep their own bytes, password
    // included.
    destination.setBackupPlans({ plan, samplePlan() });
    destination.setFreeDiskSpace(-1);
    destination.setDiskSpaceInfoIsAvail(true);
    const OQBackupDestinationInfo destinationBack(loopback.send(destination.dictionary()));
    EXPECT_EQ(destinationBack.dictionary(), destination.dictionary());
    ASSERT_EQ(destinationBack.backupPlans().size(), 2);
    EXPECT_EQ(destinationBack.backupPlans().first().password(), plan.password());
}

// The service fills both records from one set of counters; both read and write them under the same
// keys, whatever else each record carries.
TEST(OQRecords, PlanStateAndTransferShareTheStoredAndPendingCounts)
{
    // The keys are written out as plain strings, which fixes the names used on the wire.
    const QVariantMap counts { { QStringLiteral("storedFilesCount"), 1ULL },
        { QStringLiteral("storedFilesBytes"), beyondDoublePrecision }, { QStringLiteral("pendingFilesCount"), 3ULL },
        { QStringLiteral("pendingFilesBytes"), 4ULL } };
    // A generic lambda, so one set of checks runs on both record types.
    const auto check = [&](const auto& record) {
        EXPECT_EQ(record.storedFilesCount(), 1u);
        EXPECT_EQ(record.storedFilesBytes(), beyondDoublePrecision);
        EXPECT_EQ(record.pendingFilesCount(), 3u);
        EXPECT_EQ(record.pendingFilesBytes(), 4u);
        const QVariantMap dictionary = record.dictionary();
        for (auto count = counts.cbegin(); count != counts.cend(); ++count)
            EXPECT_EQ(dictionary.value(count.key()), count.value()) << count.key().toStdString();
    };
    check(OQBackupPlanProperties(counts));
    check(OQTransferInfo(counts));
}

TEST(OQRecords, CodecLeavesOutWhatTheBusCannotCarry)
{
    // A null variant, an invalid date and a null QObject pointer cannot be sent, so toDBus leaves
    // them out and only "kept" remains.
    const QVariantMap encoded = OQRecordCodec::toDBus(
        { { QStringLiteral("null"), QVariant() }, { QStringLiteral("invalidDate"), QDateTime() },
            { QStringLiteral("object"), QVariant::fromValue(static_cast<QObject*>(nullptr)) },
            { QStringLiteral("kept"), 1 } });
    EXPECT_EQ(encoded.keys(), QStringList { QStringLiteral("kept") });
    // withDates turns the listed keys from seconds into UTC QDateTime values and removes a listed
    // key whose value is not a number.
    const QVariantMap dated
        = OQRecordCodec::withDates({ { QStringLiteral("d"), 1.5 }, { QStringLiteral("bad"), QStringLiteral("x") } },
            { QStringLiteral("d"), QStringLiteral("bad") });
    EXPECT_EQ(dated.value(QStringLiteral("d")).toDateTime(), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    EXPECT_FALSE(dated.contains(QStringLiteral("bad")));
}

TEST(OQRecords, MissingOrWronglyTypedKeysGiveDefaults)
{
    // The text "1" is not read as a state, "yes" is not read as true, and -5 gives
    // UnknownFreeSpace. A whole-valued double is still taken as a count, while an unreadable date
    // and a list for the error flags give defaults.
    const QVariantMap wrong { { OQBackupPlanPropertiesBackupStateKey, QStringLiteral("1") },
        { OQBackupPlanPropertiesConnectedKey, QStringLiteral("yes") }, { OQBackupPlanPropertiesDeviceFreeSpaceKey, -5 },
        { OQStoredFilesCountKey, 12.0 }, { OQBackupPlanPropertiesLastUpdateTimeKey, QStringLiteral("yesterday") },
        { OQBackupPlanPropertiesBackupPlanErrorsKey, QVariantList { 1 } } };
    const OQBackupPlanProperties properties(wrong);
    EXPECT_EQ(properties.backupState(), 0);
    EXPECT_FALSE(properties.connected());
    EXPECT_EQ(properties.deviceFreeSpace(), OQBackupPlanProperties::UnknownFreeSpace);
    EXPECT_EQ(properties.storedFilesCount(), 12u);
    EXPECT_FALSE(properties.lastUpdateTime().isValid());
    EXPECT_EQ(properties.backupPlanErrors(), 0u);

    // Each wrongly typed key falls back to empty or zero. Inclusion-filter entries that are not
    // valid filter dictionaries are dropped, the empty map included, and a uid of -1 gives 0.
    const OQBackupPlanInfo plan(
        QVariantMap { { OQBackupPlanNameKey, 3 }, { OQBackupPlanPasswordKey, QStringLiteral("text, not data") },
            { OQBackupPlanDeviceInfoKey, QStringLiteral("not a map") },
            { OQBackupPlanInclusionFiltersKey, QVariantList { QStringLiteral("x"), QVariantMap {} } },
            { OQBackupPlanUidKey, -1 } });
    EXPECT_TRUE(plan.name().isEmpty());
    EXPECT_TRUE(plan.password().isEmpty());
    EXPECT_TRUE(plan.deviceInfo().isEmpty());
    EXPECT_TRUE(plan.inclusionFilters().isEmpty());
    EXPECT_EQ(plan.uid(), 0u);

    // List entries that are not plan dictionaries are dropped, and a missing free-space key gives
    // -1.
    const OQBackupDestinationInfo destination(
        QVariantMap { { OQBackupDestinationBackupPlansKey, QVariantList { 1, QStringLiteral("x") } } });
    EXPECT_TRUE(destination.backupPlans().isEmpty());
    EXPECT_EQ(destination.freeDiskSpace(), -1);
    EXPECT_EQ(OQVersionInfo(QVariantMap()).originalSize(), 0u);
    // A byte array where a string is expected is not converted, so the file name stays empty.
    EXPECT_TRUE(OQErrorInfo(QVariantMap { { OQErrorInfoFileNameKey, QByteArray("a") } }).fileName().isEmpty());
}

// The plan, destination and plan-list descriptions must leave out the password in raw, hex and
// base64 form, and the FTP password in the device info, while still naming the plan and its mount
// path.
TEST(OQRecords, PlanDescriptionNeverShowsThePassword)
{
    OQBackupPlanInfo plan = samplePlan();
    const QByteArray password("correct-horse-battery-staple");
    plan.setPassword(password);
    plan.setDeviceInfo({ { QStringLiteral("OQDeviceFTPPassword"), QStringLiteral("ftp-secret") },
        { OQDeviceMountPath, QStringLiteral("/media/disk") } });
    OQBackupDestinationInfo destination;
    destination.setBackupPlans({ plan });
    for (const QString& text :
        { plan.description(), destination.description(), OQBackupPlanInfo::descriptionOfPlans({ plan }) }) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(password)));
        EXPECT_FALSE(text.contains(QString::fromLatin1(password.toHex())));
        EXPECT_FALSE(text.contains(QString::fromLatin1(password.toBase64())));
        EXPECT_FALSE(text.contains(QStringLiteral("ftp-secret")));
        EXPECT_TRUE(text.contains(plan.name()));
        EXPECT_TRUE(text.contains(QStringLiteral("/media/disk")));
    }
}

// Changing a filter in a copy leaves the original's filter untouched. After assignment the copy
// holds different filter objects that still compare equal by content.
TEST(OQRecords, CopiedPlansOwnTheirFilters)
{
    const OQBackupPlanInfo plan = samplePlan();
    OQBackupPlanInfo copy = plan;
    copy.inclusionFilters().first()->setIsActive(false);
    EXPECT_TRUE(plan.inclusionFilters().first()->isActive());
    copy = plan;
    EXPECT_NE(copy.inclusionFilters().first(), plan.inclusionFilters().first());
    EXPECT_TRUE(OQFiltersAreEqual(copy.inclusionFilters(), plan.inclusionFilters()));
}
