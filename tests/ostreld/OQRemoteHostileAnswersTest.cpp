/*
 * Tests that the remote storage backends hold a server's answers to what was asked: listings,
 * ranged reads, downloads, status codes, a silent server and quotas. Before each backend call, a
 * test sets the canned answer of a raw HTTP test server. The fixture puts a one-second stall
 * timeout into the shared remote settings, then opens a WebDAV-over-http backend on that server;
 * after each test it puts the default settings back. Helpers turn a thrown OQException into its
 * name, so expectations compare error names as strings, and render listings as compact strings.
 * Tests without the fixture cover an SFTP connection dropped before the banner, which device infos
 * open refuses, and the Unix-style listing parser.
 */
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQRemoteBackends.h"
#include "ostreld/engine/OQRemoteSettings.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQUnixListing.h"
#include "support/OQDroppingRelay.h"
#include "support/OQTestRawHttpServer.h"
#include "support/OQTestServerProcess.h"

#include <QDir>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The error name expected for answers refused outright; it is a std::string so it compares
// directly with what failureOf returns.
const std::string refused = OQStoreErrors::DestinationError.toStdString();

// Returns the name of the OQException that call throws, or an empty string when call returns
// normally. Exceptions of other types are not caught here. An empty result therefore stands for
// success, which the range cases use as their "no failure" value.
std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const OQException& exception) {
        return exception.name().toStdString();
    }
    return {};
}

// Gives one space-separated token per entry in listing order: "name/" for a folder, "name:size"
// for a file. A 5-byte file kept and a folder sub give "kept:5 sub/".
std::string namesOf(const QList<OQStorageBackend::Entry>& entries)
{
    QStringList names;
    for (const OQStorageBackend::Entry& entry : entries)
        names.append(entry.name + (entry.isFolder ? QStringLiteral("/") : QStringLiteral(":%1").arg(entry.size)));
    return names.join(u' ').toStdString();
}

