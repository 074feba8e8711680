#include "OQEngineFixture.h"
#include "OQMemoryBackend.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQEngine.h"
#include "ostreld/engine/OQEngineListener.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQServerStoreLock.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"

#include <QDir>
#include <QSet>
#include <QTest>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QString password = QStringLiteral("s3cret-of-the-account");

// Plans backed up to a server held in memory (OQMemoryServer), as the service reaches one.
class OQRemoteStoreTest : public OQEngineFixture {
protected:
    OQRemoteStoreTest()
    {
        OQStoreBackends::setLocalFolder(localState());
        OQStoreBackends::setOpener([server = _server](const QVariantMap& deviceInfo) {
            EXPECT_EQ(deviceInfo.value(OQDeviceDestinationPassword).toString(), password);
            return std::make_unique<OQMemoryBackend>(server);
        });
        // Tried twice more at once: the tests need no pause, only the attempts.
        OQStoreBackends::setRetryDelays({ 0ms, 0ms });
    }
    ~OQRemoteStoreTest() override
    {
        OQStoreBackends::setOpener(nullptr);
        OQStoreBackends::setLocalFolder(QString());
    }

    QString localState() const { return scratch(QStringLiteral("state")); }

    OQBackupPlanInfo remotePlan(bool secure = false) const
    {
        OQBackupPlanInfo remote = plan(secure);
        remote.setUid(::getuid());
        remote.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
            { OQDeviceDestinationProtocol, QStringLiteral("sftp") },
            { OQDeviceDestinationHost, QStringLiteral("backup.example:2222") },
            { OQDeviceDestinationUserName, QStringLiteral("ann") }, { OQDeviceDestinationPassword, password },
            { OQDeviceIsSecure, secure } });
        return remote;
    }

    QStringList serverPacks() const { return _server->names().filter(QStringLiteral(".pack")); }
    // The catalog copies of a plan on the server, oldest first.
    QStringList catalogCopies(const OQBackupPlanInfo& plan) const
    {
        return _server->names().filter(OQPlanStore::storeName(plan.id()) + QStringLiteral("/catalog-"));
    }

    // Everything the server holds of one plan's store, names included.
    QByteArray serverBytesOf(const QString& backupPlanId) const
    {
        QByteArray bytes;
        for (const QString& name : _server->names().filter(OQPlanStore::storeName(backupPlanId) + QLatin1Char('/')))
            bytes += name.toUtf8() + _server->file(name);
        return bytes;
    }

    OQRestorer::Order everything(const QString& toPath, double date = std::numeric_limits<double>::infinity()) const
    {
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Recursive;
        order.paths = { source() };
        order.toPath = toPath;
        order.snapshotDate = date;
        return order;
    }

    const std::shared_ptr<OQMemoryServer> _server = std::make_shared<OQMemoryServer>();
};

