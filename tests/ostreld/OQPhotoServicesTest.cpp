/*
 * Tests the pieces that upload photos to a service. They cover OAuth 1.0 signing and encoding, how
 * an answer from the service is classed as success or as an error name, that XML entities in
 * answers are not expanded, and where Flickr accounts are kept and with what file modes. They also
 * check that removing a plan drops its upload record and pending retry, and how the local
 * authorization callback answers a browser. Each test builds its own temporary state.
 */
#include "ostreld/photos/OQPhotoServices.h"

#include "ostreld/photos/OQAuthorizationCallback.h"
#include "ostreld/photos/OQFlickrAccounts.h"
#include "ostreld/photos/OQOAuthSigner.h"
#include "ostreld/photos/OQPhotoAnswer.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "ostreld/photos/OQPhotoRecord.h"
#include "platform/OQException.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The example of the OAuth 1.0 protocol's own text: a request for a photo, signed with a token.
TEST(OQOAuthSignerTest, SignsTheProtocolsOwnExample)
{
    // The URL's query parameters belong in the signed base string alongside the oauth ones.
    const QUrl url(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original"));
    // A fixed nonce and timestamp, together with these credentials, make the signature
    // reproducible.
    const OQOAuthSigner::Credentials credentials { "dpx95u4j0o4d8s18", "kd24iq12o263ja94", "nnpp935s01sl7vtp",
        "pfkkdhi9sl3r4s00" };
    const OQOAuthSigner::Parameters oauth
        = OQOAuthSigner::oauthParameters("GET", url, {}, credentials, "kltj2428dn5320fy", 1191242096);

    // The signature comes last in the parameters, so every entry but the last is what was signed.
    EXPECT_EQ(OQOAuthSigner::baseString("GET", url, oauth.first(oauth.size() - 1)),
        QByteArray("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
                   "dpx95u4j0o4d8s18%26oauth_nonce%3Dkltj2428dn5320fy%26oauth_signature_method%3DHMAC-SHA1%26"
                   "oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3D"
                   "original"));
    ASSERT_EQ(oauth.last().first, QByteArray("oauth_signature"));
    EXPECT_EQ(oauth.last().second, QByteArray("tR3+Ty81lMeYAr/Fid0kMTYa/WM="));
}

TEST(OQOAuthSignerTest, EncodesAndNormalisesAsTheProtocolSays)
{
    // Reserved characters become %XX in upper-case hex, UTF-8 bytes are encoded one by one, and
    // only the unreserved -._~ and alphanumerics pass unchanged.
    const struct {
        QByteArray text;
        QByteArray encoded;
    } cases[] = {
        { "Ladies + Gentlemen", "Ladies%20%2B%20Gentlemen" },
        { "An encoded string!", "An%20encoded%20string%21" },
        { "Dogs, Cats & Mice", "Dogs%2C%20Cats%20%26%20Mice" },
        { "\xE2\x98\x83", "%E2%98%83" },
        { "-._~AZaz09", "-._~AZaz09" },
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(OQOAuthSigner::percentEncoded(text), encoded) << text.constData();

    // The scheme and host in lower case, no default port, no query; equal names sorted by value.
    EXPECT_EQ(OQOAuthSigner::baseString(
                  "post", QUrl(QStringLiteral("HTTP://Example.COM:80/r%20v/X?b=2&a=3&a=1")), { { "c", "x y" } }),
        QByteArray("POST&http%3A%2F%2Fexample.com%2Fr%2520v%2FX&a%3D1%26a%3D3%26b%3D2%26c%3Dx%2520y"));
    // A non-default port stays in the URL, and with no parameters the base string ends in a bare
    // "&".
    EXPECT_EQ(OQOAuthSigner::baseString("GET", QUrl(QStringLiteral("https://example.com:8443/p")), {}),
        QByteArray("GET&https%3A%2F%2Fexample.com%3A8443%2Fp&"));
}

// An uncompleted request carries an error text, and its status and body are whatever the caller
// gives.
OQPhotoHttp::Response answered(long status, const QByteArray& body, bool completed = true)
{
    return { completed, status, body, completed ? QString() : QStringLiteral("Connection refused") };
}

// What a service's answer means for the upload: go on, drop this photo, wait for the user, or try later.
TEST(OQPhotoAnswerTest, TellsWhatEachAnswerMeans)
{
    // An empty error name means the answer must be accepted.
    const QString ok;
    const struct {
        const char* name;
        OQPhotoHttp::Response response;
        QString error;
    } cases[] = {
        { "a photo id", answered(200, "<?xml version=\"1.0\"?><rsp stat=\"ok\"><photoid>42</photoid></rsp>"), ok },
        { "an invalid token", answered(200, "<rsp stat=\"fail\"><err code=\"98\" msg=\"Invalid auth token\"/></rsp>"),
            OQPhotoErrors::NotAuthorized },
        { "too few permissions", answered(200, "<rsp stat=\"fail\"><err code=\"99\" msg=\"Insufficient\"/></rsp>"),
            OQPhotoErrors::NotAuthorized },
        { "HTTP 401", answered(401, "oauth_problem=token_rejected"), OQPhotoErrors::NotAuthorized },
        { "a refused file type", answered(200, "<rsp stat=\"fail\"><err code=\"5\" msg=\"Filetype\"/></rsp>"),
            OQPhotoErrors::Refused },
        { "the service down", answered(200, "<rsp stat=\"fail\"><err code=\"105\" msg=\"Unavailable\"/></rsp>"),
            OQPhotoErrors::ServerFailed },
        { "HTTP 500", answered(500, "<rsp stat=\"ok\"/>"), OQPhotoErrors::ServerFailed },
        { "HTML", answered(200, "<html><body><h1>Flickr is having a massage</h1></body></html>"),
            OQPhotoErrors::ServerFailed },
        { "broken XML", answered(200, "<rsp stat=\"ok\"><photoid>42</photo"), OQPhotoErrors::ServerFailed },
        { "no status", answered(200, "<rsp><photoid>42</photoid></rsp>"), OQPhotoErrors::ServerFailed },
        { "an empty body", answered(200, ""), OQPhotoErrors::ServerFailed },
        { "a huge body", answered(200, "<rsp stat=\"ok\">" + QByteArray(OQPhotoAnswer::maximumBytes, ' ') + "</rsp>"),
            OQPhotoErrors::ServerFailed },
        { "no answer", answered(0, {}, false), OQPhotoErrors::ServerFailed },
    };
    // If checked throws, the exception's name must be the case's error; if it returns, the case
    // must expect none, and the photo id must read 42.
    for (const auto& [name, response, error] : cases) {
        SCOPED_TRACE(name);
        try {
            const OQPhotoAnswer answer = OQPhotoAnswer::checked(QStringLiteral("upload"), response);
            EXPECT_EQ(error, ok);
            EXPECT_EQ(answer.element(QStringLiteral("photoid"))->text, QStringLiteral("42"));
        } catch (const OQException& exception) {
            EXPECT_EQ(exception.name(), error);
        }
    }
}

TEST(OQPhotoAnswerTest, NeverExpandsEntitiesNorReadsFiles)
{
    // The document type declares an external entity and a nested one that would repeat text
    // tenfold if expanded.
    const QByteArray hostile = "<?xml version=\"1.0\"?><!DOCTYPE rsp [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
                               "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                               "<rsp stat=\"ok\"><photoid>&secret;</photoid><title>&b;</title></rsp>";
    // parse alone, not checked, so only the XML handling is under test.
    const OQPhotoAnswer answer = OQPhotoAnswer::parse(hostile);
    ASSERT_EQ(answer.status(), OQPhotoAnswer::Status::Ok);
    // Both entity references come out as empty text, and the status is still read.
    EXPECT_EQ(answer.element(QStringLiteral("photoid"))->text, QString());
    EXPECT_EQ(answer.element(QStringLiteral("title"))->text, QString());
}

// The mask keeps the permission, setuid, setgid and sticky bits. A failed stat gives 0, so a
// missing path never matches an expected mode.
unsigned modeOf(const QString& path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(OQFlickrAccountsTest, KeepsTokensPrivateAndTheLatestAccountLast)
{
    const QTemporaryDir state;
    const QString folder = state.filePath(QStringLiteral("FlickrAccounts"));
    const OQLogCapture log;
    {
        // The block ends this instance, so what follows is read by a fresh one from the files
        // alone.
        OQFlickrAccounts accounts(folder);
        accounts.store(501, { QStringLiteral("1@N01"), QStringLiteral("ann"), "token-1", "secret-1" });
        accounts.store(501, { QStringLiteral("2@N01"), QStringLiteral("bob"), "token-2", "secret-2" });
        accounts.markRevoked(501, QStringLiteral("1@N01"));
    }
    // The folder is owner-only, with one owner-only file per user id, named after it.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/501.json")), 0600u);
    EXPECT_FALSE(log.contains(QStringLiteral("token-")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-")));

    // Read again by a service that starts afresh; another user has none.
    OQFlickrAccounts accounts(folder);
    // An empty account id gives the latest stored account, here bob.
    EXPECT_EQ(accounts.account(501, QString())->userName, QStringLiteral("bob"));
    EXPECT_TRUE(accounts.account(501, QStringLiteral("1@N01"))->revoked);
    EXPECT_EQ(accounts.account(501, QStringLiteral("2@N01"))->tokenSecret, QByteArray("secret-2"));
    EXPECT_FALSE(accounts.account(502, QString()));

    // Authorised again, the account is usable and the latest.
    accounts.store(501, { QStringLiteral("1@N01"), QStringLiteral("ann"), "token-3", "secret-3" });
    EXPECT_FALSE(accounts.account(501, QString())->revoked);
    EXPECT_EQ(accounts.account(501, QString())->token, QByteArray("token-3"));
    EXPECT_EQ(accounts.accounts(501).size(), 2);
}

// A removed plan's upload record goes, and a retry it was waiting for never comes; another plan's stays.
TEST(OQPhotoServicesTest, ARemovedPlanLosesItsRecordAndItsRetry)
{
    const QTemporaryDir state;
    // A one-second first retry delay, written before the services read their settings, lets the
    // retry arrive within the wait.
    QSettings(state.filePath(QStringLiteral("photo-services.conf")), QSettings::IniFormat)
        .setValue(QStringLiteral("retry/firstDelaySeconds"), 1);
    OQPhotoServices services(state.path());
    const QSignalSpy retries(&services, &OQPhotoServices::retryWanted);
    const QString removed = QStringLiteral("removed-plan");
    const QString kept = QStringLiteral("kept-plan");
    // Both plans get a saved record with one photo and a failed run, so both have a retry
    // scheduled.
    for (const QString& plan : { removed, kept }) {
        OQPhotoRecord record;
        record.photos.insert(QStringLiteral("/p/a.jpg"), { 1, 2, "hash", QStringLiteral("42") });
        ASSERT_TRUE(record.save(services.recordPath(501, plan)));
        services.runEnded(501, plan, OQPhotoServices::Outcome::ServerFailed, false);
    }
    services.planRemoved(501, removed);

    // Waits up to ten seconds for the first retry signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !retries.isEmpty(); }, 10000));
    // The two retries were due at the same time.
    QTest::qWait(200);
    ASSERT_EQ(retries.size(), 1);
    // The second signal argument is the plan id.
    EXPECT_EQ(retries.first().at(1).toString(), kept);
    EXPECT_FALSE(QFile::exists(services.recordPath(501, removed)));
    EXPECT_EQ(OQPhotoRecord::load(services.recordPath(501, kept)).photos.size(), 1);
}

// What the browser sent back to the service gets: a finished page for the awaited token, a refusal for
// anything else, and the verifier only from the first.
TEST(OQAuthorizationCallbackTest, AnswersTheBrowserAPageAndTakesOnlyTheAwaitedToken)
{
    OQAuthorizationCallback callback;
    ASSERT_TRUE(callback.listen());
    // Only a request carrying rt-1 on the authorization path is to be accepted.
    callback.expectToken("rt-1");
    // Sends a raw HTTP request and reads until the callback closes the connection, with a final
    // read for bytes left after the last poll.
    const auto get = [&](const QByteArray& target) {
        QTcpSocket browser;
        browser.connectToHost(callback.url().host(), quint16(callback.url().port()));
        browser.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += browser.readAll();
                return browser.state() == QAbstractSocket::UnconnectedState;
            },
            10000));
        return answer + browser.readAll();
    };
    const struct {
        QByteArray target;
        QByteArray status;
        QByteArray text;
    } requests[] = {
        { "/authorized?oauth_token=rt-2&oauth_verifier=v-9", "400", "not the authorisation" },
        { "/elsewhere?oauth_token=rt-1&oauth_verifier=v-9", "400", "not the authorisation" },
        { "/authorized?oauth_token=rt-1&oauth_verifier=v-7", "200", "may now upload your photos" },
    };
    for (const auto& [target, status, text] : requests) {
        SCOPED_TRACE(target.constData());
        const QByteArray answer = get(target);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + status)) << answer.left(40).constData();
        EXPECT_TRUE(answer.contains("Content-Type: text/html; charset=utf-8"));
        EXPECT_TRUE(answer.contains(text));
        EXPECT_TRUE(answer.contains("<h1>")) << "a page with a heading, not a bare line";
    }
    // Only the accepted request's verifier is kept; the v-9 sent with the refused ones is never
    // taken.
    EXPECT_EQ(callback.verifier(), QByteArray("v-7"));
}

} // namespace
