/*
 * Drives the backup service end to end against a fake photo server that plays both Flickr and
 * Shutterfly, using three small files as the photos. The fixture starts the service against the
 * fake, authorizes a Flickr account by fetching the authorization page as a browser would, builds
 * a plan for a photo destination, and polls plan properties until the uploads settle. Tests then
 * change, touch or delete photos, restart the service, revoke tokens, break the application secret
 * or make the fake answer badly. Each test checks what reached the fake and what the service kept
 * in its state folder. Two parameterized suites repeat one scenario for each service and for each
 * bad answer.
 */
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

// Bounds every wait that covers uploads or a plan run; waits for quick round trips use 10000 ms
// instead.
constexpr int uploadsTimeoutMs = 60000;

// Photo plans against the real service and a Flickr and a Shutterfly of the test's own.
class OQPhotoPlansEndToEndTest : public OQServiceClientFixture {
protected:
    // The recorder is handed to the base fixture, which uses it to collect the service's
    // notifications that tests later clear and wait on.
    OQPhotoPlansEndToEndTest()
        : OQServiceClientFixture(_recorder)
    {
    }

    void SetUp() override
    {
        // The base fixture may skip the test (for example when the service cannot be run), and
        // then nothing here may touch the service.
        OQServiceClientFixture::SetUp();
        if (IsSkipped())
            return;
        // The fake's settings are written into the state folder before the service starts, so the
        // service picks them up at start; the secret test edits the same folder only while the
        // service is stopped.
        _photos.writeServiceSettings(_state.path());
        // Stops the test at once if the service cannot start, since every later step talks to it.
        ASSERT_TRUE(_service.start());
        // Each photo's content is "JPEG " followed by its name, for example "JPEG beach.jpg", so
        // uploaded contents can be told apart and traced back to their file.
        for (const char* name : { "beach.jpg", "dunes.jpg", "harbour.jpg" })
            oqWriteFile(photo(QLatin1String(name)), QByteArray("JPEG ") + name);
    }

    // The Pictures folder is the plan's source folder (see photoPlan), so any file written here is
    // something a run should send.
    QString photo(const QString& name) const { return _folder.filePath(QStringLiteral("Pictures/") + name); }

    // What the user does in the browser: opens the page and lets the application in; Flickr sends the
    // browser back to the service.
    void authorizeInTheBrowser(const QUrl& page)
    {
        // A fresh network access manager stands in for the user's browser; the reply is owned by
        // the unique_ptr and freed when the method returns.
        QNetworkAccessManager browser;
        const std::unique_ptr<QNetworkReply> reply(browser.get(QNetworkRequest(page)));
        // Polls while running the event loop, so the fake server and the service can answer within
        // the same process.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        // A 200 status and the success text show that the fake accepted the grant and passed the
        // browser back to the service.
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_TRUE(reply->readAll().contains("may now upload your photos"));
    }