// Back up, change, back up again: every version comes back byte for byte from the server, and a
// secure plan's server sees neither names nor contents, nor anyone the account's password.
TEST_F(OQRemoteStoreTest, EveryVersionComesBackFromTheServer)
{
    for (const bool secure : { false, true }) {
        SCOPED_TRACE(secure);
        const QString id = QStringLiteral("PLAN-%1").arg(secure);
        OQBackupPlanInfo plan = remotePlan(secure);
        plan.setId(id);
        oqWriteFile(source() + QStringLiteral("/notes/diary-entry.txt"), "Dear diary, first day.");
        oqWriteFile(source() + QStringLiteral("/photo.raw"), oqRandomBytes(5000000, 7));
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        const std::map<std::string, std::string> first = oqTreeOf(source());
        oqWriteFile(source() + QStringLiteral("/notes/diary-entry.txt"), "Dear diary, second day.");
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        const std::map<std::string, std::string> second = oqTreeOf(source());

        OQPlanStore store(plan, false);
        OQCatalog catalog(store.catalogPath(), false, store.keys());
        const QString diary = source() + QStringLiteral("/notes/diary-entry.txt");
        const QList<QVariantMap> versions = OQCatalogBrowser(catalog).versions(diary);
        ASSERT_EQ(versions.size(), 2);
        const std::vector<std::map<std::string, std::string>> expected { first, second };
        for (qsizetype i = 0; i < versions.size(); ++i) {
            OQRestorer::Order byVersion;
            byVersion.kind = OQRestorer::Order::Version;
            byVersion.paths = { diary };
            byVersion.versionId = versions[i].value(OQVersionInfoIdKey).toLongLong();
            byVersion.toPath = scratch(QStringLiteral("version-%1-%2").arg(id).arg(i));
            EXPECT_TRUE(restore(plan, byVersion).isEmpty());
            EXPECT_EQ(
                oqTreeOf(byVersion.toPath).at("diary-entry.txt"), expected[size_t(i)].at("notes/diary-entry.txt"));
        }
        const QString whole = scratch(QStringLiteral("whole-%1").arg(id));
        EXPECT_TRUE(restore(plan, everything(whole)).isEmpty());
        EXPECT_EQ(oqTreeOf(whole + QStringLiteral("/src")), second);

        // The packs left this computer: only the catalog stays in the service's state.
        EXPECT_FALSE(serverPacks().isEmpty());
        EXPECT_TRUE(QDir(store.packsFolder()).entryList({ QStringLiteral("*.pack") }, QDir::Files).isEmpty());
        const QByteArray server = serverBytesOf(id);
        EXPECT_FALSE(server.contains(password.toUtf8()));
        if (secure) {
            EXPECT_FALSE(server.contains("diary-entry"));
            EXPECT_FALSE(server.contains("Dear diary"));
            // Nor the folders the plan backs up, which its definition keeps sealed.
            EXPECT_FALSE(server.contains(source().toUtf8()));
        }
    }
}

// The server goes away in the middle of a run and stays away: the run stops as the destination's
// failure; once it is back the next run completes, sending none of the packs it already holds again,
// and every snapshot, the one before the failure too, restores.
TEST_F(OQRemoteStoreTest, ARunCutByTheServerGoesOnStoringNothingTwice)
{
    const OQBackupPlanInfo plan = remotePlan();
    oqWriteFile(source() + QStringLiteral("/first.txt"), "before the failure");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const std::map<std::string, std::string> before = oqTreeOf(source());
    // Each file larger than the largest object kept in memory is a pack of its own.
    for (int i = 0; i < 4; ++i)
        oqWriteFile(source() + QStringLiteral("/large-%1.bin").arg(i), oqRandomBytes(4500000, quint32(i)));
    _server->goAwayAfterStoring(2);
    try {
        backup(plan);
        FAIL() << "the run went on without its server";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.name(), OQStoreErrors::DestinationGone);
    }
    const QStringList sentBeforeFailure = serverPacks();
    EXPECT_FALSE(sentBeforeFailure.isEmpty());

    _server->comeBack();
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    // Every pack sent is named by the catalog: none was orphaned by the failure and sent anew.
    const QStringList stored = _server->stored();
    EXPECT_EQ(stored.filter(QStringLiteral(".pack")).size(), serverPacks().size());
    for (const QString& pack : serverPacks())
        EXPECT_EQ(stored.count(pack), 1) << qPrintable(pack);
    for (const QString& pack : sentBeforeFailure)
        EXPECT_TRUE(serverPacks().contains(pack)) << qPrintable(pack);

    const QList<double> dates = snapshotDates(plan);
    ASSERT_EQ(dates.size(), 2);
    EXPECT_TRUE(restore(plan, everything(scratch(QStringLiteral("at0")), dates[0])).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("at0/src"))), before);
    EXPECT_TRUE(restore(plan, everything(scratch(QStringLiteral("at1")), dates[1])).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("at1/src"))), oqTreeOf(source()));
}

// A restore asks the server for spans of packs, not for each file's object: a few requests for many
// small files.
TEST_F(OQRemoteStoreTest, ARestoreReadsPacksInSpans)
{
    const OQBackupPlanInfo plan = remotePlan(true);
    for (int i = 0; i < 300; ++i)
        oqWriteFile(source() + QStringLiteral("/many/file-%1.bin").arg(i), oqRandomBytes(20000, quint32(i)));
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const int before = _server->callsOf(QStringLiteral("get"));
    const QString target = scratch(QStringLiteral("back"));
    EXPECT_TRUE(restore(plan, everything(target)).isEmpty());
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
    EXPECT_LE(_server->callsOf(QStringLiteral("get")) - before, 10);
}

