#include "kit/core/OQLogger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}

TEST(OQLogger, WritesLinesAtOrAboveItsLevelWithPlaceAndMethod)
{
    QTemporaryDir dir;
    OQLoggerCfg::initLogger(QStringLiteral("OstrelQuorvane"), dir.path(), false);
    OQLogger* logger = OQLoggerCfg::getLogger();
    EXPECT_EQ(logger->getLevel(), 20);
    EXPECT_EQ(logger->logFilePath(), dir.filePath(QStringLiteral("OstrelQuorvane.log")));
    EXPECT_FALSE(logger->isDebugEnabled());
    EXPECT_TRUE(logger->isInfoEnabled());

    OQLogDebug(QStringLiteral("hidden debug"));
    OQLogInfo(QStringLiteral("shown info"));
    logger->setLevel(OQLogger::Error);
    EXPECT_FALSE(logger->isInfoEnabled());
    OQLogWarning(QStringLiteral("hidden warning"));
    OQLogError(QStringLiteral("shown error"));

    const QString text = readAll(logger->logFilePath());
    EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
    EXPECT_TRUE(text.contains(QStringLiteral("[INFO] OQLoggerTest.cpp:")));
    EXPECT_TRUE(text.contains(QStringLiteral("TestBody - shown info")));
    EXPECT_TRUE(text.contains(QStringLiteral("[ERROR]")));
}

TEST(OQLogger, DisabledLevelsDoNotEvenBuildTheirMessage)
{
    QTemporaryDir dir;
    OQLoggerCfg::initLogger(QStringLiteral("quiet"), dir.path(), false);
    int built = 0;
    auto message = [&] {
        ++built;
        return QStringLiteral("x");
    };
    OQLogDebug(message());
    EXPECT_EQ(built, 0);
    OQLogInfo(message());
    EXPECT_EQ(built, 1);
}
