#include "ostreld/engine/OQRemoteBackends.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQRemoteSettings.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "support/OQDroppingRelay.h"
#include "support/OQTestDavServer.h"
#include "support/OQTestFtpServer.h"
#include "support/OQTestPrinters.h"
#include "support/OQTestSftpServer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <thread>

namespace {

// The name of the exception `call` raises, or nothing.
std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const OQException& exception) {
        return exception.name().toStdString();
    }
    return {};
}

const std::string refused = OQStoreErrors::DestinationError.toStdString();

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Names sorted and joined by spaces, so that a failure reads as text.
std::string joined(QStringList names)
{
    names.sort();
    return names.join(u' ').toStdString();
}

// A listing as "file folder/ ...".
std::string namesOf(const QList<OQStorageBackend::Entry>& entries)
{
    QStringList names;
    for (const OQStorageBackend::Entry& entry : entries)
        names.append(entry.name + (entry.isFolder ? QStringLiteral("/") : QString()));
    return joined(names);
}

enum class Server { Ftp, Sftp, Dav };

// One kind of remote destination and what its server does.
struct Kind {
    const char* name;
    Server server;
    // The device info's protocol; empty: the device class decides.
    QString protocol;
    QString classId;
    bool tellsFreeSpace;
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

const Kind kinds[] = {
    { "Ftp", Server::Ftp, {}, OQDevicesFactory::FTPDeviceClassId, false },
    { "Ftps", Server::Ftp, QStringLiteral("ftps"), OQDevicesFactory::FTPDeviceClassId, false },
    { "Sftp", Server::Sftp, QStringLiteral("sftp"), OQDevicesFactory::FTPDeviceClassId, true },
    // Apache's mod_dav keeps no quota.
    { "WebDav", Server::Dav, {}, OQDevicesFactory::OnlineDiskDeviceClassId, false },
};

// The kinds that speak TLS.
const Kind tlsKinds[] = { kinds[1], kinds[3] };
// The kinds of FTP.
const Kind ftpKinds[] = { kinds[0], kinds[1] };

// The servers of this program's tests, started once and stopped at the end; each test works in a folder
// of its own on them.
struct Servers {
    OQTestFtpServer ftp;
    OQTestSftpServer sftp;
    OQTestDavServer dav;
    // Why a server does not serve, once it was asked to start; nothing before.
    std::map<Server, std::optional<QString>> problems;
    QTemporaryDir state;

    QString caFile() const { return state.filePath(QStringLiteral("authorities.pem")); }
    QString knownHostsFile() const { return state.filePath(QStringLiteral("known_hosts")); }

    OQRemoteSettings settings() const
    {
        OQRemoteSettings settings;
        settings.extraCaFile = caFile();
        settings.knownHostsFile = knownHostsFile();
        settings.sshIdentityFile = sftp.identityFile();
        return settings;
    }

    OQTestServer& of(Server server)
    {
        switch (server) {
        case Server::Ftp:
            return ftp;
        case Server::Sftp:
            return sftp;
        case Server::Dav:
            break;
        }
        return dav;
    }

