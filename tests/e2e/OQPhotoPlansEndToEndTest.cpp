#include "e2e/OQNotificationRecorder.h"
#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "platform/OQException.h"
#include "support/OQFakePhotoServer.h"
#include "support/OQTestPrinters.h"
#include "support/OQTestTree.h"

#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int uploadsTimeoutMs = 60000;

// Photo plans against the real service and a Flickr and a Shutterfly of the test's own.
class OQPhotoPlansEndToEndTest : public OQServiceClientFixture {
protected:
    OQPhotoPlansEndToEndTest()
        : OQServiceClientFixture(_recorder)
    {
    }

    void SetUp() override
    {
        OQServiceClientFixture::SetUp();
        if (IsSkipped())
            return;
        _photos.writeServiceSettings(_state.path());
        ASSERT_TRUE(_service.start());
        for (const char* name : { "beach.jpg", "dunes.jpg", "harbour.jpg" })
            oqWriteFile(photo(QLatin1String(name)), QByteArray("JPEG ") + name);
    }

    QString photo(const QString& name) const { return _folder.filePath(QStringLiteral("Pictures/") + name); }

    // What the user does in the browser: opens the page and lets the application in; Flickr sends the
    // browser back to the service.
    void authorizeInTheBrowser(const QUrl& page)
    {
        QNetworkAccessManager browser;
        const std::unique_ptr<QNetworkReply> reply(browser.get(QNetworkRequest(page)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_TRUE(reply->readAll().contains("may now upload your photos"));
    }

    OQDaemonCommands::FlickrAccount authorizeFlickr()
    {
        const QUrl page = _commands->beginFlickrAuthorization();
        EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), _photos.url(QStringLiteral("/services/oauth/authorize")));
        EXPECT_TRUE(page.query().contains(QStringLiteral("perms=write")));
        EXPECT_FALSE(_commands->isFlickrAuthorizationGranted());
        authorizeInTheBrowser(page);
        // The wizard's poll.
        EXPECT_TRUE(QTest::qWaitFor([&] { return _commands->isFlickrAuthorizationGranted(); }, 10000));
        return _commands->completeFlickrAuthorization();
    }

    OQBackupPlanInfo photoPlan(const QString& classId, const QVariantMap& settings)
    {
        OQBackupPlanInfo plan
            = folderPlan(QStringLiteral("Holiday"), QString(), _folder.filePath(QStringLiteral("Pictures")));
        QVariantMap device = settings;
        device.insert(OQDeviceClassId, classId);
        plan.setDeviceInfo(device);
        return plan;
    }

    OQBackupPlanProperties properties(const QString& planId)
    {
        return _commands->backupPlanPropertiesForId(planId).value_or(OQBackupPlanProperties());
    }

    bool waitUntilCompleted(const QString& planId, qsizetype photos)
    {
        return QTest::qWaitFor(
            [&] {
                const OQBackupPlanProperties now = properties(planId);
                return now.backupState() == OQBackupPlanProperties::BackupCompleted && now.connected()
                    && now.storedFilesCount() == quint64(photos);
            },
            uploadsTimeoutMs);
    }

    QStringList uploadedContents() const
    {
        QStringList contents;
        for (const OQFakePhotoServer::Photo& uploaded : _photos.flickrPhotos())
            contents.append(QString::fromUtf8(uploaded.content));
        contents.sort();
        return contents;
    }