    OQDaemonCommands::FlickrAccount authorizeFlickr()
    {
        // The URL to open comes from the service, which must already have talked to the fake to
        // get it.
        const QUrl page = _commands->beginFlickrAuthorization();
        // With its query removed, the page must be exactly the fake's authorize address; the query
        // must also ask for write permission, which uploads need.
        EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), _photos.url(QStringLiteral("/services/oauth/authorize")));
        EXPECT_TRUE(page.query().contains(QStringLiteral("perms=write")));
        // Before the browser visit nothing is granted, so the poll below cannot succeed by
        // accident.
        EXPECT_FALSE(_commands->isFlickrAuthorizationGranted());
        authorizeInTheBrowser(page);
        // The wizard's poll.
        EXPECT_TRUE(QTest::qWaitFor([&] { return _commands->isFlickrAuthorizationGranted(); }, 10000));
        // Turns the granted authorization into a stored account; callers take its userId for the
        // plan's device settings.
        return _commands->completeFlickrAuthorization();
    }

    // Every plan built here is named "Holiday" and reads the fixture's Pictures folder; only the
    // destination differs.
    OQBackupPlanInfo photoPlan(const QString& classId, const QVariantMap& settings)
    {
        OQBackupPlanInfo plan
            = folderPlan(QStringLiteral("Holiday"), QString(), _folder.filePath(QStringLiteral("Pictures")));
        // Copies the given settings and then sets the class id, so any class id already in the
        // settings is overwritten.
        QVariantMap device = settings;
        device.insert(OQDeviceClassId, classId);
        plan.setDeviceInfo(device);
        return plan;
    }

    OQBackupPlanProperties properties(const QString& planId)
    {
        // An unknown plan id yields default properties rather than an empty optional, so a poll
        // keeps waiting instead of failing.
        return _commands->backupPlanPropertiesForId(planId).value_or(OQBackupPlanProperties());
    }

    // True only once a run has finished, the destination reads as connected and the stored count
    // equals the expected number of photos. Example: with three photos it waits for
    // BackupCompleted, connected, and a count of 3.
    bool waitUntilCompleted(const QString& planId, qsizetype photos)
    {
        return QTest::qWaitFor(
            [&] {
                // Properties are fetched again on each poll, because the service updates them as
                // the run goes on.
                const OQBackupPlanProperties now = properties(planId);
                return now.backupState() == OQBackupPlanProperties::BackupCompleted && now.connected()
                    && now.storedFilesCount() == quint64(photos);
            },
            uploadsTimeoutMs);
    }

    // Gives the contents of the photos on the fake's Flickr side, sorted.
    QStringList uploadedContents() const
    {
        QStringList contents;
        for (const OQFakePhotoServer::Photo& uploaded : _photos.flickrPhotos())
            contents.append(QString::fromUtf8(uploaded.content));
        // Sorting makes the comparison independent of the order in which uploads arrived.
        contents.sort();
        return contents;
    }

    // No file the service keeps, its log included, holds a token or a token's secret, but for the accounts
    // kept for the user.
    void expectNoSecretInState()
    {
        // If the fake had handed out no secrets, the scan below would pass without proving
        // anything.
        ASSERT_FALSE(_photos.grantedSecrets().isEmpty());
        // Walks every file under the state folder, subfolders included, so logs and upload records
        // are covered.
        for (QDirIterator it(_state.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            // The Flickr accounts folder is the one place allowed to hold tokens.
            if (path.contains(QStringLiteral("/FlickrAccounts/")))
                continue;
            QFile file(path);
            // A file that cannot be read fails the test rather than being skipped silently.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            for (const QString& secret : _photos.grantedSecrets())
                EXPECT_FALSE(content.contains(secret.toUtf8()))
                    << path.toStdString() << " holds " << secret.toStdString();
        }
    }

    // Fake server shared by all tests; it counts requests per path, keeps the photos and
    // photosets, and can revoke tokens or answer with a chosen reply.
    OQFakePhotoServer _photos;
    // Temporary folder holding the Pictures source folder; it is removed with the fixture.
    QTemporaryDir _folder;
    // Notification lines seen from the service, in the "add <id> 1" or "remove <id> 1" form that
    // tests wait for.
    OQNotificationRecorder _recorder;
};

