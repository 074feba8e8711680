#include "platform/OQUserDefaults.h"

#include "platform/OQException.h"
#include "platform/OQPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

class OQUserDefaultsTest : public ::testing::Test {
protected:
    // A program's defaults over the test's config folder; a new one reads the files as a restarted program.
    std::unique_ptr<OQUserDefaults> start() const
    {
        return std::make_unique<OQUserDefaults>(
            OQUserDefaults::applicationDomainPath(_config.path()), OQUserDefaults::globalDomainPath(_config.path()));
    }

    QVariantMap applicationFile() const
    {
        return OQPropertyList::readFile(OQUserDefaults::applicationDomainPath(_config.path()))
            .value_or(QVariant())
            .toMap();
    }

    void writeFile(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir _config;
};

TEST_F(OQUserDefaultsTest, ApplicationDomainHidesGlobalWhichHidesRegistration)
{
    auto defaults = start();
    defaults->registerDefaults(
        { { "onlyRegistered", "registration" }, { "inGlobal", "registration" }, { "inAll", "registration" } });
    defaults->setObjectInGlobalDomain("global", "inGlobal");
    defaults->setObjectInGlobalDomain("global", "inAll");
    defaults->setObject("application", "inAll");

    const struct {
        const char* key;
        QVariant expected;
    } cases[] = {
        { "onlyRegistered", "registration" },
        { "inGlobal", "global" },
        { "inAll", "application" },
        { "nowhere", QVariant() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaults->objectForKey(c.key), c.expected) << c.key;
    EXPECT_EQ(defaults->globalObjectForKey("inAll"), "global");

    defaults->removeObjectForKey("inAll");
    EXPECT_EQ(defaults->objectForKey("inAll"), "global");
}

TEST_F(OQUserDefaultsTest, ChangesAreWrittenSoonAndSurviveARestart)
{
    const QVariantMap values {
        { "setupPanelWasSeen", false },
        { "updateCheckInterval", qint64(7) },
        { "name", "Home" },
        { "updatePreferences", QVariantMap { { "autoCheckForUpdates", false } } },
        { "lastUpdateCheck", QDateTime(QDate(2024, 3, 1), QTime(12, 30, 5), Qt::UTC) },
        { "NSNavPanelSidebarKeyForOpen", QVariantList { "Devices", "Places" } },
    };
    auto defaults = start();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        defaults->setObject(it.value(), it.key());
    defaults->setObjectInGlobalDomain(true, "OQHideQuorvaneStatusItem");

    // Written from the event loop, without synchronize().
    ASSERT_TRUE(QTest::qWaitFor([&] { return applicationFile() == values; }, 5000));

    const auto restarted = start();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(restarted->objectForKey(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(restarted->globalObjectForKey("OQHideQuorvaneStatusItem"), true);
}

TEST_F(OQUserDefaultsTest, RegisteredDefaultsAreNeverWritten)
{
    {
        auto defaults = start();
        defaults->registerDefaults({ { "setupPanelWasSeen", true } });
        defaults->setBool(true, "dontShowQuitMessage");
        ASSERT_TRUE(defaults->synchronize());
    }
    EXPECT_EQ(applicationFile(), (QVariantMap { { "dontShowQuitMessage", true } }));
    EXPECT_FALSE(start()->objectForKey("setupPanelWasSeen").isValid());
}

TEST_F(OQUserDefaultsTest, MissingOrUnreadableFileIsAnEmptyDomainAndIsReplacedOnWrite)
{
    const struct {
        const char* what;
        std::optional<QByteArray> contents;
    } cases[] = {
        { "missing", std::nullopt },
        { "garbage", QByteArray("\x00\xff garbage <plist", 17) },
        { "array instead of dictionary", *OQPropertyList::write(QVariantList { "a" }) },
        { "truncated", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>") },
    };
    for (const auto& c : cases) {
        QFile::remove(OQUserDefaults::applicationDomainPath(_config.path()));
        if (c.contents)
            writeFile(OQUserDefaults::applicationDomainPath(_config.path()), *c.contents);
        auto defaults = start();
        EXPECT_FALSE(defaults->objectForKey("a").isValid()) << c.what;
        defaults->setInteger(1, "written");
        EXPECT_TRUE(defaults->synchronize()) << c.what;
        EXPECT_EQ(applicationFile(), (QVariantMap { { "written", qint64(1) } })) << c.what;
    }
}

TEST_F(OQUserDefaultsTest, ProgramsSharingTheGlobalDomainKeepEachOthersKeys)
{
    auto client = start();
    auto companion = start();
    client->setObjectInGlobalDomain(true, "OQHideQuorvaneStatusItem");
    ASSERT_TRUE(client->synchronize());
    companion->setObjectInGlobalDomain("companion", "companionKey");
    ASSERT_TRUE(companion->synchronize());

    EXPECT_EQ(companion->globalObjectForKey("OQHideQuorvaneStatusItem"), true);
    EXPECT_FALSE(client->globalObjectForKey("companionKey").isValid());
    ASSERT_TRUE(client->synchronize());
    EXPECT_EQ(client->globalObjectForKey("companionKey"), "companion");
}

TEST_F(OQUserDefaultsTest, TypedGettersConvertLikeTheirNamesSay)
{
    auto defaults = start();
    const struct {
        const char* key;
        QVariant value;
        bool asBool;
        qint64 asInteger;
        QString asString;
    } cases[] = {
        { "yes", true, true, 1, QString() },
        { "YES text", "YES", true, 0, "YES" },
        { "number text", " 12 ", true, 12, " 12 " },
        { "zero", qint64(0), false, 0, "0" },
        { "real", -3.9, true, -3, "-3.9" },
        { "dictionary", QVariantMap { { "a", 1 } }, false, 0, QString() },
        { "missing", QVariant(), false, 0, QString() },
    };
    for (const auto& c : cases) {
        defaults->setObject(c.value, c.key);
        EXPECT_EQ(defaults->boolForKey(c.key), c.asBool) << c.key;
        EXPECT_EQ(defaults->integerForKey(c.key), c.asInteger) << c.key;
        EXPECT_EQ(defaults->stringForKey(c.key), c.asString) << c.key;
    }
    EXPECT_EQ(defaults->dictionaryForKey("dictionary").value("a"), qint64(1));
    EXPECT_TRUE(defaults->dictionaryForKey("yes").isEmpty());
    EXPECT_TRUE(defaults->arrayForKey("dictionary").isEmpty());
    EXPECT_FALSE(defaults->dateForKey("yes").isValid());
}

TEST_F(OQUserDefaultsTest, NonPropertyListValueThrowsAndChangesNothing)
{
    auto defaults = start();
    defaults->setObject("kept", "key");
    try {
        defaults->setObject(QVariantMap { { "url", QUrl("https://example.com") } }, "key");
        FAIL() << "no exception";
    } catch (const OQException& e) {
        EXPECT_EQ(e.name(), OQException::NSInvalidArgumentException);
    }
    EXPECT_EQ(defaults->objectForKey("key"), "kept");
}

TEST_F(OQUserDefaultsTest, StandardDefaultsReadTheTestFolderAfterAReset)
{
    OQUserDefaults::resetStandardUserDefaultsForTesting(_config.path());
    OQUserDefaults::standardUserDefaults()->setObject("before restart", "key");
    OQUserDefaults::resetStandardUserDefaultsForTesting(_config.path());
    EXPECT_EQ(OQUserDefaults::standardUserDefaults()->objectForKey("key"), "before restart");
    OQUserDefaults::resetStandardUserDefaultsForTesting();
}

TEST_F(OQUserDefaultsTest, ShippedDefaultsFileRegistersTheFirstRunValuesAndAMissingOneNothing)
{
    auto defaults = start();
    EXPECT_FALSE(defaults->registerDefaultsFromFile(_config.filePath("missing.plist")));
    EXPECT_FALSE(defaults->objectForKey("setupPanelWasSeen").isValid());

    const QString shipped = QStringLiteral(OQ_SHIPPED_RESOURCES "/UserDefaults.plist");
    ASSERT_TRUE(defaults->registerDefaultsFromFile(shipped)) << shipped.toStdString();
    EXPECT_TRUE(defaults->boolForKey("setupPanelWasSeen"));
    EXPECT_FALSE(defaults->boolForKey("dontShowQuitMessage"));
    EXPECT_FALSE(defaults->boolForKey("showFTPDevice"));
    EXPECT_EQ(defaults->dictionaryForKey("updatePreferences"),
        (QVariantMap { { "autoCheckForUpdates", true }, { "updateCheckInterval", qint64(3) } }));
}

}
