#include "maintenance/OQReportGenerator.h"

#include "OQTestBundle.h"
#include "kit/core/OQKitStrings.h"
#include "maintenance/OQReportArchive.h"
#include "maintenance/OQSecretMask.h"
#include "maintenance/OQSystemInformation.h"
#include "maintenance/OQTransferThreads.h"
#include "platform/OQAlertResponder.h"
#include "support/OQFakeService.h"
#include "support/OQTestHttpServer.h"
#include "support/OQTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

const QByteArray hashedPassword = QByteArray(32, '\x5a');

OQBackupPlanInfo securePlan(const QString& name)
{
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(name);
    plan.setPassword(hashedPassword);
    return plan;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// The one entry of a zip archive: its name and contents.
std::pair<QString, QByteArray> readZip(const QString& path)
{
    std::pair<QString, QByteArray> entry;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    const QByteArray name = QFile::encodeName(path);
    archive_entry* header = nullptr;
    if (archive_read_open_filename(reader, name.constData(), 10240) == ARCHIVE_OK
        && archive_read_next_header(reader, &header) == ARCHIVE_OK) {
        entry.first = QString::fromUtf8(archive_entry_pathname_utf8(header));
        char buffer[65536];
        for (la_ssize_t read; (read = archive_read_data(reader, buffer, sizeof buffer)) > 0;)
            entry.second.append(buffer, read);
    }
    archive_read_free(reader);
    return entry;
}

class OQReportGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.setReply({ 200, "text/xml", "<?xml version=\"1.0\"?><Success>Case 1234</Success>" });
        bundle = std::make_unique<OQTestBundle>(
            QVariantMap { { QStringLiteral("OQFeedbackServerHost"), server.hostAndPort() },
                { QStringLiteral("OQSupportEmail"), QStringLiteral("help@ostrel.test") } });
        service.plans = { securePlan(QStringLiteral("Documents")), securePlan(QStringLiteral("Photos")) };
        QDir(OQReportArchive::desktopFolder()).removeRecursively();
        QDir(OQKitStrings::ostrelQuorvaneLogsFolder()).removeRecursively();
    }

    OQReportGenerator feedback(const QString& message = QStringLiteral("The backup stops at 40%"))
    {
        OQReportGenerator generator(QStringLiteral("It stops"), message, QStringLiteral("ana@ostrel.test"),
            std::nullopt, OQReportGenerator::Feedback);
        generator.setDaemonCommands(&service);
        return generator;
    }

    OQTestHttpServer server;
    std::unique_ptr<OQTestBundle> bundle;
    OQFakeDaemonCommands service;
    OQAlertResponder alerts;
};

TEST_F(OQReportGeneratorTest, FeedbackPostCarriesEveryFieldAndTheReport)
{
    const OQReportGenerator generator = feedback();
    const QString report = generator.createReport();
    EXPECT_TRUE(generator.postReport(report));

    ASSERT_EQ(server.requests().size(), 1);
    const OQTestHttpServer::Request request = server.requests().constFirst();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), QStringLiteral("/FogBUGZ/scoutSubmit.asp"));
    EXPECT_EQ(request.formFieldNames(),
        QStringLiteral("Description,Extra,Email,ForceNewBugs,ScoutUserName,ScoutProject,ScoutArea")
            .split(QLatin1Char(',')));
    const QMap<QString, QByteArray> fields = request.formFields();
    EXPECT_EQ(fields.value(QStringLiteral("Description")), "The backup stops at 40%");
    EXPECT_EQ(QString::fromUtf8(fields.value(QStringLiteral("Extra"))), report);
    EXPECT_EQ(fields.value(QStringLiteral("Email")), "ana@ostrel.test");
    EXPECT_EQ(fields.value(QStringLiteral("ForceNewBugs")), "0");
    EXPECT_EQ(fields.value(QStringLiteral("ScoutUserName")), "AutoBug");
    EXPECT_EQ(fields.value(QStringLiteral("ScoutProject")), OQKitStrings::scoutProjectFeedback().toUtf8());
    EXPECT_EQ(fields.value(QStringLiteral("ScoutArea")), "Sarnix-Mac");

    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Feedback sent."));
    EXPECT_EQ(alerts.alerts()[0].informativeText, QStringLiteral("Thank you for your feedback."));
    EXPECT_FALSE(QDir(OQReportArchive::desktopFolder()).exists());
}

