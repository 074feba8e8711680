#include "maintenance/OQLoggerController.h"

#include "platform/OQAlertResponder.h"
#include "support/OQFakeService.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Takes the place of the desktop's file opener.
class OpenedUrls final : public QObject {
    Q_OBJECT

public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(OQLoggerController, NamesAndNumbersOfLevels)
{
    struct Case {
        QString name;
        int level;
    };
    for (const Case& known : { Case { QStringLiteral("Debug"), 10 }, Case { QStringLiteral("Info"), 20 },
             Case { QStringLiteral("Warning"), 30 }, Case { QStringLiteral("Error"), 40 },
             Case { QStringLiteral("Fatal"), 50 } }) {
        EXPECT_EQ(OQLoggerController::stringToLevel(known.name), known.level) << qPrintable(known.name);
        EXPECT_EQ(OQLoggerController::levelToString(known.level), known.name) << known.level;
    }
    for (const QString& unknown : { QString(), QStringLiteral("warning"), QStringLiteral("Verbose") })
        EXPECT_EQ(OQLoggerController::stringToLevel(unknown), 40) << qPrintable(unknown);
    for (int unknown : { 0, 25, 60, -10 })
        EXPECT_EQ(OQLoggerController::levelToString(unknown), QStringLiteral("Error")) << unknown;
    EXPECT_EQ(OQLoggerController::levelNames(),
        QStringList({ QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"),
            QStringLiteral("Error"), QStringLiteral("Fatal") }));
}

TEST(OQLoggerController, ReadsAndSetsTheClientLevel)
{
    OQLogCapture capture;
    OQLoggerController logger;
    logger.setOstrelQuorvaneLogLevel(QStringLiteral("Warning"));
    EXPECT_EQ(OQLoggerCfg::getLogger()->getLevel(), 30);
    EXPECT_EQ(logger.ostrelQuorvaneLogLevel(), QStringLiteral("Warning"));
}

class OQLoggerControllerServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
        link.start();
        ASSERT_TRUE(link.proxy->connectToDaemon());
    }

    OQFakeServiceLink link;
    OQAlertResponder alerts;
    OQLogCapture capture;
};

TEST_F(OQLoggerControllerServiceTest, ReadsAndSetsTheServiceLevel)
{
    OQLoggerController logger(link.proxy.get());
    link.service->serviceLogLevel = 50;
    EXPECT_EQ(logger.ostreldLogLevel(), QStringLiteral("Fatal"));
    logger.setOstreldLogLevel(QStringLiteral("Debug"));
    EXPECT_EQ(link.service->serviceLogLevel, 10);
}

TEST_F(OQLoggerControllerServiceTest, AServiceThatFailsReadsAsErrorAndKeepsItsLevel)
{
    OQLoggerController logger(link.proxy.get());
    link.service->serviceLogLevel = 20;
    link.service->failing = true;
    EXPECT_EQ(logger.ostreldLogLevel(), QStringLiteral("Error"));
    logger.setOstreldLogLevel(QStringLiteral("Fatal"));
    link.service->failing = false;
    EXPECT_EQ(link.service->serviceLogLevel, 20);
    EXPECT_TRUE(capture.contains(QStringLiteral("Exception caught while getting Ostreld log level.")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Exception caught while setting Ostreld log level.")));
}

TEST_F(OQLoggerControllerServiceTest, OpensTheServiceLogOrSaysThatThereIsNone)
{
    OpenedUrls opened;
    OQLoggerController logger(link.proxy.get());
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("ostreld.log"));

    for (const QString& path : { QString(), log }) {
        link.service->serviceLogFilePath = path;
        logger.viewOstreldLog();
    }
    link.service->failing = true;
    logger.viewOstreldLog();
    ASSERT_EQ(alerts.alerts().size(), 3);
    EXPECT_EQ(alerts.alerts().constFirst().messageText, QStringLiteral("The log file could not be found."));
    EXPECT_EQ(alerts.alerts().constFirst().informativeText, QStringLiteral("No information is logged."));
    EXPECT_TRUE(opened.urls.isEmpty());

    link.service->failing = false;
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    logger.viewOstreldLog();
    EXPECT_EQ(opened.urls, QList<QUrl>({ QUrl::fromLocalFile(log) }));
    EXPECT_EQ(alerts.alerts().size(), 3);
}

TEST_F(OQLoggerControllerServiceTest, OpensTheClientLog)
{
    OpenedUrls opened;
    OQLogError(QStringLiteral("a line, so that the log exists"));
    OQLoggerController().viewOstrelQuorvaneLog();
    EXPECT_EQ(opened.urls, QList<QUrl>({ QUrl::fromLocalFile(OQLoggerCfg::getLogger()->logFilePath()) }));
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

}

#include "OQLoggerControllerTest.moc"