    // Starts the server on first use (a program runs only the servers its tests ask for); why it does not
    // serve, or nothing.
    QString problemOf(Server server)
    {
        std::optional<QString>& problem = problems[server];
        if (!problem)
            problem = of(server).start() ? QString() : of(server).reason();
        // Every started server's certificate in one file: the service names one extra authority.
        writeFile(caFile(), readFile(ftp.caFile()) + readFile(dav.caFile()));
        writeFile(knownHostsFile(), sftp.knownHostsLine().toLatin1());
        return problem->isEmpty() ? of(server).reason() : *problem;
    }
};

class OQRemoteBackendsTest : public ::testing::TestWithParam<Kind> {
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_ALL);
        servers = new Servers;
    }

    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }

    void SetUp() override
    {
        const QString problem = servers->problemOf(GetParam().server);
        if (problem.endsWith(QLatin1String("is not installed")))
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        static int folders = 0;
        _folder = QStringLiteral("store%1").arg(++folders);
        OQRemoteSettings::setShared(servers->settings());
    }

    void TearDown() override { OQRemoteSettings::setShared(OQRemoteSettings()); }

    OQTestServer& server() const { return servers->of(GetParam().server); }

    // The plan's device info for this test's folder on the kind's server.
    // `hostAndPort`: where the server is reached, when not directly.
    QVariantMap deviceInfo(const QString& hostAndPort = {}) const
    {
        QVariantMap info { { OQDeviceClassId, GetParam().classId },
            { OQDeviceDestinationHost, hostAndPort.isEmpty() ? server().hostAndPort() : hostAndPort },
            { OQDeviceDestinationUserName, server().userName() },
            { OQDeviceDestinationFolder, server().serverFolder(_folder) } };
        if (!GetParam().protocol.isEmpty())
            info.insert(OQDeviceDestinationProtocol, GetParam().protocol);
        return info;
    }

    // A server that takes keys only is never sent the password.
    QString password() const
    {
        return server().password().isEmpty() ? QStringLiteral("not asked") : server().password();
    }

    // The test's folder on this computer, as the server keeps it.
    QString serverFolder() const { return server().rootPath() + u'/' + _folder; }

    void stopServer() const { server().stop(); }
    bool startServer() const { return server().start(); }

    // The store of the test's folder, made on the server.
    std::unique_ptr<OQStorageBackend> openStore()
    {
        std::unique_ptr<OQStorageBackend> store = OQRemoteBackends::open(deviceInfo(), password());
        store->makeFolder(QStringLiteral("packs"));
        return store;
    }

    static inline Servers* servers = nullptr;
    QString _folder;
};

TEST_P(OQRemoteBackendsTest, RangesAnswerExactlyTheBytesAsked)
{
    const auto store = openStore();
    const QByteArray pack = randomBytes(1000);
    store->put(QStringLiteral("packs/p1"), pack);
    EXPECT_EQ(readFile(serverFolder() + QStringLiteral("/packs/p1")), pack);

    struct Case {
        qint64 offset;
        qint64 length;
        // Empty: the bytes of the range.
        std::string failure;
    };
    const Case cases[] = {
        { 0, 1000, {} },
        { 0, 1, {} },
        { 999, 1, {} },
        { 123, 456, {} },
        { 10, 0, {} },
        { 990, 20, refused },
        { -1, 5, refused },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        QByteArray answered;
        EXPECT_EQ(failureOf([&] { answered = store->get(QStringLiteral("packs/p1"), c.offset, c.length); }), c.failure);
        if (c.failure.empty()) {
            EXPECT_EQ(answered, pack.mid(c.offset, c.length));
        }
    }
    EXPECT_EQ(failureOf([&] { store->get(QStringLiteral("packs/missing"), 0, 10); }), refused);
}

TEST_P(OQRemoteBackendsTest, LargeFilesTravelWhole)
{
    const auto store = openStore();
    QTemporaryDir local;
    const QString sent = local.filePath(QStringLiteral("sent"));
    const QByteArray pack = randomBytes(qsizetype(64) << 20);
    ASSERT_TRUE(writeFile(sent, pack));

    store->putFile(QStringLiteral("packs/big"), sent);
    EXPECT_EQ(readFile(serverFolder() + QStringLiteral("/packs/big")), pack);
    // Only the finished file is there: its temporary name is gone.
    EXPECT_EQ(joined(QDir(serverFolder() + QStringLiteral("/packs")).entryList(QDir::Files)), "big");
    EXPECT_EQ(store->get(QStringLiteral("packs/big"), pack.size() - 4096, 4096), pack.right(4096));

    const QString received = local.filePath(QStringLiteral("received"));
    store->getFile(QStringLiteral("packs/big"), received, pack.size());
    EXPECT_EQ(readFile(received), pack);

    // One byte over the bound is refused, and nothing is left where the file would have gone.
    const QString tooLarge = local.filePath(QStringLiteral("too-large"));
    EXPECT_EQ(failureOf([&] { store->getFile(QStringLiteral("packs/big"), tooLarge, pack.size() - 1); }), refused);
    EXPECT_EQ(joined(QDir(local.path()).entryList(QDir::Files)), "received sent");
}