TEST_F(OQPhotoPlansEndToEndTest, UploadsEachPhotoOnceAndAgainWhenItChanges)
{
    // The account's id and name must match the fake's, and it must be the only account listed.
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    EXPECT_EQ(account.userId, OQFakePhotoServer::userId);
    EXPECT_EQ(account.userName, OQFakePhotoServer::userName);
    EXPECT_EQ(_commands->flickrAccounts(), QList { account });
    // The photoset name is what the fake's single photoset is later expected to be titled.
    const QVariantMap flickr { { OQDeviceFlickrPhotosetName, QStringLiteral("Summer 2026") },
        { OQDeviceFlickrUserId, account.userId } };
    // Asks about the destination before any plan exists, showing the authorized account already
    // reads as connected.
    EXPECT_TRUE(_commands->queryBackupDestination(photoPlan(OQDevicesFactory::FlickrDeviceClassId, flickr).deviceInfo())
                    ->deviceIsConnected());

    // Adding the plan starts its first run without a verify call.
    const OQBackupPlanInfo plan = photoPlan(OQDevicesFactory::FlickrDeviceClassId, flickr);
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(uploadedContents(),
        QStringList({ QStringLiteral("JPEG beach.jpg"), QStringLiteral("JPEG dunes.jpg"),
            QStringLiteral("JPEG harbour.jpg") }));
    // All three photos land in one photoset with the configured title.
    ASSERT_EQ(_photos.photosets().size(), 1);
    EXPECT_EQ(_photos.photosets().first().title, QStringLiteral("Summer 2026"));
    EXPECT_EQ(_photos.photosets().first().photoIds.size(), 3);

    // One photo changed, one only touched, one deleted: only the changed one is sent, in place of the one
    // online, which keeps its id, title and set.
    const QList<OQFakePhotoServer::Photo> before = _photos.flickrPhotos();
    // dunes gets new content, harbour only a modification time a day back with the same content,
    // and beach is removed from the source folder.
    oqWriteFile(photo(QStringLiteral("dunes.jpg")), "JPEG dunes.jpg, cropped");
    const QString harbour = photo(QStringLiteral("harbour.jpg"));
    QFile(harbour).setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    QFile::remove(photo(QStringLiteral("beach.jpg")));
    // A verify starts a run that compares the folder with what was last sent.
    _commands->verifyBackupPlan(plan.id());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _photos.requestsTo(QStringLiteral("/services/replace/")) == 1; }, uploadsTimeoutMs));
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    // beach is still online: deleting it locally removes nothing from the destination.
    EXPECT_EQ(uploadedContents(),
        QStringList({ QStringLiteral("JPEG beach.jpg"), QStringLiteral("JPEG dunes.jpg, cropped"),
            QStringLiteral("JPEG harbour.jpg") }));
    // Compares photo by photo, so it relies on the fake listing its photos in the same order each
    // time; ids and titles must be unchanged.
    ASSERT_EQ(_photos.flickrPhotos().size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(_photos.flickrPhotos().at(i).id, before.at(i).id);
        EXPECT_EQ(_photos.flickrPhotos().at(i).title, before.at(i).title);
    }
    // Still three uploads in total: the replacement did not use the upload address, and the
    // touched file was not sent.
    EXPECT_EQ(_photos.requestsTo(QStringLiteral("/services/upload/")), 3);
    ASSERT_EQ(_photos.photosets().size(), 1);
    EXPECT_EQ(_photos.photosets().first().photoIds.size(), 3);
    // Every request was signed in a way the fake accepted.
    EXPECT_EQ(_photos.refusedSignatures(), 0);

    // A service that starts afresh remembers what was sent.
    _service.stop();
    // Starting again reads the upload record from the state folder; with no record, the photos
    // would be uploaded once more.
    ASSERT_TRUE(_service.start());
    _commands->verifyBackupPlan(plan.id());
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    // Upload and replace counts are unchanged after the restart, so the new run sent nothing.
    EXPECT_EQ(_photos.requestsTo(QStringLiteral("/services/upload/")), 3);
    EXPECT_EQ(_photos.requestsTo(QStringLiteral("/services/replace/")), 1);
    expectNoSecretInState();
    // The plan's own settings carry no token key; tokens live only in the accounts folder.
    EXPECT_FALSE(_commands->backupPlanInfoForId(plan.id())->dictionary().contains(QStringLiteral("token")));
}