TEST_F(OQReportGeneratorTest, ReportDescribesTheComputerAndThePlansWithoutTheirPasswords)
{
    const QString report = feedback().createReport();
    const QStringList names = [&] {
        QStringList found;
        for (const QString& line : report.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("^([A-Za-z ]+): ")).match(line);
            if (name.hasMatch())
                found.append(name.captured(1));
        }
        return found;
    }();
    const QStringList expected = QStringLiteral("Subject,Message,Product Name,Product Version,Build Type,Build Version,"
                                                "OSVersion,Kernel,Machine Type,Processor Type,Number Of Processors,"
                                                "Memory,Locale,Mounted Volumes,Ostreld Version,Backup Plans")
                                     .split(QLatin1Char(','));
    EXPECT_EQ(names.mid(0, expected.size()), expected);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Subject: It stops\nMessage: The backup stops at 40%\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Product Name: Ostrel Quorvane\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Ostreld Version: 7.1.2\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Documents")));
    EXPECT_TRUE(report.contains(QStringLiteral("Photos")));
    EXPECT_TRUE(report.contains(QStringLiteral("<set>")));
    EXPECT_FALSE(report.contains(QString::fromLatin1(hashedPassword)));
    EXPECT_FALSE(report.contains(QString::fromLatin1(hashedPassword.toHex())));
    EXPECT_FALSE(report.contains(QString::fromLatin1(hashedPassword.toBase64())));
}

TEST_F(OQReportGeneratorTest, TheOnePlanGivenIsTheOneDescribed)
{
    OQReportGenerator generator({}, {}, {}, securePlan(QStringLiteral("Music")));
    generator.setDaemonCommands(&service);
    const QString report = generator.createReport();
    EXPECT_TRUE(report.contains(QStringLiteral("Music")));
    EXPECT_FALSE(report.contains(QStringLiteral("Documents")));
}

TEST_F(OQReportGeneratorTest, AServiceThatIsGoneLeavesAnExplanationInPlaceOfThePlans)
{
    service.failing = true;
    const QString report = feedback().createReport();
    EXPECT_TRUE(report.contains(QStringLiteral("Ostreld Version: Not available.\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Backup Plans: Not available. Ostreld doesn't seems to run.\n")));
}

TEST_F(OQReportGeneratorTest, WithoutInformationDictionaryTheSystemLinesFollowTheSubject)
{
    bundle.reset();
    bundle = std::make_unique<OQTestBundle>(QVariantMap {}, false);
    const QString report = feedback({}).createReport();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Subject: It stops\nOSVersion: ")));
}

TEST_F(OQReportGeneratorTest, AnEmptyMessageIsAConfigurationDescription)
{
    const OQReportGenerator generator = feedback({});
    const QString report = generator.createReport();
    EXPECT_FALSE(report.contains(QStringLiteral("Message:")));
    const QString description = generator.formFields(report).constFirst().second;
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Config [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(description)
            .hasMatch())
        << description.toStdString();
}

TEST_F(OQReportGeneratorTest, LogsContributeTheirTailsMaskedInTheirOrder)
{
    const QString logs = OQKitStrings::ostrelQuorvaneLogsFolder();
    // A 3 MiB client log whose first mebibytes must not appear, with a secret in its tail.
    const QByteArray clientTail
        = QByteArray(OQReportGenerator::logTailLimit - 27, 'c') + "\nlogin password=hunter2 ok\n";
    ASSERT_EQ(clientTail.size(), OQReportGenerator::logTailLimit);
    writeFile(logs + QStringLiteral("/OstrelQuorvane.log"), QByteArray(2 * 1048576 + 40, '\x01') + clientTail);
    writeFile(OQKitStrings::ostrelClientCrashLogFile(), "crashed once\n");
    QTemporaryDir serviceFolder;
    service.serviceLogFilePath = serviceFolder.filePath(QStringLiteral("ostreld.log"));
    writeFile(service.serviceLogFilePath, "service line token: abc123\n");

    const QString report = feedback().createReport();
    const qsizetype crash = report.indexOf(QStringLiteral("   Ostrel Quorvane crash log\ncrashed once\n"));
    const qsizetype serviceLog = report.indexOf(QStringLiteral("   Ostreld log\nservice line token: <hidden>\n"));
    const QString clientHeader = QStringLiteral("    Ostrel Quorvane log\n");
    const qsizetype clientLog = report.indexOf(clientHeader);
    EXPECT_GE(crash, 0);
    EXPECT_GT(serviceLog, crash);
    EXPECT_GT(clientLog, serviceLog);
    EXPECT_FALSE(report.contains(QStringLiteral("Ostreld crash log")));
    EXPECT_FALSE(report.contains(QStringLiteral("Ostrel Agent crash log")));
    EXPECT_FALSE(report.contains(QLatin1Char('\x01')));
    EXPECT_FALSE(report.contains(QStringLiteral("hunter2")));
    // The client's log comes last: exactly its last mebibyte, masked.
    EXPECT_EQ(report.mid(clientLog + clientHeader.size()),
        QString::fromLatin1(clientTail).replace(QStringLiteral("hunter2"), QStringLiteral("<hidden>"))
            + QLatin1Char('\n'));
}