    // No file the service keeps, its log included, holds a token or a token's secret, but for the accounts
    // kept for the user.
    void expectNoSecretInState()
    {
        ASSERT_FALSE(_photos.grantedSecrets().isEmpty());
        for (QDirIterator it(_state.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/FlickrAccounts/")))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            for (const QString& secret : _photos.grantedSecrets())
                EXPECT_FALSE(content.contains(secret.toUtf8()))
                    << path.toStdString() << " holds " << secret.toStdString();
        }
    }

    OQFakePhotoServer _photos;
    QTemporaryDir _folder;
    OQNotificationRecorder _recorder;
};

TEST_F(OQPhotoPlansEndToEndTest, UploadsEachPhotoOnceAndAgainWhenItChanges)
{
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    EXPECT_EQ(account.userId, OQFakePhotoServer::userId);
    EXPECT_EQ(account.userName, OQFakePhotoServer::userName);
    EXPECT_EQ(_commands->flickrAccounts(), QList { account });
    const QVariantMap flickr { { OQDeviceFlickrPhotosetName, QStringLiteral("Summer 2026") },
        { OQDeviceFlickrUserId, account.userId } };
    EXPECT_TRUE(_commands->queryBackupDestination(photoPlan(OQDevicesFactory::FlickrDeviceClassId, flickr).deviceInfo())
                    ->deviceIsConnected());

    const OQBackupPlanInfo plan = photoPlan(OQDevicesFactory::FlickrDeviceClassId, flickr);
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(uploadedContents(),
        QStringList({ QStringLiteral("JPEG beach.jpg"), QStringLiteral("JPEG dunes.jpg"),
            QStringLiteral("JPEG harbour.jpg") }));
    ASSERT_EQ(_photos.photosets().size(), 1);
    EXPECT_EQ(_photos.photosets().first().title, QStringLiteral("Summer 2026"));
    EXPECT_EQ(_photos.photosets().first().photoIds.size(), 3);

    // One photo changed, one only touched, one deleted: only the changed one is sent, into the same set.
    oqWriteFile(photo(QStringLiteral("dunes.jpg")), "JPEG dunes.jpg, cropped");
    const QString harbour = photo(QStringLiteral("harbour.jpg"));
    QFile(harbour).setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    QFile::remove(photo(QStringLiteral("beach.jpg")));
    _commands->verifyBackupPlan(plan.id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return _photos.flickrPhotos().size() == 4; }, uploadsTimeoutMs));
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(_photos.flickrPhotos().last().content, QByteArray("JPEG dunes.jpg, cropped"));
    EXPECT_EQ(_photos.flickrPhotos().last().title, QStringLiteral("dunes"));
    ASSERT_EQ(_photos.photosets().size(), 1);
    EXPECT_EQ(_photos.photosets().first().photoIds.size(), 4);
    EXPECT_EQ(_photos.refusedSignatures(), 0);

    // A service that starts afresh remembers what was sent.
    _service.stop();
    ASSERT_TRUE(_service.start());
    _commands->verifyBackupPlan(plan.id());
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(_photos.flickrPhotos().size(), 4);
    expectNoSecretInState();
    EXPECT_FALSE(_commands->backupPlanInfoForId(plan.id())->dictionary().contains(QStringLiteral("token")));
}

TEST_F(OQPhotoPlansEndToEndTest, ARevokedTokenShowsThePlanNotAuthorizedUntilAuthorisedAgain)
{
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    const OQBackupPlanInfo plan
        = photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, account.userId } });
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));

    _photos.revokeTokens();
    oqWriteFile(photo(QStringLiteral("dunes.jpg")), "JPEG dunes.jpg, at night");
    _recorder.lines.clear();
    _commands->verifyBackupPlan(plan.id());
    const auto notAuthorized = [&] {
        const std::optional<OQBackupPlanInfo> info = _commands->backupPlanInfoForId(plan.id());
        return info && info->deviceInfo().value(OQDeviceNotAuthorized).toBool();
    };
    ASSERT_TRUE(QTest::qWaitFor(notAuthorized, uploadsTimeoutMs));
    // The row reads its plan again and shows "Disconnected (not authorized)".
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !properties(plan.id()).connected() && properties(plan.id()).backupPlanErrors() == 0; }, 10000));
    EXPECT_FALSE(_commands->queryBackupDestination(plan.deviceInfo())->deviceIsConnected());
    EXPECT_EQ(_photos.flickrPhotos().size(), 3);

    // Authorised again, the plan runs by itself and its state clears.
    authorizeFlickr();
    ASSERT_TRUE(QTest::qWaitFor([&] { return _photos.flickrPhotos().size() == 4; }, uploadsTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notAuthorized(); }, uploadsTimeoutMs));
    EXPECT_TRUE(waitUntilCompleted(plan.id(), 3));
}

