#include "maintenance/OQUpdateInfo.h"

#include "maintenance/OQUpdatePanelController.h"
#include "maintenance/OQUpdateSchedule.h"
#include "maintenance/OQVersionValue.h"
#include "platform/OQException.h"
#include "support/OQTestHttpServer.h"
#include "support/OQTestPrinters.h"

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray answer(const QByteArray& number, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\"?>" + extra + "<update><versioncurrent><number>" + number
        + "</number><description>Faster restores</description><url>https://ostrel.test/get</url><lang>en</lang>"
          "</versioncurrent></update>";
}

TEST(OQUpdateInfoTest, AnswerGivesTheFourFields)
{
    const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithData(answer("2.1.300"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->updateNumber(), QStringLiteral("2.1.300"));
    EXPECT_EQ(info->updateDescription(), QStringLiteral("Faster restores"));
    EXPECT_EQ(info->updateURL(), QStringLiteral("https://ostrel.test/get"));
    EXPECT_EQ(info->updateLang(), QStringLiteral("en"));
}

struct AnswerCase {
    const char* name;
    QByteArray data;
    bool valid;
};

void PrintTo(const AnswerCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class OQUpdateAnswerTest : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(OQUpdateAnswerTest, OnlyCompleteAnswersAreTaken)
{
    EXPECT_EQ(OQUpdateInfo::updateInfoWithData(GetParam().data).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Answers, OQUpdateAnswerTest,
    ::testing::Values(AnswerCase { "complete", answer("2.0.1"), true },
        AnswerCase { "anyRootName",
            "<x><versioncurrent><number>1.0.0</number><description/><url>u</url><lang/>"
            "</versioncurrent></x>",
            true },
        AnswerCase { "endTagsMissing", "<u><versioncurrent><number>1.0.0<description>d<url>u</url><lang>en", false },
        AnswerCase { "missingLang",
            "<u><versioncurrent><number>1.0.0</number><description/><url>u</url>"
            "</versioncurrent></u>",
            false },
        AnswerCase { "noVersionCurrent", "<u><number>1.0.0</number></u>", false },
        AnswerCase { "notXml", "HTTP/1.1 500 oops", false }, AnswerCase { "empty", "", false },
        AnswerCase { "tooLarge", answer("1.0.0", "<!--" + QByteArray(1 << 20, ' ') + "-->"), false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OQUpdateInfoTest, MalformedMarkupIsRepaired)
{
    const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithData(
        "<u><versioncurrent><number>3.0.0</number><description>a & b</description><url>u</url><lang>en</lang>"
        "</versioncurrent>");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->updateNumber(), QStringLiteral("3.0.0"));
}

TEST(OQUpdateInfoTest, EntitiesReachNothingOutsideTheAnswer)
{
    QTemporaryDir folder;
    const QString secretFile = folder.filePath(QStringLiteral("secret"));
    QFile secret(secretFile);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    secret.close();
    OQTestHttpServer server;
    ASSERT_TRUE(server.isListening());

    const QByteArray doctype = "<!DOCTYPE update [<!ENTITY file SYSTEM \"file://" + QFile::encodeName(secretFile)
        + "\"><!ENTITY net SYSTEM \"" + server.url(QStringLiteral("/entity")).toEncoded()
        + "\"><!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    for (const QByteArray& reference : { QByteArray("&file;"), QByteArray("&net;"), QByteArray("&d;") }) {
        const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithData(answer("1.0." + reference, doctype));
        if (info) {
            EXPECT_FALSE(info->updateNumber().contains(QStringLiteral("TOPSECRET")));
            EXPECT_LE(info->updateNumber().size(), 4);
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(OQUpdateInfoTest, CacheKeepsTheFourFields)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Update/UpdateInfo.plist"));
    const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithData(answer("2.1.300"));
    ASSERT_TRUE(info && info->writeToPlistFile(path));
    const std::optional<OQUpdateInfo> read = OQUpdateInfo::updateInfoWithPlistFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toDictionary(), info->toDictionary());

    QVariantMap incomplete = info->toDictionary();
    incomplete.remove(QStringLiteral("lang"));
    EXPECT_FALSE(OQUpdateInfo::updateInfoWithDictionary(incomplete));
    EXPECT_FALSE(OQUpdateInfo::updateInfoWithPlistFile(folder.filePath(QStringLiteral("none.plist"))));
}

struct VersionCase {
    const char* text;
    std::optional<OQVersionValue> value;
};

void PrintTo(const VersionCase& testCase, std::ostream* out)
{
    *out << testCase.text;
}

class OQVersionValueTest : public ::testing::TestWithParam<VersionCase> { };

TEST_P(OQVersionValueTest, OnlyThreePartsConvert)
{
    EXPECT_EQ(OQVersionValue::fromString(QString::fromUtf8(GetParam().text)), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, OQVersionValueTest,
    ::testing::Values(VersionCase { "2.1.300", OQVersionValue { 2, 1, 300 } },
        VersionCase { "2.0.123", OQVersionValue { 2, 0, 123 } },
        VersionCase { " 2.x.-3b", OQVersionValue { 2, 0, -3 } }, VersionCase { "2.1.0.123", std::nullopt },
        VersionCase { "2.0", std::nullopt }, VersionCase { "", std::nullopt },
        VersionCase { "99999999999.1.1", OQVersionValue { 2147483647, 1, 1 } }));

TEST(OQVersionValueTest, ComparisonIsNumberByNumber)
{
    const OQVersionValue a { 2, 10, 0 }, b { 2, 9, 5 }, c { 2, 10, 0 };
    EXPECT_EQ(compareVersions(&a, &b), 1);
    EXPECT_EQ(compareVersions(&b, &a), -1);
    EXPECT_EQ(compareVersions(&a, &c), 0);
    EXPECT_THROW(compareVersions(&a, nullptr), OQException);
}

struct ScheduleCase {
    const char* name;
    bool autoCheck;
    qint64 interval;
    QDateTime lastCheck;
    bool check;
};

void PrintTo(const ScheduleCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

const QDateTime now(QDate(2026, 3, 15), QTime(12, 0));

class OQUpdateScheduleTest : public ::testing::TestWithParam<ScheduleCase> { };

TEST_P(OQUpdateScheduleTest, ChecksWhenTheIntervalHasPassed)
{
    EXPECT_EQ(OQUpdateSchedule::shouldCheck(GetParam().autoCheck, GetParam().interval, GetParam().lastCheck, now),
        GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(Intervals, OQUpdateScheduleTest,
    ::testing::Values(ScheduleCase { "autoCheckOff", false, 3, QDateTime(), false },
        ScheduleCase { "neverChecked", true, 2, QDateTime(), true },
        ScheduleCase { "weeklyAfterAMonthAndThreeDays", true, 1, now.addMonths(-1).addDays(-3), true },
        ScheduleCase { "weeklyAfterSixDays", true, 1, now.addDays(-6), false },
        ScheduleCase { "dailyAfterAMonthToTheDay", true, 0, now.addMonths(-1), true },
        ScheduleCase { "dailyAfterTwentyHours", true, 0, now.addSecs(-20 * 3600), false },
        ScheduleCase { "dailyAfterADayAndAnHour", true, 0, now.addSecs(-25 * 3600), true },
        ScheduleCase { "monthlyAfterElevenDays", true, 2, now.addDays(-11), false },
        ScheduleCase { "monthlyAfterAMonth", true, 2, now.addMonths(-1), true },
        ScheduleCase { "futureCountsByAbsoluteValue", true, 1, now.addDays(9), true },
        ScheduleCase { "atEveryStart", true, 3, now.addSecs(-1), true },
        ScheduleCase { "unknownInterval", true, 7, now.addYears(-3), false }),
    [](const auto& info) { return std::string(info.param.name); });

struct UpgradeCase {
    const char* url;
    const char* opened;
};

void PrintTo(const UpgradeCase& testCase, std::ostream* out)
{
    *out << testCase.url;
}

class OQUpgradeURLTest : public ::testing::TestWithParam<UpgradeCase> { };

TEST_P(OQUpgradeURLTest, OnlyWebAddressesAreOpened)
{
    const std::optional<QUrl> url = OQUpdatePanelController::upgradeURL(QString::fromUtf8(GetParam().url));
    EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(GetParam().opened)) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Addresses, OQUpgradeURLTest,
    ::testing::Values(UpgradeCase { "ostrel.test/download", "http://ostrel.test/download" },
        UpgradeCase { "http://ostrel.test/download", "http://ostrel.test/download" },
        UpgradeCase { "https://ostrel.test/download", "https://ostrel.test/download" },
        UpgradeCase { "HTTPS://ostrel.test/d", "https://ostrel.test/d" },
        UpgradeCase { "ftp://ostrel.test/download", "" }, UpgradeCase { "file:///etc/passwd", "" },
        UpgradeCase { "javascript:alert(1)", "" }, UpgradeCase { "", "" }));

// Receives the addresses the desktop is asked to open, in place of the browser.
class OpenedURLs final : public QObject {
    Q_OBJECT

public:
    OpenedURLs()
    {
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedURLs() override
    {
        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
        QStringLiteral("ftp") };
};

TEST_P(OQUpgradeURLTest, UpgradeNowOpensOnlyThatAddressAndCloses)
{
    OpenedURLs opened;
    const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithDictionary(
        { { QStringLiteral("number"), QStringLiteral("9.0.0") }, { QStringLiteral("description"), QString() },
            { QStringLiteral("url"), QString::fromUtf8(GetParam().url) }, { QStringLiteral("lang"), QString() } });
    QPointer<OQUpdatePanelController> panel = OQUpdatePanelController::updatePanelWithUpdateInfo(*info);
    panel->showWindow();
    panel->onUpgradeNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
    const QList<QUrl> expected
        = *GetParam().opened ? QList<QUrl> { QUrl(QString::fromUtf8(GetParam().opened)) } : QList<QUrl> {};
    EXPECT_EQ(opened.urls, expected);
}

} // namespace

#include "OQUpdateInfoTest.moc"