TEST_F(OQPhotoPlansEndToEndTest, ARevokedTokenShowsThePlanNotAuthorizedUntilAuthorisedAgain)
{
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    const OQBackupPlanInfo plan
        = photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, account.userId } });
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));

    // After revocation the fake refuses the stored token; dunes is changed so that the next run
    // has something to send.
    _photos.revokeTokens();
    oqWriteFile(photo(QStringLiteral("dunes.jpg")), "JPEG dunes.jpg, at night");
    // Clearing the recorder ensures the wait below only matches notifications that come after the
    // revocation.
    _recorder.lines.clear();
    _commands->verifyBackupPlan(plan.id());
    // Reads the flag from the plan's device settings, which the service sets when the destination
    // refuses the account.
    const auto notAuthorized = [&] {
        const std::optional<OQBackupPlanInfo> info = _commands->backupPlanInfoForId(plan.id());
        return info && info->deviceInfo().value(OQDeviceNotAuthorized).toBool();
    };
    ASSERT_TRUE(QTest::qWaitFor(notAuthorized, uploadsTimeoutMs));
    // The row reads its plan again and shows "Disconnected (not authorized)".
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !properties(plan.id()).connected() && properties(plan.id()).backupPlanErrors() == 0; }, 10000));
    // Asked directly, the destination also reads as disconnected.
    EXPECT_FALSE(_commands->queryBackupDestination(plan.deviceInfo())->deviceIsConnected());
    // The refused run deleted nothing from the destination.
    EXPECT_EQ(_photos.flickrPhotos().size(), 3);

    // Authorised again, the plan runs by itself and its state clears.
    authorizeFlickr();
    // No verify is issued after authorizing again; the plan's own run sends the changed photo.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return uploadedContents().contains(QStringLiteral("JPEG dunes.jpg, at night")); }, uploadsTimeoutMs));
    // The flag must clear once a run succeeds with the new token.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notAuthorized(); }, uploadsTimeoutMs));
    EXPECT_TRUE(waitUntilCompleted(plan.id(), 3));
}

TEST_F(OQPhotoPlansEndToEndTest, AfterARestartEachPlanReadsAsItsAccountAllowsBeforeItsFirstRun)
{
    // Only the first Flickr case uses this account; the second uses a user id that was never
    // authorized, so the service has no token for it.
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    const QVariantMap shutterfly { { OQDeviceDestinationUserName, OQFakePhotoServer::shutterflyUser },
        { OQDeviceDestinationPassword, OQFakePhotoServer::shutterflyPassword } };
    QVariantMap refusedShutterfly = shutterfly;
    // Same user as the good Shutterfly settings, but with a password the fake refuses.
    refusedShutterfly.insert(OQDeviceDestinationPassword, QStringLiteral("wrong"));
    // Each case pairs a plan with whether it should read as connected after the restart.
    const struct {
        const char* name;
        OQBackupPlanInfo plan;
        bool connected;
    } cases[] = {
        { "an authorised Flickr account",
            photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, account.userId } }), true },
        { "a Flickr account never authorised here",
            photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, QStringLiteral("7@N02") } }),
            false },
        { "a Shutterfly account", photoPlan(OQDevicesFactory::ShutterflyDeviceClassId, shutterfly), true },
        { "a Shutterfly account that refused its password",
            photoPlan(OQDevicesFactory::ShutterflyDeviceClassId, refusedShutterfly), false },
    };
    // The lambda names the bindings through init-captures, because structured bindings cannot be
    // captured directly before C++20. A plan expected to connect waits for a completed run; a
    // refused one waits for its not-authorized flag instead.
    for (const auto& [name, plan, connected] : cases) {
        _commands->addBackupPlan(plan);
        // Each has had its first run, and a refused one is marked so.
        EXPECT_TRUE(QTest::qWaitFor(
            [&, &plan = plan, connected = connected] {
                return connected
                    ? properties(plan.id()).backupState() == OQBackupPlanProperties::BackupCompleted
                    : _commands->backupPlanInfoForId(plan.id())->deviceInfo().value(OQDeviceNotAuthorized).toBool();
            },
            uploadsTimeoutMs))
            << name;
    }

    // Paused, so that no run reports before the plans are read.
    _commands->pause();
    _service.stop();
    ASSERT_TRUE(_service.start());
    // Properties are read only after the service has finished loading its plans, so they show the
    // restored state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _commands->isInitializationDone(); }, 10000));
    for (const auto& [name, plan, connected] : cases) {
        const OQBackupPlanProperties now = properties(plan.id());
        EXPECT_EQ(now.pauseState(), OQBackupPlanProperties::Paused) << name;
        // Refused plans still read as not connected, and no plan shows an error code, before any
        // run.
        EXPECT_EQ(now.connected(), connected) << name;
        EXPECT_EQ(now.backupPlanErrors(), 0U) << name;
    }
}