QByteArray multistatus(const QByteArray& responses)
{
    // Wraps response elements in a multistatus document with the D prefix bound to the DAV:
    // namespace, the shape of a PROPFIND answer.
    return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

QByteArray fileResponse(const QByteArray& href, qint64 size)
{
    // A file response: an empty resourcetype plus a getcontentlength that carries size, under a
    // 200 propstat status.
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype/><D:getcontentlength>"
        + QByteArray::number(size)
        + "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

QByteArray folderResponse(const QByteArray& href)
{
    // A response whose resourcetype holds a collection and no length, so it should be read as a
    // folder.
    return "<D:response><D:href>" + href
        + "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
          "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// A WebDAV store in /store of a server that answers whatever the test sets, never what it should.
class OQRemoteHostileAnswersTest : public ::testing::Test {
protected:
    // curl's global state is set up once for the suite, before any fixture opens a backend.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

    void SetUp() override
    {
        // The settings are made shared before open is called, so the backend created on the next
        // lines sees the one-second stall timeout.
        OQRemoteSettings settings;
        // A silent server is given up after a second without a byte.
        settings.stallTimeoutSeconds = 1;
        OQRemoteSettings::setShared(settings);
        // The store folder is /store, which is why the canned hrefs below sit under /store/.
        _store = OQRemoteBackends::open({ { OQDeviceDestinationProtocol, QStringLiteral("http") },
                                            { OQDeviceDestinationHost, _server.hostAndPort() },
                                            { OQDeviceDestinationUserName, QStringLiteral("user") },
                                            { OQDeviceDestinationFolder, QStringLiteral("/store") } },
            QStringLiteral("password"));
    }

    // Puts the default settings back so the one-second stall does not carry over into later tests.
    void TearDown() override { OQRemoteSettings::setShared(OQRemoteSettings()); }

    // Each test gets its own server; SetUp passes its hostAndPort to the device info.
    OQTestRawHttpServer _server;
    std::unique_ptr<OQStorageBackend> _store;
};

// Only names of one component directly inside the listed folder are taken, whatever the hrefs say.
TEST_F(OQRemoteHostileAnswersTest, ListingsKeepToTheFolder)
{
    // Only /store/kept, /store/sub/ and the absolute URL ending in /store/also name one component
    // directly under the folder. Every other href is expected to be dropped: the folder itself,
    // dot names plain or percent-encoded, an encoded slash, nested paths, another folder, empty
    // and doubled slashes, an encoded newline and the .oqpart- name.
    _server.setAnswer(OQTestRawHttpServer::answer(207, "Content-Type: application/xml\r\n",
        multistatus(folderResponse("/store/") + fileResponse("/store/kept", 5) + folderResponse("/store/sub/")
            + fileResponse("/store/..", 1) + fileResponse("/store/%2E%2E", 1) + fileResponse("/store/a%2Fb", 1)
            + fileResponse("/store/sub/deeper", 1) + fileResponse("/elsewhere/x", 1) + fileResponse("/store/", 1)
            + fileResponse("/store//", 1) + fileResponse("/store/%0Aline", 1) + fileResponse("/store/x.oqpart-1", 1)
            + fileResponse("http://127.0.0.1/store/also", 7))));
    // The expected tokens follow the answer's order; the absolute href is matched by its path,
    // whatever its host.
    EXPECT_EQ(namesOf(_store->list(QString())), "kept:5 sub/ also:7");
}

TEST_F(OQRemoteHostileAnswersTest, ListingsThatAreNotMultistatusAreRefused)
{
    // Each answer must fail with the refusal: entity declarations, an HTML page, elements outside
    // the DAV: namespace, and a document with its last five bytes cut off.
    const QByteArray answers[] = {
        // An entity that would expand a billion times, and one that would read a file.
        R"(<?xml version="1.0"?><!DOCTYPE D:multistatus [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><D:multistatus xmlns:D="DAV:"><D:response><D:href>/store/&b;</D:href></D:response></D:multistatus>)",
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e SYSTEM "file:///etc/passwd">]><D:multistatus xmlns:D="DAV:"><D:response><D:href>/store/&e;</D:href></D:response></D:multistatus>)",
        "<html><body>Welcome</body></html>",
        R"(<multistatus><response><href>/store/x</href></response></multistatus>)",
        multistatus(fileResponse("/store/cut", 1)).chopped(5),
    };
    for (const QByteArray& answer : answers) {
        // Labels any failure with the first 60 bytes of the answer, so the failing case can be
        // told apart.
        SCOPED_TRACE(answer.left(60).toStdString());
        _server.setAnswer(OQTestRawHttpServer::answer(207, "Content-Type: application/xml\r\n", answer));
        EXPECT_EQ(failureOf([&] { _store->list(QString()); }), refused);
    }
    // An answer announcing more than a listing may hold is refused before it is read.
    _server.setAnswer(OQTestRawHttpServer::answer(207, {}, multistatus({}), qint64(1) << 40));
    EXPECT_EQ(failureOf([&] { _store->list(QString()); }), refused);
}

TEST_F(OQRemoteHostileAnswersTest, RangesMustBeTheOnesAsked)
{
    // what labels the trace, answer is the whole raw response, and failure is the expected error
    // name, empty for success.
    struct Case {
        const char* what;
        QByteArray answer;
        std::string failure;
    };
    // Ten bytes, matching the 10-byte request at offset 100 below, so the exact range is 100 to
    // 100 + 10 - 1 = 109.
    const QByteArray ten = "0123456789";
    // Only "exact" succeeds. A 206 with another range or with none, a 200 with the whole body, a
    // body shorter or longer than the range, and a 404 are refusals. A body stopping before its
    // announced length, and a 503, are expected as DestinationGone.
    const Case cases[] = {
        { "exact", OQTestRawHttpServer::answer(206, "Content-Range: bytes 100-109/1000\r\n", ten), {} },
        { "another range", OQTestRawHttpServer::answer(206, "Content-Range: bytes 0-9/1000\r\n", ten), refused },
        { "no range said", OQTestRawHttpServer::answer(206, {}, ten), refused },
        { "the whole file", OQTestRawHttpServer::answer(200, {}, ten), refused },
        { "short", OQTestRawHttpServer::answer(206, "Content-Range: bytes 100-109/1000\r\n", ten.left(5)), refused },
        { "over-long", OQTestRawHttpServer::answer(206, "Content-Range: bytes 100-109/1000\r\n", ten + ten), refused },
        { "cut off", OQTestRawHttpServer::answer(206, "Content-Range: bytes 100-109/1000\r\n", ten.left(5), 10),
            OQStoreErrors::DestinationGone.toStdString() },
        { "not found", OQTestRawHttpServer::answer(404, {}, {}), refused },
        { "unavailable", OQTestRawHttpServer::answer(503, {}, {}), OQStoreErrors::DestinationGone.toStdString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _server.setAnswer(c.answer);
        // bytes is compared only when no failure is expected; after a failure its value is not
        // examined.
        QByteArray bytes;
        EXPECT_EQ(failureOf([&] { bytes = _store->get(QStringLiteral("pack"), 100, 10); }), c.failure);
        if (c.failure.empty()) {
            EXPECT_EQ(bytes, ten);
        }
    }
}

// What a server sends is written to the file asked for, or nowhere: never under a name it gives, never
// past the bound.
TEST_F(OQRemoteHostileAnswersTest, DownloadsStayWhereAndAsLargeAsAsked)
{
    // A fresh temporary folder, so the emptiness checks see only what getFile wrote.
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("catalog"));
    // A Content-Disposition filename with parent steps; getFile is expected to ignore it and write
    // to target alone.
    const QByteArray naming = "Content-Disposition: attachment; filename=\"../../escaped\"\r\n";
    // The next three answers must fail: 2^40 bytes announced against a 1 MiB bound (1 << 20), a
    // 2048-byte body against a 1024-byte bound, and a 403. After them the folder must be empty,
    // with no partial file left.
    _server.setAnswer(OQTestRawHttpServer::answer(200, naming, "small", qint64(1) << 40));
    EXPECT_EQ(failureOf([&] { _store->getFile(QStringLiteral("catalog"), target, 1 << 20); }), refused);
    _server.setAnswer(OQTestRawHttpServer::answer(200, naming, QByteArray(2048, 'x')));
    EXPECT_EQ(failureOf([&] { _store->getFile(QStringLiteral("catalog"), target, 1024); }), refused);
    _server.setAnswer(OQTestRawHttpServer::answer(403, naming, "refused"));
    EXPECT_EQ(failureOf([&] { _store->getFile(QStringLiteral("catalog"), target, 1024); }), refused);
    EXPECT_TRUE(QDir(local.path()).isEmpty());

    _server.setAnswer(OQTestRawHttpServer::answer(200, naming, "whole"));
    _store->getFile(QStringLiteral("catalog"), target, 1024);
    // Hidden entries are listed too, so a leftover dot-named temporary file would fail this check.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("catalog") });
    // The escaped name would resolve two levels above the temporary folder.
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("../../escaped"))));
}