TEST_F(OQPhotoPlansEndToEndTest, AWrongApplicationSecretIsRefusedAndNothingIsKept)
{
    _service.stop();
    QSettings(_state.filePath(QStringLiteral("photo-services.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("flickr/consumerSecret"), QStringLiteral("not-the-secret"));
    ASSERT_TRUE(_service.start());
    EXPECT_THROW(_commands->beginFlickrAuthorization(), OQException);
    EXPECT_EQ(_photos.refusedSignatures(), 1);
    EXPECT_FALSE(_commands->isFlickrAuthorizationGranted());
    EXPECT_THROW(_commands->completeFlickrAuthorization(), OQException);
    EXPECT_TRUE(_commands->flickrAccounts().isEmpty());
}

TEST_F(OQPhotoPlansEndToEndTest, ShutterflyTakesPhotosWithTheAccountsPassword)
{
    const OQBackupPlanInfo refused = photoPlan(OQDevicesFactory::ShutterflyDeviceClassId,
        { { OQDeviceDestinationUserName, OQFakePhotoServer::shutterflyUser },
            { OQDeviceDestinationPassword, QStringLiteral("wrong") } });
    _commands->addBackupPlan(refused);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _photos.requestsTo(QStringLiteral("/shutterfly/upload")) > 0; }, uploadsTimeoutMs));

    const OQBackupPlanInfo plan = photoPlan(OQDevicesFactory::ShutterflyDeviceClassId,
        { { OQDeviceDestinationUserName, OQFakePhotoServer::shutterflyUser },
            { OQDeviceDestinationPassword, OQFakePhotoServer::shutterflyPassword } });
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(_photos.shutterflyPhotos().size(), 3);
    EXPECT_FALSE(properties(refused.id()).connected());
    EXPECT_NE(properties(refused.id()).backupState(), OQBackupPlanProperties::BackupCompleted);
}

// A service that answers errors or nonsense leaves the service running and the plan trying again, later.
struct HostileCase {
    const char* name;
    OQTestHttpServer::Reply reply;
};

void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

class OQHostilePhotoServiceTest : public OQPhotoPlansEndToEndTest,
                                  public ::testing::WithParamInterface<HostileCase> { };

TEST_P(OQHostilePhotoServiceTest, TheServiceRunsOnAndThePlanTriesAgain)
{
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    _photos.setHostileReply(GetParam().reply);
    const OQBackupPlanInfo plan
        = photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, account.userId } });
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return properties(plan.id()).backupPlanErrors() == OQBackupPlanProperties::ServerUnreachable; },
        uploadsTimeoutMs));
    EXPECT_FALSE(properties(plan.id()).connected());
    const int attempts = _photos.requestsTo(QStringLiteral("/services/upload/"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _photos.requestsTo(QStringLiteral("/services/upload/")) > attempts; }, uploadsTimeoutMs));
    EXPECT_TRUE(_commands->isInitializationDone());

    // Once the service is well again, the photos go, and the account was never taken for revoked.
    _photos.setHostileReply(std::nullopt);
    EXPECT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(_photos.flickrPhotos().size(), 3);
    EXPECT_FALSE(_commands->backupPlanInfoForId(plan.id())->deviceInfo().value(OQDeviceNotAuthorized).toBool());
    // Nothing the service sent became a file.
    EXPECT_FALSE(QFile::exists(_state.filePath(QStringLiteral("owned"))));
}

INSTANTIATE_TEST_SUITE_P(Answers, OQHostilePhotoServiceTest,
    ::testing::Values(HostileCase { "html", { 200, "text/html", "<html><body><h1>We'll be back</h1></body></html>" } },
        HostileCase { "huge", { 200, "text/xml", "<rsp stat=\"ok\">" + QByteArray(4 << 20, 'x') + "</rsp>" } },
        HostileCase { "error500", { 500, "text/xml", "<rsp stat=\"ok\"><photoid>1</photoid></rsp>" } },
        HostileCase { "serviceDown", { 200, "text/xml", "<rsp stat=\"fail\"><err code=\"105\" msg=\"down\"/></rsp>" } },
        HostileCase { "noPhotoId", { 200, "text/xml", "<rsp stat=\"ok\"><owned>../../owned</owned></rsp>" } }),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
