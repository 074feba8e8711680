/*
 * Runs OQHttpExchange::perform against a local OQTestHttpServer for a table of cases. The cases
 * check the 100-byte cap, redirects followed or not, and redirects to other schemes failing. The
 * server's request log shows which paths each case actually fetched.
 */
#include "platform/OQHttpExchange.h"

#include "support/OQTestHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

using Reply = OQTestHttpServer::Reply;

// completed false means perform failed, and then status and body are not compared.
struct ExchangeCase {
    const char* name;
    // Where "/start" sends the client, if anywhere.
    QByteArray location;
    bool followRedirects;
    QByteArray body;
    bool completed;
    long status;
    // The paths the server saw.
    QStringList paths;
};

TEST(OQHttpExchangeTest, StaysWithinHttpAndTheCap)
{
    OQTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray here = server.url(QStringLiteral("/end")).toEncoded();
    // 10 bytes fits under the 100-byte cap; 101 is one byte over it.
    const QByteArray small(10, 'a');
    const QByteArray large(101, 'b');
    const QStringList start { QStringLiteral("/start") };
    const QStringList both { QStringLiteral("/start"), QStringLiteral("/end") };
    const ExchangeCase cases[] = {
        { "answer", {}, false, small, true, 200, start },
        { "answer over the cap", {}, false, large, false, 0, start },
        { "redirect followed", here, true, small, true, 200, both },
        { "redirect not followed", here, false, small, true, 302, start },
        { "redirect to a file", "file:///etc/passwd", true, small, false, 0, start },
        { "redirect to another protocol", "ftp://127.0.0.1/x", true, small, false, 0, start },
    };
    for (const ExchangeCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The responder captures testCase by reference, which stays valid for this iteration's
        // request.
        server.setResponder([&](const OQTestHttpServer::Request& request) {
            if (request.path() == QLatin1String("/start") && !testCase.location.isEmpty())
                return Reply { 302, "text/plain", {}, false, { { "Location", testCase.location } } };
            return Reply { 200, "text/plain", testCase.body };
        });
        // Counted first so that only this case's requests are compared at the end.
        const qsizetype seen = server.requests().size();
        OQHttpExchange::Limits limits;
        limits.maximumBytes = 100;
        limits.timeoutMilliseconds = 20000;
        limits.followRedirects = testCase.followRedirects;
        bool prepared = false;
        const OQHttpExchange::Response response
            = OQHttpExchange::perform(server.url(QStringLiteral("/start")), limits, [&](CURL*) { prepared = true; });
        EXPECT_TRUE(prepared);
        EXPECT_EQ(response.completed, testCase.completed) << response.error.toStdString();
        if (testCase.completed) {
            EXPECT_EQ(response.status, testCase.status);
            if (testCase.status == 200)
                EXPECT_EQ(response.body, testCase.body);
        } else {
            // A failure carries error text and a non-zero curl code, and no body is kept, not even
            // the bytes received before the cap.
            EXPECT_FALSE(response.error.isEmpty());
            EXPECT_NE(response.curlCode, 0);
            EXPECT_TRUE(response.body.isEmpty());
        }
        QStringList paths;
        for (const OQTestHttpServer::Request& request : server.requests().mid(seen))
            paths.append(request.path());
        // For the file and ftp redirects the server saw only /start, so the redirect was refused
        // rather than fetched.
        EXPECT_EQ(paths, testCase.paths);
    }
}

} // namespace