// A server away for a moment costs the run nothing.
TEST_F(OQRemoteStoreTest, AServerAwayForAMomentIsTriedAgain)
{
    const OQBackupPlanInfo plan = remotePlan();
    oqWriteFile(source() + QStringLiteral("/a.txt"), "A");
    _server->goAway(2);
    EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    EXPECT_EQ(snapshotDates(plan).size(), 1);
}

// Another computer, or this one after losing the service's state, finds the plan on the server and
// restores from the catalog copy there; a copy altered on the server is refused.
TEST_F(OQRemoteStoreTest, AFreshStateReattachesFromTheServer)
{
    const OQBackupPlanInfo plan = remotePlan(true);
    oqWriteFile(source() + QStringLiteral("/a.txt"), "alpha");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    ASSERT_TRUE(QDir(localState()).removeRecursively());

    const std::optional<OQBackupDestinationInfo> destination = OQDestinationProbe::query(plan.deviceInfo(), ::getuid());
    ASSERT_TRUE(destination.has_value());
    EXPECT_TRUE(destination->deviceIsConnected());
    ASSERT_EQ(destination->backupPlans().size(), 1);
    const OQBackupPlanInfo found = destination->backupPlans().constFirst();
    EXPECT_EQ(found.id(), plan.id());
    EXPECT_FALSE(found.deviceInfo().contains(OQDeviceDestinationPassword));
    EXPECT_TRUE(OQPlanStore::passwordMatches(found, plan.password()));

    EXPECT_TRUE(restore(plan, everything(scratch(QStringLiteral("back")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("back/src"))), oqTreeOf(source()));

    // The next run goes on with the catalog it fetched.
    oqWriteFile(source() + QStringLiteral("/b.txt"), "beta");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    EXPECT_EQ(snapshotDates(plan).size(), 2);

    ASSERT_TRUE(QDir(localState()).removeRecursively());
    ASSERT_EQ(catalogCopies(plan).size(), 1);
    const QString copy = catalogCopies(plan).constFirst();
    QByteArray altered = _server->file(copy);
    ASSERT_FALSE(altered.isEmpty());
    altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 1);
    _server->setFile(copy, altered);
    try {
        OQPlanStore refused(plan, false);
        ADD_FAILURE() << "an altered catalog copy was taken";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.name(), OQStoreErrors::DestinationError);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("%1/%2/%3/catalog.db")
                                       .arg(localState())
                                       .arg(::getuid())
                                       .arg(OQPlanStore::storeName(plan.id()))));
}