TEST_P(OQRemoteBackendsTest, ListsFilesAndNestedFolders)
{
    const auto store = openStore();
    store->makeFolder(QStringLiteral("a/b/c"));
    store->makeFolder(QStringLiteral("a/b"));
    store->put(QStringLiteral("a/f"), "xy");

    const QList<OQStorageBackend::Entry> entries = store->list(QStringLiteral("a"));
    EXPECT_EQ(namesOf(entries), "b/ f");
    for (const OQStorageBackend::Entry& entry : entries) {
        if (!entry.isFolder) {
            EXPECT_EQ(entry.size, 2);
        }
    }
    EXPECT_EQ(namesOf(store->list(QStringLiteral("a/b"))), "c/");
    EXPECT_EQ(namesOf(store->list(QString())), "a/ packs/");
    EXPECT_TRUE(store->list(QStringLiteral("missing")).isEmpty());
    EXPECT_TRUE(store->list(QStringLiteral("a/b/c")).isEmpty());
}

TEST_P(OQRemoteBackendsTest, RenamesAndPutsReplaceWhatWasThere)
{
    const auto store = openStore();
    store->put(QStringLiteral("packs/catalog"), "first");
    store->put(QStringLiteral("packs/catalog"), "second");
    EXPECT_EQ(store->get(QStringLiteral("packs/catalog"), 0, 6), "second");

    store->put(QStringLiteral("packs/next"), "third");
    store->rename(QStringLiteral("packs/next"), QStringLiteral("packs/catalog"));
    EXPECT_EQ(store->get(QStringLiteral("packs/catalog"), 0, 5), "third");
    EXPECT_EQ(namesOf(store->list(QStringLiteral("packs"))), "catalog");

    EXPECT_EQ(
        failureOf([&] { store->rename(QStringLiteral("packs/missing"), QStringLiteral("packs/other")); }), refused);
}

TEST_P(OQRemoteBackendsTest, RemovingWhatIsNotThereIsFine)
{
    const auto store = openStore();
    store->remove(QStringLiteral("packs/never"));
    store->put(QStringLiteral("packs/p"), "bytes");
    store->remove(QStringLiteral("packs/p"));
    EXPECT_TRUE(store->list(QStringLiteral("packs")).isEmpty());
    EXPECT_FALSE(QFile::exists(serverFolder() + QStringLiteral("/packs/p")));
    store->remove(QStringLiteral("packs/p"));
}

TEST_P(OQRemoteBackendsTest, FreeSpaceWhereTheServerTells)
{
    const auto store = openStore();
    const std::optional<qint64> free = store->freeSpace();
    EXPECT_EQ(free.has_value(), GetParam().tellsFreeSpace);
    if (free) {
        EXPECT_GT(*free, 0);
    }
}

TEST_P(OQRemoteBackendsTest, NamesOutsideTheStoreAreRefusedBeforeAnythingIsSent)
{
    const auto store = openStore();
    for (const QString& name : { QString(), QStringLiteral("/packs/p"), QStringLiteral("packs/"),
             QStringLiteral("packs//p"), QStringLiteral(".."), QStringLiteral("packs/../../p"), QStringLiteral("."),
             QStringLiteral("packs/p\r\nDELE x") }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(failureOf([&] { store->put(name, "x"); }), refused);
        EXPECT_EQ(failureOf([&] { store->get(name, 0, 1); }), refused);
        EXPECT_EQ(failureOf([&] { store->remove(name); }), refused);
        EXPECT_EQ(failureOf([&] { store->rename(QStringLiteral("packs/p"), name); }), refused);
        EXPECT_EQ(failureOf([&] { store->makeFolder(name); }), refused);
    }
    EXPECT_EQ(joined(QDir(serverFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)), "packs");
    EXPECT_TRUE(QDir(serverFolder() + QStringLiteral("/packs")).isEmpty());
}