TEST_F(OQReportGeneratorTest, LogTailIsTheWholeOfASmallFileAndNeverStartsInsideACharacter)
{
    QTemporaryDir folder;
    const QString small = folder.filePath(QStringLiteral("small.log"));
    writeFile(small, "ten bytes\n");
    EXPECT_EQ(OQReportGenerator::logTail(small), QStringLiteral("ten bytes\n"));
    const QString cut = folder.filePath(QStringLiteral("cut.log"));
    writeFile(cut, QStringLiteral("aé€z").toUtf8());
    // The last three bytes start inside the euro sign: its remains are dropped.
    EXPECT_EQ(OQReportGenerator::logTail(cut, 3), QStringLiteral("z"));
    EXPECT_EQ(OQReportGenerator::logTail(cut, 4), QStringLiteral("€z"));
    EXPECT_EQ(OQReportGenerator::logTail(folder.filePath(QStringLiteral("none.log"))), std::nullopt);
}

TEST_F(OQReportGeneratorTest, UndeliveredFeedbackGoesToTheDesktopAsANumberedArchive)
{
    server.stop();
    const OQReportGenerator generator = feedback();
    const QString report = generator.createReport();
    const QString tag = QDate::currentDate().toString(Qt::ISODate);
    const QString desktop = OQReportArchive::desktopFolder();

    for (const QString& expected :
        { QStringLiteral("Ostrel-%1.txt").arg(tag), QStringLiteral("Ostrel-%1(1).txt").arg(tag) }) {
        EXPECT_FALSE(generator.postReport(report));
        const QString archive = desktop + QLatin1Char('/') + expected + QStringLiteral(".zip");
        ASSERT_TRUE(QFile::exists(archive)) << archive.toStdString();
        EXPECT_FALSE(QFile::exists(desktop + QLatin1Char('/') + expected));
        const auto [entry, contents] = readZip(archive);
        EXPECT_EQ(entry, expected);
        EXPECT_EQ(QString::fromUtf8(contents), report);
        ASSERT_FALSE(alerts.alerts().isEmpty());
        const OQAlertRecord alert = alerts.alerts().constLast();
        EXPECT_EQ(alert.messageText, QStringLiteral("Feedback not sent."));
        EXPECT_TRUE(alert.informativeText.contains(archive));
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("help@ostrel.test")));
    }
}

TEST_F(OQReportGeneratorTest, ArchiveNamesSkipThoseOnTheDesktop)
{
    QTemporaryDir desktop;
    const QDate date(2008, 5, 12);
    const QString base = desktop.path() + QStringLiteral("/Ostrel-");
    EXPECT_EQ(OQReportArchive::textFilePath(desktop.path(), date), base + QStringLiteral("2008-05-12.txt"));
    writeFile(base + QStringLiteral("2008-05-12.txt.zip"), "");
    writeFile(base + QStringLiteral("2008-05-12(1).txt.zip"), "");
    EXPECT_EQ(OQReportArchive::textFilePath(desktop.path(), date), base + QStringLiteral("2008-05-12(2).txt"));
}