// The catalog copy is never replaced in place: a connection lost while a new copy travels leaves the
// older one, lost before the older one is removed leaves both, and the newest whole copy is the one a
// fresh state starts from. The next run leaves its own copy only.
TEST_F(OQRemoteStoreTest, ALostConnectionWhileTheCatalogCopyIsReplacedLeavesACopy)
{
    const struct {
        const char* lostAt;
        bool alterNewest;
        // A copy in place completes the run, whatever becomes of the older ones.
        bool runCompletes;
        qsizetype copiesLeft;
        // Of the second run's changed file: whether the copy a fresh state starts from holds it.
        bool secondRunRestored;
    } drops[] = {
        { "put", false, false, 1, false },
        { "remove", false, true, 2, true },
        { "remove", true, true, 2, false },
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(QStringLiteral("%1, newest altered: %2")
                         .arg(QLatin1String(drop.lostAt))
                         .arg(drop.alterNewest)
                         .toStdString());
        OQBackupPlanInfo plan = remotePlan();
        plan.setId(QStringLiteral("PLAN-%1-%2").arg(QLatin1String(drop.lostAt)).arg(drop.alterNewest));
        const QString file = source() + QStringLiteral("/a.txt");
        oqWriteFile(file, "first");
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        const std::map<std::string, std::string> first = oqTreeOf(source());
        oqWriteFile(file, "second, longer");
        _server->goAwayAt(QString::fromLatin1(drop.lostAt), QStringLiteral("/catalog-"));
        if (drop.runCompletes)
            EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        else
            EXPECT_THROW(backup(plan), OQException);
        _server->comeBack();
        const QStringList copies = catalogCopies(plan);
        ASSERT_EQ(copies.size(), drop.copiesLeft);
        if (drop.alterNewest) {
            QByteArray altered = _server->file(copies.constLast());
            altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 1);
            _server->setFile(copies.constLast(), altered);
        }

        ASSERT_TRUE(QDir(localState()).removeRecursively());
        const QString target = scratch(QStringLiteral("back-%1").arg(plan.id()));
        EXPECT_TRUE(restore(plan, everything(target)).isEmpty());
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), drop.secondRunRestored ? oqTreeOf(source()) : first);

        // The lock of a run cut short stays with the state it lost; once stale, the fresh state goes on.
        _server->setFile(OQServerStoreLock::nameIn(OQPlanStore::storeName(plan.id())),
            OQServerStoreLock::encode({ QStringLiteral("lost"), QString(),
                QDateTime::currentDateTimeUtc().addSecs(-OQServerStoreLock::staleAfter.count()) }));
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        ASSERT_EQ(catalogCopies(plan).size(), 1);
        EXPECT_FALSE(copies.contains(catalogCopies(plan).constFirst()));
        ASSERT_TRUE(QDir(localState()).removeRecursively());
        const QString again = scratch(QStringLiteral("again-%1").arg(plan.id()));
        EXPECT_TRUE(restore(plan, everything(again)).isEmpty());
        EXPECT_EQ(oqTreeOf(again + QStringLiteral("/src")), oqTreeOf(source()));
    }
}

// A run that changes nothing sends no catalog copy, since the one there restores the same files; a run
// that adds, changes or removes a file sends one, and a fresh state restores what it left.
TEST_F(OQRemoteStoreTest, OnlyARunThatChangedSomethingSendsACatalogCopy)
{
    const OQBackupPlanInfo plan = remotePlan();
    const QString file = source() + QStringLiteral("/a.txt");
    oqWriteFile(file, "first");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const struct {
        const char* change;
        std::function<void()> make;
        bool sendsCopy;
    } runs[] = {
        { "none", [] {}, false },
        { "changed", [&] { oqWriteFile(file, "second"); }, true },
        { "none again", [] {}, false },
        { "added", [&] { oqWriteFile(source() + QStringLiteral("/b.txt"), "beta"); }, true },
        { "removed", [&] { QFile::remove(file); }, true },
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.change);
        const QStringList before = catalogCopies(plan);
        run.make();
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        ASSERT_EQ(catalogCopies(plan).size(), 1);
        EXPECT_EQ(catalogCopies(plan) != before, run.sendsCopy);
    }
    ASSERT_TRUE(QDir(localState()).removeRecursively());
    const QString target = scratch(QStringLiteral("back"));
    EXPECT_TRUE(restore(plan, everything(target)).isEmpty());
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
}