// Each completed plan leaves exactly one file in the PhotoUploads folder; removing the plan must
// delete it.
TEST_F(OQPhotoPlansEndToEndTest, ARemovedPlanLeavesNoUploadRecord)
{
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    const OQBackupPlanInfo plan
        = photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, account.userId } });
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    const QDir records(_state.filePath(QStringLiteral("PhotoUploads")));
    ASSERT_EQ(records.entryList(QDir::Files).size(), 1);

    _commands->removeBackupPlan(plan.id());
    // Waits for the removal notification before checking the folder.
    ASSERT_TRUE(_recorder.waitFor(QStringLiteral("remove %1 1").arg(plan.id())));
    // On failure, prints the names of the files left behind.
    EXPECT_TRUE(QTest::qWaitFor([&] { return records.entryList(QDir::Files).isEmpty(); }, 10000))
        << records.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

// A photo changed here takes the place of the one online; one deleted online meanwhile is sent anew.
class OQPhotoReplacementTest : public OQPhotoPlansEndToEndTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Any parameter other than "flickr" selects Shutterfly.
    bool flickr() const { return QLatin1String(GetParam()) == QLatin1String("flickr"); }
    QList<OQFakePhotoServer::Photo> online() const
    {
        return flickr() ? _photos.flickrPhotos() : _photos.shutterflyPhotos();
    }
    // Finds a photo online by its content; an empty id means no photo with that content is there
    // yet.
    QString onlineId(const QByteArray& content) const
    {
        for (const OQFakePhotoServer::Photo& photo : online()) {
            if (photo.content == content)
                return photo.id;
        }
        return QString();
    }
    // Counts requests to the chosen service's upload address; Shutterfly replacements arrive there
    // too.
    int uploads() const
    {
        return _photos.requestsTo(
            flickr() ? QStringLiteral("/services/upload/") : QStringLiteral("/shutterfly/upload"));
    }
};