TEST_F(OQReportGeneratorTest, ConfigurationReportIsPostedInTheBackground)
{
    // The setup wizard's call.
    const std::shared_future<bool> sent
        = OQReportGenerator({}, {}, {}, securePlan(QStringLiteral("New plan"))).postReportAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    ASSERT_EQ(server.requests().size(), 1);
    const QMap<QString, QByteArray> fields = server.requests().constFirst().formFields();
    EXPECT_TRUE(fields.value(QStringLiteral("Description")).startsWith("Config "));
    EXPECT_EQ(fields.value(QStringLiteral("ScoutProject")), OQKitStrings::scoutProjectConfiguration().toUtf8());
    EXPECT_EQ(fields.value(QStringLiteral("Email")), "");
    EXPECT_TRUE(fields.value(QStringLiteral("Extra")).contains("New plan"));
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST_F(OQReportGeneratorTest, AnUnsentConfigurationReportIsOnlyLogged)
{
    server.stop();
    const std::shared_future<bool> sent
        = OQReportGenerator({}, {}, {}, securePlan(QStringLiteral("New plan"))).postReportAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(sent.get());
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_FALSE(QDir(OQReportArchive::desktopFolder()).exists());
}

TEST_F(OQReportGeneratorTest, QuittingEndsAReportStillInFlight)
{
    server.setReply({ 200, "text/xml", "<Success/>", true });
    const std::shared_future<bool> sent
        = OQReportGenerator({}, {}, {}, securePlan(QStringLiteral("New plan"))).postReportAsync();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.requests().isEmpty(); }));
    // What the application does as it quits: the transfer ends and its thread is gone.
    OQTransferThreads::finishAll();
    OQHttpClient::setCancelled(false);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(sent.get());
}

struct AnswerCase {
    const char* answer;
    bool success;
};

void PrintTo(const AnswerCase& testCase, std::ostream* out)
{
    *out << testCase.answer;
}

class OQFeedbackAnswerTest : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(OQFeedbackAnswerTest, OnlyASuccessRootCountsAsDelivered)
{
    EXPECT_EQ(OQReportGenerator::isSuccessAnswer(GetParam().answer), GetParam().success) << GetParam().answer;
}

INSTANTIATE_TEST_SUITE_P(Answers, OQFeedbackAnswerTest,
    ::testing::Values(AnswerCase { "<Success/>", true }, AnswerCase { "<Success>Case <b>12</b></Success>", true },
        AnswerCase { "<?xml version=\"1.0\"?>\n<Error>No such project</Error>", false },
        AnswerCase { "<html><body>Server error</body></html>", false }, AnswerCase { "", false },
        AnswerCase { "not xml at all", false }, AnswerCase { "<Success>unclosed", false }));

struct MaskCase {
    const char* text;
    const char* masked;
};

void PrintTo(const MaskCase& testCase, std::ostream* out)
{
    *out << testCase.text;
}

class OQSecretMaskTest : public ::testing::TestWithParam<MaskCase> { };

TEST_P(OQSecretMaskTest, SecretsAreHiddenAndTheRestStays)
{
    EXPECT_EQ(OQSecretMask::mask(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().masked));
}

INSTANTIATE_TEST_SUITE_P(Texts, OQSecretMaskTest,
    ::testing::Values(MaskCase { "password=hunter2 then", "password=<hidden> then" },
        MaskCase { "Password = <set>; name = a", "Password = <hidden>; name = a" },
        MaskCase { "\"hashedPassword\": \"5a5a5a\"", "\"hashedPassword\": <hidden>" },
        MaskCase { "oauth_token: 9f8e7d, next", "oauth_token: <hidden>, next" },
        MaskCase { "client secret='a b c'", "client secret=<hidden>" },
        MaskCase { "Authorization: Basic dXNlcjpwYXNz", "Authorization: <hidden>" },
        MaskCase { "sent with Bearer eyJhbGciOi.abc", "sent with Bearer <hidden>" },
        MaskCase { "ftp://ana:s3cret@example.test/backups", "ftp://ana:<hidden>@example.test/backups" },
        MaskCase {
            "scanned 120 files in /home/ana, 3 tokens of work", "scanned 120 files in /home/ana, 3 tokens of work" },
        MaskCase { "basic settings changed", "basic settings changed" }));

struct OsReleaseCase {
    const char* contents;
    const char* name;
};

void PrintTo(const OsReleaseCase& testCase, std::ostream* out)
{
    *out << testCase.contents;
}

class OQOsReleaseTest : public ::testing::TestWithParam<OsReleaseCase> { };

TEST_P(OQOsReleaseTest, TheDistributionIsNamedFromOsRelease)
{
    EXPECT_EQ(OQSystemInformation::osReleaseName(GetParam().contents), QString::fromUtf8(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Files, OQOsReleaseTest,
    ::testing::Values(OsReleaseCase { "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                          "Debian GNU/Linux 12 (bookworm)" },
        OsReleaseCase { "NAME=Fedora\nVERSION_ID=40\n", "Fedora 40" },
        OsReleaseCase { "# comment\nNAME='Alpine Linux'\n", "Alpine Linux" }, OsReleaseCase { "", "" }));

} // namespace