// Two installations never write one store at once. A run that meets another installation's lock is
// refused, naming the holder, and stores nothing; a lock of its own installation (left by a run cut
// short), a stale one or an unreadable one is taken over; a run's lock goes with it.
TEST_F(OQRemoteStoreTest, OneInstallationWritesAStoreAtATime)
{
    const OQBackupPlanInfo plan = remotePlan();
    const QString lock = OQServerStoreLock::nameIn(OQPlanStore::storeName(plan.id()));
    oqWriteFile(source() + QStringLiteral("/a.txt"), "A");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    EXPECT_FALSE(_server->names().contains(lock));
    const std::optional<QByteArray> own = OQStoreFile::read(QStringLiteral("%1/%2/%3/installation")
                                                                .arg(localState())
                                                                .arg(::getuid())
                                                                .arg(OQPlanStore::storeName(plan.id())),
        64);
    ASSERT_TRUE(own.has_value());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 stale = OQServerStoreLock::staleAfter.count();
    const struct {
        const char* holder;
        QByteArray lock;
        bool refused;
    } locks[] = {
        { "another installation",
            OQServerStoreLock::encode({ QStringLiteral("elsewhere"), QStringLiteral("laptop"), now.addSecs(-60) }),
            true },
        { "another installation, stale",
            OQServerStoreLock::encode(
                { QStringLiteral("elsewhere"), QStringLiteral("laptop"), now.addSecs(-stale - 60) }),
            false },
        { "this installation", OQServerStoreLock::encode({ QString::fromLatin1(*own), QString(), now }), false },
        { "unreadable", QByteArray("\x00\x01 not a lock"), false },
    };
    int change = 0;
    for (const auto& held : locks) {
        SCOPED_TRACE(held.holder);
        _server->setFile(lock, held.lock);
        oqWriteFile(source() + QStringLiteral("/a.txt"), QByteArray::number(++change));
        const qsizetype storedBefore = _server->stored().size();
        if (held.refused) {
            try {
                backup(plan);
                ADD_FAILURE() << "a second installation wrote the store";
            } catch (const OQException& exception) {
                EXPECT_EQ(exception.name(), OQStoreErrors::DestinationError);
                EXPECT_TRUE(exception.reason().contains(QLatin1String("elsewhere on laptop")))
                    << exception.reason().toStdString();
            }
            EXPECT_EQ(_server->stored().size(), storedBefore);
            EXPECT_EQ(_server->file(lock), held.lock);
        } else {
            EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
            EXPECT_FALSE(_server->names().contains(lock));
        }
    }

    // Two installations at once: the second is refused until the first's run ends.
    std::optional<OQPlanStore> first(std::in_place, plan, true);
    first->lockServer();
    first->awaitServer();
    OQStoreBackends::setLocalFolder(scratch(QStringLiteral("other-installation")));
    OQPlanStore second(plan, true);
    EXPECT_THROW(second.lockServer(), OQException);
    first.reset();
    EXPECT_NO_THROW(second.lockServer());
    EXPECT_TRUE(_server->names().contains(lock));
}

// What a server answers is held to what was asked: an altered pack is refused by its hash, a range
// cut short or grown is refused, and names no store made never reach a call.
TEST_F(OQRemoteStoreTest, HostileAnswersAreRefused)
{
    const OQBackupPlanInfo plan = remotePlan();
    oqWriteFile(source() + QStringLiteral("/a.txt"), QByteArray("contents of a ").repeated(100));
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);

    const struct {
        const char* what;
        std::function<QByteArray(const QString&, QByteArray)> filter;
    } answers[] = {
        { "altered",
            [](const QString&, QByteArray bytes) { return bytes.isEmpty() ? bytes : bytes.replace(0, 1, "\x7f"); } },
        { "cut short", [](const QString&, QByteArray bytes) { return bytes.left(bytes.size() / 2); } },
        { "grown", [](const QString&, QByteArray bytes) { return bytes + QByteArray(1 << 20, 'x'); } },
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.what);
        _server->setAnswerFilter([&](const QString& name, QByteArray bytes) {
            return name.endsWith(QLatin1String(".pack")) ? answer.filter(name, std::move(bytes)) : bytes;
        });
        const QString target = scratch(QString::fromLatin1(answer.what));
        const QList<OQErrorInfo> failed = restore(plan, everything(target));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/src/a.txt")));
    }
    _server->setAnswerFilter(nullptr);

    _server->setExtraListing({ QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../outside"),
        QStringLiteral("a/b"), QStringLiteral("OstrelBackup-../x"), QString() });
    const std::optional<OQBackupDestinationInfo> destination = OQDestinationProbe::query(plan.deviceInfo(), ::getuid());
    ASSERT_TRUE(destination.has_value());
    EXPECT_EQ(destination->backupPlans().size(), 1);
    // A run cut short makes the next one look for packs nobody names, in listings with those names too.
    oqWriteFile(source() + QStringLiteral("/large.bin"), oqRandomBytes(4500000, 3));
    oqWriteFile(source() + QStringLiteral("/other.bin"), oqRandomBytes(4500000, 4));
    _server->goAwayAfterStoring(1);
    EXPECT_THROW(backup(plan), OQException);
    _server->comeBack();
    EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    EXPECT_EQ(_server->uncleanNames(), QStringList());
    EXPECT_TRUE(restore(plan, everything(scratch(QStringLiteral("after")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("after/src"))), oqTreeOf(source()));
}