TEST_P(OQRemoteBackendsTest, WrongCredentialsAreRefused)
{
    QString password = QStringLiteral("wrong");
    if (GetParam().server == Server::Sftp) {
        OQRemoteSettings settings = servers->settings();
        settings.sshIdentityFile = servers->sftp.strangerIdentityFile();
        OQRemoteSettings::setShared(settings);
    }
    const auto store = OQRemoteBackends::open(deviceInfo(), password);
    EXPECT_EQ(failureOf([&] { store->list(QString()); }), refused);
}

class OQRemoteTlsBackendsTest : public OQRemoteBackendsTest { };

TEST_P(OQRemoteTlsBackendsTest, CertificatesAreAlwaysVerified)
{
    OQRemoteSettings settings = servers->settings();
    settings.extraCaFile.clear();
    OQRemoteSettings::setShared(settings);
    const auto store = OQRemoteBackends::open(deviceInfo(), password());
    EXPECT_EQ(failureOf([&] { store->list(QString()); }), refused);
}

class OQFtpLoginsTest : public OQRemoteBackendsTest { };

// A read that runs to a file's end, or near it, keeps the login; one that stops well before it costs the
// next request a new login.
TEST_P(OQFtpLoginsTest, ReadsNearAFilesEndKeepTheLogin)
{
    const auto store = openStore();
    const QByteArray small = randomBytes(100000);
    const QByteArray large = randomBytes(2 << 20);
    store->put(QStringLiteral("packs/small"), small);
    store->put(QStringLiteral("packs/large"), large);
    // A restore learns the sizes of packs from their folder's listing.
    store->list(QStringLiteral("packs"));
    const QByteArray later = randomBytes(50000);
    store->put(QStringLiteral("packs/later"), later);

    struct Read {
        const char* name;
        qint64 offset;
        qint64 length;
        int logins;
    };
    const Read reads[] = {
        { "small", 0, small.size(), 0 },
        { "small", 10, 20, 0 },
        { "large", large.size() - 1000, 1000, 0 },
        // Stops well before the end: the next request logs in.
        { "large", large.size() - 300000, 1000, 0 },
        { "small", 99990, 10, 1 },
        { "large", 1000, 1000, 0 },
        { "large", large.size() - 1, 1, 1 },
        // Not in the listing: the first read learns its size.
        { "later", 0, 10, 0 },
        { "later", later.size() - 10, 10, 1 },
        { "later", 100, 10, 0 },
    };
    const QMap<QString, QByteArray> files { { QStringLiteral("small"), small }, { QStringLiteral("large"), large },
        { QStringLiteral("later"), later } };
    for (const Read& read : reads) {
        SCOPED_TRACE(testing::Message() << read.name << " " << read.offset << "+" << read.length);
        const QByteArray file = files.value(QLatin1String(read.name));
        const int before = servers->ftp.logins();
        EXPECT_EQ(store->get(QStringLiteral("packs/") + QLatin1String(read.name), read.offset, read.length),
            file.mid(read.offset, read.length));
        EXPECT_EQ(servers->ftp.logins() - before, read.logins);
    }
}

