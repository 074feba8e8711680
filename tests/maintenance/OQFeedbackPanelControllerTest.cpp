/*
 * Checks the single feedback panel against a local HTTP server. The test bundle points the
 * feedback host at that server, and an alert responder records alerts so no dialog blocks. Each
 * test fills fields and presses buttons found by object name, then checks the alerts, the posted
 * form fields and whether the panel closed. The panel is held through a QPointer so its deletion
 * can be seen, and TearDown waits for it so the next test starts with a new panel.
 */
#include "maintenance/OQFeedbackPanelController.h"

#include "OQTestBundle.h"
#include "kit/core/OQKitStrings.h"
#include "platform/OQAlertResponder.h"
#include "support/OQTestHttpServer.h"
#include "support/OQTestPrinters.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

class OQFeedbackPanelControllerTest : public ::testing::Test {
protected:
    // curl's global state must be set up once, before any transfer the panel starts.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // Every post gets this success reply unless a test sets another.
        server.setReply({ 200, "text/xml", "<Success/>" });
        panel = OQFeedbackPanelController::displayFeedbackPanel();
        ASSERT_TRUE(panel);
    }

    void TearDown() override
    {
        // Send and Do Not Send may already have closed the panel; either way, teardown waits until
        // it is deleted so the next displayFeedbackPanel makes a new one.
        if (panel)
            panel->closeWindow();
        QTest::qWaitFor([this] { return panel.isNull(); });
    }

    void fill(const QString& subject, const QString& email, const QString& message)
    {
        panel->window()->findChild<QLineEdit*>(QStringLiteral("subject"))->setText(subject);
        panel->window()->findChild<QLineEdit*>(QStringLiteral("email"))->setText(email);
        panel->window()->findChild<QPlainTextEdit*>(QStringLiteral("message"))->setPlainText(message);
    }

    void click(const char* button) { panel->window()->findChild<QPushButton*>(QLatin1String(button))->click(); }

    OQTestHttpServer server;
    // Declared after server because members are initialised in declaration order, and hostAndPort
    // needs a listening server.
    OQTestBundle bundle { { { QStringLiteral("OQFeedbackServerHost"), server.hostAndPort() } } };
    OQAlertResponder alerts;
    // Becomes null when the panel deletes itself, which is how the tests detect closing.
    QPointer<OQFeedbackPanelController> panel;
};

TEST_F(OQFeedbackPanelControllerTest, ThereIsOnePanel)
{
    // A second display call returns the open controller instead of making another.
    EXPECT_EQ(OQFeedbackPanelController::displayFeedbackPanel(), panel.data());
    EXPECT_TRUE(panel->window()->isVisible());
}

struct MissingFieldCase {
    const char* subject;
    const char* message;
    const char* alert;
    const char* informative;
};

// Prints only the expected alert, so a failing case names what it waited for.
void PrintTo(const MissingFieldCase& testCase, std::ostream* out)
{
    *out << testCase.alert;
}

class OQFeedbackMissingFieldTest : public OQFeedbackPanelControllerTest,
                                   public ::testing::WithParamInterface<MissingFieldCase> { };

TEST_P(OQFeedbackMissingFieldTest, SendAsksForTheFieldAndSendsNothing)
{
    // The email is left empty in every case; it is not what these cases check.
    fill(QString::fromUtf8(GetParam().subject), {}, QString::fromUtf8(GetParam().message));
    click("send");
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QString::fromUtf8(GetParam().alert));
    EXPECT_EQ(alerts.alerts()[0].informativeText, QString::fromUtf8(GetParam().informative));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(panel && panel->window()->isVisible());
}

// With both fields empty, the subject alert is shown, so the subject is checked before the
// message.
INSTANTIATE_TEST_SUITE_P(Fields, OQFeedbackMissingFieldTest,
    ::testing::Values(MissingFieldCase { "", "text", "The subject field is not filled.",
                          "You must fill the subject and message field." },
        MissingFieldCase { "", "", "The subject field is not filled.", "You must fill the subject and message field." },
        MissingFieldCase {
            "Subject", "", "The message field is not filled.", "You must fill the message and message field." }));

TEST_F(OQFeedbackPanelControllerTest, SendPostsTheFeedbackAndCloses)
{
    fill(QStringLiteral("Ideas"), QStringLiteral("ana@ostrel.test"), QStringLiteral("Schedules per plan, please"));
    click("send");
    ASSERT_EQ(server.requests().size(), 1);
    // Fields are read from the single request the server recorded.
    const QMap<QString, QByteArray> fields = server.requests()[0].formFields();
    EXPECT_EQ(fields.value(QStringLiteral("Description")), "Schedules per plan, please");
    EXPECT_EQ(fields.value(QStringLiteral("Email")), "ana@ostrel.test");
    EXPECT_EQ(fields.value(QStringLiteral("ScoutProject")), OQKitStrings::scoutProjectFeedback().toUtf8());
    // Only the start is checked; the configuration report follows it.
    EXPECT_TRUE(
        fields.value(QStringLiteral("Extra")).startsWith("Subject: Ideas\nMessage: Schedules per plan, please\n"));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Feedback sent."));
    // After the success alert the panel closes and deletes itself.
    EXPECT_TRUE(QTest::qWaitFor([this] { return panel.isNull(); }));
}

TEST_F(OQFeedbackPanelControllerTest, ConfigurationReportShowsTheReportAndSendsNothing)
{
    fill(QStringLiteral("Ideas"), {}, QStringLiteral("More"));
    click("configurationReport");
    // The report is a sheet on the feedback panel.
    QPointer<QWidget> reportWindow = panel->window()->findChild<QWidget*>(QStringLiteral("reportPanel"));
    ASSERT_TRUE(reportWindow);
    EXPECT_TRUE(reportWindow->isVisible());
    const QString text = reportWindow->findChild<QPlainTextEdit*>(QStringLiteral("reportText"))->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Subject: Ideas\nMessage: More\n")));
    EXPECT_TRUE(server.requests().isEmpty());
    reportWindow->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    // Pressing OK deletes the report, while the panel stays open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reportWindow.isNull(); }));
    EXPECT_TRUE(panel && panel->window()->isVisible());
}

TEST_F(OQFeedbackPanelControllerTest, DoNotSendClosesWithoutSending)
{
    fill(QStringLiteral("Ideas"), {}, QStringLiteral("More"));
    click("doNotSend");
    // Do Not Send closes the panel without a request, even with the fields filled.
    EXPECT_TRUE(QTest::qWaitFor([this] { return panel.isNull(); }));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