// The latest state each plan told.
class StateRecorder final : public OQEngineListener {
public:
    void propertiesChanged(uint, const QString&, const OQBackupPlanProperties& properties) override
    {
        latest = properties;
        ++told;
    }
    void scanProgressed(uint, const QString&, quint64) override { }
    void fileTransferring(uint, const QString&, const OQTransferInfo&) override { }
    void freeSpaceChanged(uint, const QString&, quint64) override { }

    OQBackupPlanProperties latest;
    int told = 0;
};

struct ServerFault {
    const char* fault;
    std::function<void(OQMemoryServer&)> make;
    quint32 error;
    bool connected;
};

// What a server may do to a plan's run: away (not connected, 0x04), full (0x01), refusing (0x02),
// its store locked by another installation (0x02).
QList<ServerFault> serverFaults()
{
    return {
        { "away", [](OQMemoryServer& server) { server.goAway(); }, OQBackupPlanProperties::BackupFolderNotFound,
            false },
        { "full", [](OQMemoryServer& server) { server.setFull(true); }, OQBackupPlanProperties::NotEnoughFreeSpace,
            true },
        { "refusing", [](OQMemoryServer& server) { server.setRefusing(true); }, OQBackupPlanProperties::NoAccessRights,
            true },
        { "locked",
            [](OQMemoryServer& server) {
                server.setFile(OQServerStoreLock::nameIn(OQPlanStore::storeName(QStringLiteral("PLAN-locked"))),
                    OQServerStoreLock::encode(
                        { QStringLiteral("elsewhere"), QStringLiteral("laptop"), QDateTime::currentDateTimeUtc() }));
            },
            OQBackupPlanProperties::NoAccessRights, true },
    };
}

// The service tells what the server did; a server that was away is tried again and the plan's
// backup goes on once it answers. `planOf` makes the plan of an id, before its fault.
void expectTheServersFailuresShow(OQMemoryServer& server, const QString& failedTransfers,
    const std::function<OQBackupPlanInfo(const QString& id)>& planOf)
{
    for (const ServerFault& fault : serverFaults()) {
        SCOPED_TRACE(fault.fault);
        StateRecorder states;
        OQEngine engine(states, false, 3600, failedTransfers);
        engine.setReconnectInterval(20ms);
        const OQBackupPlanInfo plan = planOf(QStringLiteral("PLAN-%1").arg(QString::fromLatin1(fault.fault)));
        fault.make(server);
        engine.start({ { ::getuid(), plan } }, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return states.latest.backupPlanErrors() != 0; }, 60000));
        EXPECT_EQ(states.latest.backupPlanErrors(), fault.error);
        EXPECT_EQ(states.latest.connected(), fault.connected);
        EXPECT_NE(states.latest.backupState(), OQBackupPlanProperties::BackupCompleted);

        server.comeBack();
        server.setFull(false);
        server.setRefusing(false);
        if (!fault.connected) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return states.latest.backupState() == OQBackupPlanProperties::BackupCompleted; }, 60000));
            EXPECT_TRUE(states.latest.connected());
            EXPECT_EQ(states.latest.backupPlanErrors(), 0u);
        }
    }
}

TEST_F(OQRemoteStoreTest, TheServersFailuresShowInThePlansState)
{
    oqWriteFile(source() + QStringLiteral("/a.txt"), "A");
    expectTheServersFailuresShow(*_server, scratch(QStringLiteral("FailedTransfers")), [&](const QString& id) {
        OQBackupPlanInfo plan = remotePlan();
        plan.setId(id);
        return plan;
    });
}

// A run with nothing to send walks its sources while the server is checked, but still ends as the
// server answered: it does not complete on a server away, full, refusing or locked by another
// installation.
TEST_F(OQRemoteStoreTest, AnUnchangedRunStillTellsWhatTheServerDid)
{
    oqWriteFile(source() + QStringLiteral("/a.txt"), "A");
    expectTheServersFailuresShow(*_server, scratch(QStringLiteral("FailedTransfers")), [&](const QString& id) {
        OQBackupPlanInfo plan = remotePlan();
        plan.setId(id);
        EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        return plan;
    });
}

} // namespace
