/*
 * Tests OQLogger in two ways: through OQLoggerCfg's shared logger and the OQLog macros, and
 * through a separately built logger. They check level filtering and the file, line and method
 * prefix, that disabled macros skip building their message, that long messages are cut, and that a
 * large log rotates to a ".1" file. Each test writes into its own temporary directory.
 */
#include "kit/core/OQLogger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Returns an empty string when the file cannot be opened, so a missing log makes the contains
// checks fail instead of crashing.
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
    // After initLogger the level is 20; at that level debug is off and info is on.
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
    // Each line carries the level tag, the source file name with its line number, and the method,
    // which is gtest's generated TestBody.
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
    // The counting lambda shows that a disabled macro never evaluates its argument, while an
    // enabled one evaluates it exactly once.
    OQLogDebug(message());
    EXPECT_EQ(built, 0);
    OQLogInfo(message());
    EXPECT_EQ(built, 1);
}

// A log echoes what others send: no message takes more than its share, and the file never grows
// past twice its bound.
TEST(OQLogger, CutsLongMessagesAndRotatesALargeFile)
{
    QTemporaryDir dir;
    OQLogger logger(dir.filePath(QStringLiteral("cut.log")), OQLogger::Info);
    // A message 50 times the maximum length must come out shorter than twice the maximum, followed
    // by a marker ending in "more characters)".
    const QString huge(int(OQLogger::maximumMessageLength) * 50, QLatin1Char('x'));
    logger.lineNumberInfo(1, "file", "method", huge);
    QFile file(logger.logFilePath());
    EXPECT_LT(file.size(), OQLogger::maximumMessageLength * 2);
    EXPECT_TRUE(readAll(logger.logFilePath()).contains(QStringLiteral("more characters)")));

    const QString line(int(OQLogger::maximumMessageLength), QLatin1Char('y'));
    // Writes three times maximumFileBytes. After rotation, the current file and ".1" may each
    // exceed the bound by at most two messages.
    for (qint64 written = 0; written < OQLogger::maximumFileBytes * 3; written += line.size())
        logger.lineNumberInfo(1, "file", "method", line);
    EXPECT_LE(QFile(logger.logFilePath()).size(), OQLogger::maximumFileBytes + 2 * OQLogger::maximumMessageLength);
    EXPECT_LE(QFile(logger.logFilePath() + QStringLiteral(".1")).size(),
        OQLogger::maximumFileBytes + 2 * OQLogger::maximumMessageLength);
}