TEST_F(OQRemoteHostileAnswersTest, StatusesNameTheFailure)
{
    struct Case {
        int status;
        std::string failure;
    };
    // 401, 403 and 500 are plain refusals, 507 becomes DestinationFull, and 502 and 503 become
    // DestinationGone; makeFolder and put must map each status the same way.
    const Case cases[] = {
        { 401, refused },
        { 403, refused },
        { 500, refused },
        { 507, OQStoreErrors::DestinationFull.toStdString() },
        { 502, OQStoreErrors::DestinationGone.toStdString() },
        { 503, OQStoreErrors::DestinationGone.toStdString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        _server.setAnswer(OQTestRawHttpServer::answer(c.status, {}, {}));
        EXPECT_EQ(failureOf([&] { _store->makeFolder(QStringLiteral("packs")); }), c.failure);
        EXPECT_EQ(failureOf([&] { _store->put(QStringLiteral("packs/p"), "bytes"); }), c.failure);
    }
}

TEST_F(OQRemoteHostileAnswersTest, SilentServerIsGone)
{
    // An empty answer. With stallTimeoutSeconds at 1, list is expected to give up after about a
    // second and report DestinationGone rather than a refusal.
    _server.setAnswer({});
    EXPECT_EQ(failureOf([&] { _store->list(QString()); }), OQStoreErrors::DestinationGone.toStdString());
}

TEST_F(OQRemoteHostileAnswersTest, FreeSpaceIsTheQuotaWhereTheServerKeepsOne)
{
    // A propstat for the store folder itself that carries quota-available-bytes.
    const QByteArray quota = "<D:response><D:href>/store/</D:href><D:propstat><D:prop><D:quota-available-bytes>"
                             "123456789</D:quota-available-bytes></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                             "</D:propstat></D:response>";
    _server.setAnswer(OQTestRawHttpServer::answer(207, {}, multistatus(quota)));
    EXPECT_EQ(_store->freeSpace(), std::optional<qint64>(123456789));

    // Two answers that must give no free space: the same quota under a 404 propstat status, and a
    // quota of -5.
    QByteArray unknown = quota;
    unknown.replace("200 OK", "404 Not Found");
    for (const QByteArray& answer :
        { multistatus(unknown), multistatus(QByteArray(quota).replace("123456789", "-5")) }) {
        _server.setAnswer(OQTestRawHttpServer::answer(207, {}, answer));
        EXPECT_EQ(_store->freeSpace(), std::nullopt);
    }
}

// An SSH connection closed before the server's banner (a server going away, or one still starting) is a
// server that cannot be reached, tried again, not a refusal.
TEST(OQRemoteSshHandshakeTest, AConnectionClosedBeforeTheBannerIsAServerAway)
{
    // This test has no fixture, so it sets up curl itself.
    curl_global_init(CURL_GLOBAL_ALL);
    // It accepts, finds no server behind it, and closes.
    const OQDroppingRelay relay(OQTestServerProcess::freePort());
    // A port of zero means the relay is not listening, and no handshake could be tested.
    ASSERT_NE(relay.port(), 0);
    // An sftp device whose folder has no leading slash, unlike the fixture's /store.
    const std::unique_ptr<OQStorageBackend> store
        = OQRemoteBackends::open({ { OQDeviceDestinationProtocol, QStringLiteral("sftp") },
                                     { OQDeviceDestinationHost, QStringLiteral("127.0.0.1:%1").arg(relay.port()) },
                                     { OQDeviceDestinationUserName, QStringLiteral("user") },
                                     { OQDeviceDestinationFolder, QStringLiteral("store") } },
            QStringLiteral("password"));
    EXPECT_EQ(failureOf([&] { store->list(QString()); }), OQStoreErrors::DestinationGone.toStdString());
}

// Device info that names no server this service speaks to is refused before anything is sent.
TEST(OQRemoteBackendsOpenTest, RefusesWhatIsNoServer)
{
    // A base FTP device info that open accepts; with copies it and changes one key, so each
    // refused case differs from the base by that key alone.
    const QVariantMap ftp { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationHost, QStringLiteral("127.0.0.1:21") } };
    const auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap info = ftp;
        info.insert(key, value);
        return info;
    };
    // Refused are: unknown or local protocols, a local folder device class, an empty host, a host
    // carrying credentials, a path or a query, and a folder that climbs out with "..". Each must
    // fail with the refusal name.
    const QVariantMap refusedInfos[] = {
        with(OQDeviceDestinationProtocol, QStringLiteral("gopher")),
        with(OQDeviceDestinationProtocol, QStringLiteral("file")),
        with(OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId),
        with(OQDeviceDestinationHost, QString()),
        with(OQDeviceDestinationHost, QStringLiteral("user:secret@127.0.0.1")),
        with(OQDeviceDestinationHost, QStringLiteral("127.0.0.1/elsewhere")),
        with(OQDeviceDestinationHost, QStringLiteral("127.0.0.1:21?x")),
        with(OQDeviceDestinationFolder, QStringLiteral("backups/../..")),
    };
    for (const QVariantMap& info : refusedInfos) {
        SCOPED_TRACE(QVariant(info).toString().toStdString());
        EXPECT_EQ(failureOf([&] { OQRemoteBackends::open(info, QString()); }), refused);
    }
    // Protocol names are taken in any letter case, as FTPS shows. An online-disk device class is
    // opened too.
    for (const QString& protocol : { QStringLiteral("ftp"), QStringLiteral("FTPS"), QStringLiteral("sftp"),
             QStringLiteral("https"), QStringLiteral("http") })
        EXPECT_NE(OQRemoteBackends::open(with(OQDeviceDestinationProtocol, protocol), QString()), nullptr);
    EXPECT_NE(
        OQRemoteBackends::open(with(OQDeviceClassId, OQDevicesFactory::OnlineDiskDeviceClassId), QString()), nullptr);
}