TEST_P(OQPhotoReplacementTest, AChangedPhotoReplacesTheOneOnlineOrIsSentAnewWhenDeletedThere)
{
    OQBackupPlanInfo plan;
    if (flickr()) {
        plan = photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, authorizeFlickr().userId } });
    } else {
        plan = photoPlan(OQDevicesFactory::ShutterflyDeviceClassId,
            { { OQDeviceDestinationUserName, OQFakePhotoServer::shutterflyUser },
                { OQDeviceDestinationPassword, OQFakePhotoServer::shutterflyPassword } });
    }
    _commands->addBackupPlan(plan);
    // Waits both for three upload requests and for three photos the fake has kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads() == 3 && online().size() == 3; }, uploadsTimeoutMs));
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    // dunes tracks the id of the current online copy across the steps and is updated after each
    // one.
    QString dunes = onlineId("JPEG dunes.jpg");
    ASSERT_FALSE(dunes.isEmpty());

    const struct {
        const char* name;
        bool deletedOnline;
        QByteArray content;
    } steps[] = {
        { "still online", false, "JPEG dunes.jpg, cropped" },
        { "deleted online", true, "JPEG dunes.jpg, in black and white" },
    };
    // Steps run in order: the first replaces the photo while it is still online, the second
    // deletes that replacement online first.
    for (const auto& [name, deletedOnline, content] : steps) {
        SCOPED_TRACE(name);
        const QString before = dunes;
        // Deleting the current online copy forces the service to send the photo anew instead of
        // replacing it.
        if (deletedOnline)
            _photos.deletePhoto(before);
        // The count is taken before the change, so only this step's uploads are compared.
        const int uploadsBefore = uploads();
        oqWriteFile(photo(QStringLiteral("dunes.jpg")), content);
        _commands->verifyBackupPlan(plan.id());
        ASSERT_TRUE(
            QTest::qWaitFor([&, &content = content] { return !onlineId(content).isEmpty(); }, uploadsTimeoutMs));
        ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
        EXPECT_EQ(online().size(), 3);
        // A replacement keeps the photo's id; a new upload gets another (Shutterfly's replacements go to
        // its upload address, so only Flickr's uploads are counted apart).
        const QString after = onlineId(content);
        // Worked through: in "still online" the id must stay the same (true == true); in "deleted
        // online" it must differ (false == false).
        EXPECT_EQ(after == before, !deletedOnline);
        if (flickr()) {
            // Flickr replacements add no upload request; the re-sent photo adds exactly one.
            EXPECT_EQ(uploads(), uploadsBefore + (deletedOnline ? 1 : 0));
        }
        dunes = after;
        // Every photo online still has a title after a replacement or a re-send.
        for (const OQFakePhotoServer::Photo& photo : online())
            EXPECT_FALSE(photo.title.isEmpty()) << photo.id.toStdString();
        if (flickr()) {
            ASSERT_EQ(_photos.photosets().size(), 1);
            EXPECT_EQ(_photos.photosets().constFirst().photoIds.size(), 3);
            // The set keeps three photos and holds the new id after each step.
            EXPECT_TRUE(_photos.photosets().constFirst().photoIds.contains(after));
        }
    }
    EXPECT_EQ(_photos.refusedSignatures(), 0);
}