// A server that went away is told apart from one that refuses, at once, and the same store works again
// once the server is back.
TEST_P(OQRemoteBackendsTest, StoppedServerIsGoneUntilItIsBack)
{
    const auto store = openStore();
    store->put(QStringLiteral("packs/before"), "1");
    stopServer();
    const std::string gone = OQStoreErrors::DestinationGone.toStdString();
    EXPECT_EQ(failureOf([&] { store->put(QStringLiteral("packs/during"), "2"); }), gone);
    EXPECT_EQ(failureOf([&] { store->list(QStringLiteral("packs")); }), gone);
    EXPECT_EQ(
        failureOf([&] { OQRemoteBackends::open(deviceInfo(), password())->get(QStringLiteral("packs/before"), 0, 1); }),
        gone);

    ASSERT_TRUE(startServer()) << servers->problemOf(GetParam().server).toStdString();
    store->put(QStringLiteral("packs/after"), "3");
    EXPECT_EQ(namesOf(store->list(QStringLiteral("packs"))), "after before");
}

// A connection the store kept between two calls was lost meanwhile (the server restarted, or dropped it as
// idle) and looks alive until the next call speaks on it: that call, of any kind (an upload, a read, a
// listing, a command), still reaches the server, on a new connection, rather than failing the run.
TEST_P(OQRemoteBackendsTest, ACallOnALostKeptConnectionGoesThroughOnANewOne)
{
    OQDroppingRelay relay(quint16(QUrl(QStringLiteral("tcp://") + server().hostAndPort()).port()));
    ASSERT_NE(relay.port(), 0);
    const std::unique_ptr<OQStorageBackend> store
        = OQRemoteBackends::open(deviceInfo(QStringLiteral("127.0.0.1:%1").arg(relay.port())), password());
    store->makeFolder(QStringLiteral("packs"));
    store->put(QStringLiteral("packs/p1"), "first");
    // The calls so far went over one kept connection.
    ASSERT_EQ(relay.accepted(), 1);
    const std::vector<std::pair<const char*, std::function<void()>>> calls {
        { "put", [&] { store->put(QStringLiteral("packs/p2"), "second"); } },
        { "get", [&] { EXPECT_EQ(store->get(QStringLiteral("packs/p1"), 0, 5), "first"); } },
        { "list", [&] { EXPECT_EQ(namesOf(store->list(QStringLiteral("packs"))), "p1 p2"); } },
        { "rename", [&] { store->rename(QStringLiteral("packs/p2"), QStringLiteral("packs/p3")); } },
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The last word of the server on the kept connection is a refusal (of a missing file).
        store->remove(QStringLiteral("packs/missing"));
        relay.dropKeptConnections();
        try {
            call();
        } catch (const OQException& exception) {
            ADD_FAILURE() << exception.logText(QString()).toStdString();
        }
    }
    EXPECT_EQ(namesOf(store->list(QStringLiteral("packs"))), "p1 p3");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OQRemoteBackendsTest, ::testing::ValuesIn(kinds), [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(
    Servers, OQFtpLoginsTest, ::testing::ValuesIn(ftpKinds), [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(
    Servers, OQRemoteTlsBackendsTest, ::testing::ValuesIn(tlsKinds), [](const auto& info) { return info.param.name; });

// An SFTP server met for the first time is trusted and its key written down; a known server showing
// another key is refused, and the key written down stays.
class OQSftpHostKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_ALL);
        server = new OQTestSftpServer;
        if (OQTestSftpServer::isInstalled())
            started = server->start();
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (!OQTestSftpServer::isInstalled())
            GTEST_SKIP() << "openssh-server is not installed";
        ASSERT_TRUE(started) << server->reason().toStdString();
    }

    std::string listWithKnownHosts(const QByteArray& knownHosts)
    {
        if (!knownHosts.isNull()) {
            EXPECT_TRUE(writeFile(knownHostsFile(), knownHosts));
        }
        return failureOf([&] { openOn(*server)->list(QString()); });
    }

    // A store on `sftp`, which connects on its first call.
    std::unique_ptr<OQStorageBackend> openOn(const OQTestSftpServer& sftp) const
    {
        OQRemoteSettings settings;
        settings.knownHostsFile = knownHostsFile();
        settings.sshIdentityFile = sftp.identityFile();
        OQRemoteSettings::setShared(settings);
        const QVariantMap info { { OQDeviceDestinationProtocol, QStringLiteral("sftp") },
            { OQDeviceDestinationHost, sftp.hostAndPort() }, { OQDeviceDestinationUserName, sftp.userName() },
            { OQDeviceDestinationFolder, sftp.rootPath() } };
        std::unique_ptr<OQStorageBackend> store = OQRemoteBackends::open(info, QString());
        OQRemoteSettings::setShared(OQRemoteSettings());
        return store;
    }

    QString knownHostsFile() const { return _state.filePath(QStringLiteral("known_hosts")); }

    static inline OQTestSftpServer* server = nullptr;
    static inline bool started = false;
    QTemporaryDir _state;
};

// The key part of a known_hosts line: its type and the key itself.
QByteArray keyOf(const QByteArray& line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    return fields.mid(1, 2).join(' ');
}

TEST_F(OQSftpHostKeyTest, FirstContactWritesTheServersKey)
{
    EXPECT_EQ(listWithKnownHosts({}), "");
    EXPECT_EQ(keyOf(readFile(knownHostsFile())), keyOf(server->knownHostsLine().toLatin1()));
    EXPECT_EQ(listWithKnownHosts({}), "");
}

// Servers met for the first time by transfers on several threads at once are all written down, once.
TEST_F(OQSftpHostKeyTest, FirstContactsAtOnceAreAllWrittenDown)
{
    std::vector<std::unique_ptr<OQTestSftpServer>> others;
    std::vector<const OQTestSftpServer*> sftps { server };
    for (int i = 0; i < 3; ++i) {
        others.push_back(std::make_unique<OQTestSftpServer>());
        ASSERT_TRUE(others.back()->start()) << others.back()->reason().toStdString();
        sftps.push_back(others.back().get());
    }
    const auto listAllAtOnce = [&] {
        std::vector<std::unique_ptr<OQStorageBackend>> stores;
        for (const OQTestSftpServer* sftp : sftps)
            stores.push_back(openOn(*sftp));
        std::vector<std::string> failures(stores.size());
        std::latch start(qsizetype(stores.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < stores.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                failures[i] = failureOf([&] { stores[i]->list(QString()); });
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return failures;
    };
    // A few rounds from an empty file: a lost line shows in one at least.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(knownHostsFile());
        EXPECT_EQ(listAllAtOnce(), std::vector<std::string>(sftps.size()));
        const QList<QByteArray> lines = readFile(knownHostsFile()).trimmed().split('\n');
        EXPECT_EQ(lines.size(), qsizetype(sftps.size()));
        for (const OQTestSftpServer* sftp : sftps) {
            const QByteArray host = sftp->hostAndPort().toLatin1().replace("127.0.0.1:", "[127.0.0.1]:");
            const QByteArray line = host + ' ' + keyOf(sftp->knownHostsLine().toLatin1());
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        }
    }
    // Known now: nothing more is written.
    const QByteArray known = readFile(knownHostsFile());
    EXPECT_EQ(listAllAtOnce(), std::vector<std::string>(sftps.size()));
    EXPECT_EQ(readFile(knownHostsFile()), known);
}

TEST_F(OQSftpHostKeyTest, AnotherKeyThanTheKnownOneIsRefused)
{
    QFile stranger(server->strangerIdentityFile() + QStringLiteral(".pub"));
    ASSERT_TRUE(stranger.open(QIODevice::ReadOnly));
    const QByteArray knownHosts = server->hostAndPort().toLatin1().replace("127.0.0.1:", "[127.0.0.1]:") + ' '
        + keyOf("host " + stranger.readAll()) + '\n';
    EXPECT_EQ(listWithKnownHosts(knownHosts), refused);
    EXPECT_EQ(readFile(knownHostsFile()), knownHosts);
}

} // namespace