// The lines of FTP's LIST and of SFTP's long names: only plain files and folders named by one component.
TEST(OQUnixListingTest, TakesOnlyFilesAndFoldersOfTheStore)
{
    // Lines end in CRLF or LF. Only the first three entries must survive, with the double space
    // inside the third name kept. Expected to be dropped: the total line, the dot entries, a
    // symlink, negative and non-decimal sizes, a slash in a name, non-text or control bytes as a
    // name, a line with no name, a character device and garbage.
    const QByteArray listing = "total 12\r\n"
                               "-rw-r--r--    1 65534    65534        1000 Dec 16 17:52 pack-1\r\n"
                               "drwxr-xr-x    2 user     group        4096 Dec 16 17:53 packs\r\n"
                               "-rw-------    1 user     group           3 Jan  1  2025 with two  spaces\n"
                               "drwxr-xr-x    6 user     group        4096 Dec 16 17:53 .\n"
                               "drwxr-xr-x    6 user     group        4096 Dec 16 17:53 ..\n"
                               "lrwxrwxrwx    1 user     group          11 Dec 16 17:53 link -> /etc/passwd\n"
                               "-rw-r--r--    1 user     group          -1 Dec 16 17:53 negative\n"
                               "-rw-r--r--    1 user     group         1e3 Dec 16 17:53 not-a-number\n"
                               "-rw-r--r--    1 user     group          10 Dec 16 17:53 a/b\n"
                               "-rw-r--r--    1 user     group          10 Dec 16 17:53 \xff\xfe\n"
                               "-rw-r--r--    1 user     group          10 Dec 16 17:53 \x01\n"
                               "-rw-r--r--    1 user     group          10 Dec 16 17:53\n"
                               "crw-rw-rw-    1 root     root       1,   3 Dec 16 17:53 null\n"
                               "garbage\n";
    // Files keep their size column, 1000 for pack-1, while folders are rendered without their
    // 4096.
    EXPECT_EQ(namesOf(OQUnixListing::parse(listing)), "pack-1:1000 packs/ with two  spaces:3");
}

} // namespace