// Each case is named after its parameter, so the runs are reported as flickr and shutterfly.
INSTANTIATE_TEST_SUITE_P(Services, OQPhotoReplacementTest, ::testing::Values("flickr", "shutterfly"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(OQPhotoPlansEndToEndTest, AWrongApplicationSecretIsRefusedAndNothingIsKept)
{
    _service.stop();
    // Written while the service is stopped, so the new secret takes effect when it starts.
    QSettings(_state.filePath(QStringLiteral("photo-services.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("flickr/consumerSecret"), QStringLiteral("not-the-secret"));
    ASSERT_TRUE(_service.start());
    // The fake refuses the badly signed request, and beginning authorization throws.
    EXPECT_THROW(_commands->beginFlickrAuthorization(), OQException);
    // Exactly one request was refused, so the service did not retry with the wrong secret.
    EXPECT_EQ(_photos.refusedSignatures(), 1);
    EXPECT_FALSE(_commands->isFlickrAuthorizationGranted());
    // No account is completed or kept after the refusal.
    EXPECT_THROW(_commands->completeFlickrAuthorization(), OQException);
    EXPECT_TRUE(_commands->flickrAccounts().isEmpty());
}

TEST_F(OQPhotoPlansEndToEndTest, ShutterflyTakesPhotosWithTheAccountsPassword)
{
    const OQBackupPlanInfo refused = photoPlan(OQDevicesFactory::ShutterflyDeviceClassId,
        { { OQDeviceDestinationUserName, OQFakePhotoServer::shutterflyUser },
            { OQDeviceDestinationPassword, QStringLiteral("wrong") } });
    _commands->addBackupPlan(refused);
    // At least one upload request shows the refused plan has tried its password.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _photos.requestsTo(QStringLiteral("/shutterfly/upload")) > 0; }, uploadsTimeoutMs));

    const OQBackupPlanInfo plan = photoPlan(OQDevicesFactory::ShutterflyDeviceClassId,
        { { OQDeviceDestinationUserName, OQFakePhotoServer::shutterflyUser },
            { OQDeviceDestinationPassword, OQFakePhotoServer::shutterflyPassword } });
    // A second plan with the right password uploads, and the refused plan stays disconnected and
    // never completes.
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(_photos.shutterflyPhotos().size(), 3);
    EXPECT_FALSE(properties(refused.id()).connected());
    EXPECT_NE(properties(refused.id()).backupState(), OQBackupPlanProperties::BackupCompleted);
}

// A service that answers errors or nonsense leaves the service running and the plan trying again, later.
struct HostileCase {
    // Name shown for the case in the test report.
    const char* name;
    // Reply the fake sends to the service's requests while the case is active.
    OQTestHttpServer::Reply reply;
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

// Runs the same test once for each hostile reply listed below.
class OQHostilePhotoServiceTest : public OQPhotoPlansEndToEndTest,
                                  public ::testing::WithParamInterface<HostileCase> { };

TEST_P(OQHostilePhotoServiceTest, TheServiceRunsOnAndThePlanTriesAgain)
{
    const OQDaemonCommands::FlickrAccount account = authorizeFlickr();
    // The bad reply is set only after authorization, so the account is granted normally.
    _photos.setHostileReply(GetParam().reply);
    const OQBackupPlanInfo plan
        = photoPlan(OQDevicesFactory::FlickrDeviceClassId, { { OQDeviceFlickrUserId, account.userId } });
    _commands->addBackupPlan(plan);
    // Every bad reply, including those with status 200, must show as the server being unreachable.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return properties(plan.id()).backupPlanErrors() == OQBackupPlanProperties::ServerUnreachable; },
        uploadsTimeoutMs));
    EXPECT_FALSE(properties(plan.id()).connected());
    // A later upload request beyond this count shows the plan tries again by itself.
    const int attempts = _photos.requestsTo(QStringLiteral("/services/upload/"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _photos.requestsTo(QStringLiteral("/services/upload/")) > attempts; }, uploadsTimeoutMs));
    // The service is still answering commands after the bad replies.
    EXPECT_TRUE(_commands->isInitializationDone());

    // Once the service is well again, the photos go, and the account was never taken for revoked.
    _photos.setHostileReply(std::nullopt);
    EXPECT_TRUE(waitUntilCompleted(plan.id(), 3));
    EXPECT_EQ(_photos.flickrPhotos().size(), 3);
    // The failures were never taken for a revoked token, so the not-authorized flag stays off.
    EXPECT_FALSE(_commands->backupPlanInfoForId(plan.id())->deviceInfo().value(OQDeviceNotAuthorized).toBool());
    // Nothing the service sent became a file.
    EXPECT_FALSE(QFile::exists(_state.filePath(QStringLiteral("owned"))));
}

// Cases cover an HTML page, an XML body with about four mebibytes of filler, an error status with
// a good body, a failed response, and a response without a photo id whose owned element holds a
// relative path; the test checks that no file named owned appears in the state folder.
INSTANTIATE_TEST_SUITE_P(Answers, OQHostilePhotoServiceTest,
    ::testing::Values(HostileCase { "html", { 200, "text/html", "<html><body><h1>We'll be back</h1></body></html>" } },
        HostileCase { "huge", { 200, "text/xml", "<rsp stat=\"ok\">" + QByteArray(4 << 20, 'x') + "</rsp>" } },
        HostileCase { "error500", { 500, "text/xml", "<rsp stat=\"ok\"><photoid>1</photoid></rsp>" } },
        HostileCase { "serviceDown", { 200, "text/xml", "<rsp stat=\"fail\"><err code=\"105\" msg=\"down\"/></rsp>" } },
        HostileCase { "noPhotoId", { 200, "text/xml", "<rsp stat=\"ok\"><owned>../../owned</owned></rsp>" } }),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
