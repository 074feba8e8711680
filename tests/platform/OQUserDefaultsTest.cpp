/*
 * Tests the user defaults. Lookups search the application domain, then the global domain, then
 * registered defaults. Changes reach the files from the event loop or on synchronize, and a new
 * instance reads them back as after a restart. Registered values are never written, and missing or
 * unreadable files count as empty and are replaced on write. Two instances sharing the global file
 * keep each other's keys, typed getters convert, values that are not property lists throw without
 * effect, and the shipped file registers first-run values. start() builds every instance over the
 * test's own folder.
 */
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
        // Both paths derive only from the config folder, so every instance from start() shares the
        // same two files.
        return std::make_unique<OQUserDefaults>(
            OQUserDefaults::applicationDomainPath(_config.path()), OQUserDefaults::globalDomainPath(_config.path()));
    }

    QVariantMap applicationFile() const
    {
        // A missing or unreadable file yields an invalid variant, which toMap turns into an empty
        // map.
        return OQPropertyList::readFile(OQUserDefaults::applicationDomainPath(_config.path()))
            .value_or(QVariant())
            .toMap();
    }

    void writeFile(const QString& path, const QByteArray& bytes) const
    {
        // The domain file's parent folder may not exist yet, so any missing folders on its path
        // are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // In a void helper a failed ASSERT only returns from the helper, and the calling test
        // carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir _config;
};

TEST_F(OQUserDefaultsTest, ApplicationDomainHidesGlobalWhichHidesRegistration)
{
    auto defaults = start();
    defaults->registerDefaults({ { QStringLiteral("onlyRegistered"), QStringLiteral("registration") },
        { QStringLiteral("inGlobal"), QStringLiteral("registration") },
        { QStringLiteral("inAll"), QStringLiteral("registration") } });
    // Arguments go value first, then key, as with setObject.
    defaults->setObjectInGlobalDomain(QStringLiteral("global"), QStringLiteral("inGlobal"));
    defaults->setObjectInGlobalDomain(QStringLiteral("global"), QStringLiteral("inAll"));
    defaults->setObject(QStringLiteral("application"), QStringLiteral("inAll"));

    const struct {
        const char* key;
        QVariant expected;
    } cases[] = {
        { "onlyRegistered", QStringLiteral("registration") },
        { "inGlobal", QStringLiteral("global") },
        { "inAll", QStringLiteral("application") },
        { "nowhere", QVariant() },
    };
    // A key set nowhere yields an invalid QVariant, not an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(defaults->objectForKey(QLatin1String(c.key)), c.expected) << c.key;
    // The global getter ignores the application value that hides it in objectForKey.
    EXPECT_EQ(defaults->globalObjectForKey(QStringLiteral("inAll")), QStringLiteral("global"));

    defaults->removeObjectForKey(QStringLiteral("inAll"));
    // Removing the application value uncovers the global one instead of clearing the key
    // everywhere.
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("inAll")), QStringLiteral("global"));
}

TEST_F(OQUserDefaultsTest, ChangesAreWrittenSoonAndSurviveARestart)
{
    const QVariantMap values {
        { QStringLiteral("setupPanelWasSeen"), false },
        { QStringLiteral("updateCheckInterval"), qint64(7) },
        { QStringLiteral("name"), QStringLiteral("Home") },
        { QStringLiteral("updatePreferences"), QVariantMap { { QStringLiteral("autoCheckForUpdates"), false } } },
        { QStringLiteral("lastUpdateCheck"), QDateTime(QDate(2024, 3, 1), QTime(12, 30, 5), Qt::UTC) },
        { QStringLiteral("NSNavPanelSidebarKeyForOpen"),
            QVariantList { QStringLiteral("Devices"), QStringLiteral("Places") } },
    };
    auto defaults = start();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        defaults->setObject(it.value(), it.key());
    // This key goes to the global file, so the whole-map comparison below also proves it stayed
    // out of the application file.
    defaults->setObjectInGlobalDomain(true, QStringLiteral("OQHideQuorvaneStatusItem"));

    // Written from the event loop, without synchronize().
    ASSERT_TRUE(QTest::qWaitFor([&] { return applicationFile() == values; }, 5000));

    // The new instance reads only the files, so the values must have been written before this
    // point.
    const auto restarted = start();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(restarted->objectForKey(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(restarted->globalObjectForKey(QStringLiteral("OQHideQuorvaneStatusItem")), true);
}

TEST_F(OQUserDefaultsTest, RegisteredDefaultsAreNeverWritten)
{
    {
        // The braces end this instance after synchronize, before the file is checked.
        auto defaults = start();
        defaults->registerDefaults({ { QStringLiteral("setupPanelWasSeen"), true } });
        defaults->setBool(true, QStringLiteral("dontShowQuitMessage"));
        ASSERT_TRUE(defaults->synchronize());
    }
    // Only the key that was set reaches the file; the registered one is absent.
    EXPECT_EQ(applicationFile(), (QVariantMap { { QStringLiteral("dontShowQuitMessage"), true } }));
    // A new instance that registers nothing does not know the registered key at all.
    EXPECT_FALSE(start()->objectForKey(QStringLiteral("setupPanelWasSeen")).isValid());
}

TEST_F(OQUserDefaultsTest, MissingOrUnreadableFileIsAnEmptyDomainAndIsReplacedOnWrite)
{
    const struct {
        const char* what;
        std::optional<QByteArray> contents;
    } cases[] = {
        { "missing", std::nullopt },
        { "garbage", QByteArray("\x00\xff garbage <plist", 17) },
        { "array instead of dictionary", *OQPropertyList::write(QVariantList { QStringLiteral("a") }) },
        { "truncated", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>") },
    };
    for (const auto& c : cases) {
        // Clears the previous case's file, so the missing case really has no file.
        QFile::remove(OQUserDefaults::applicationDomainPath(_config.path()));
        if (c.contents)
            writeFile(OQUserDefaults::applicationDomainPath(_config.path()), *c.contents);
        auto defaults = start();
        EXPECT_FALSE(defaults->objectForKey(QStringLiteral("a")).isValid()) << c.what;
        defaults->setInteger(1, QStringLiteral("written"));
        EXPECT_TRUE(defaults->synchronize()) << c.what;
        // The unreadable contents are replaced by a dictionary holding only the new key, stored as
        // qint64.
        EXPECT_EQ(applicationFile(), (QVariantMap { { QStringLiteral("written"), qint64(1) } })) << c.what;
    }
}

TEST_F(OQUserDefaultsTest, ProgramsSharingTheGlobalDomainKeepEachOthersKeys)
{
    auto client = start();
    auto companion = start();
    // Both instances share one global file, like two programs.
    client->setObjectInGlobalDomain(true, QStringLiteral("OQHideQuorvaneStatusItem"));
    ASSERT_TRUE(client->synchronize());
    companion->setObjectInGlobalDomain(QStringLiteral("companion"), QStringLiteral("companionKey"));
    // The companion's save must keep the client's key already in the file instead of writing only
    // its own.
    ASSERT_TRUE(companion->synchronize());

    EXPECT_EQ(companion->globalObjectForKey(QStringLiteral("OQHideQuorvaneStatusItem")), true);
    // The client still sees the global domain it had, until it synchronizes.
    EXPECT_FALSE(client->globalObjectForKey(QStringLiteral("companionKey")).isValid());
    ASSERT_TRUE(client->synchronize());
    // Synchronizing also takes in keys other programs wrote.
    EXPECT_EQ(client->globalObjectForKey(QStringLiteral("companionKey")), QStringLiteral("companion"));
}

TEST_F(OQUserDefaultsTest, TypedGettersConvertLikeTheirNamesSay)
{
    auto defaults = start();
    const struct {
        const char* key;
        QVariant value;
        bool asBool;
        qint64 asInteger;
        // Expected results per getter. The text " 12 " reads as 12 despite its spaces, -3.9
        // truncates to -3, and a bool gives an empty string.
        QString asString;
    } cases[] = {
        { "yes", true, true, 1, QString() },
        { "YES text", QStringLiteral("YES"), true, 0, QStringLiteral("YES") },
        { "number text", QStringLiteral(" 12 "), true, 12, QStringLiteral(" 12 ") },
        { "zero", qint64(0), false, 0, QStringLiteral("0") },
        { "real", -3.9, true, -3, QStringLiteral("-3.9") },
        { "dictionary", QVariantMap { { QStringLiteral("a"), 1 } }, false, 0, QString() },
        { "missing", QVariant(), false, 0, QString() },
    };
    for (const auto& c : cases) {
        // The missing case sets an empty QVariant, after which every getter gives false, 0 or an
        // empty string.
        defaults->setObject(c.value, QLatin1String(c.key));
        EXPECT_EQ(defaults->boolForKey(QLatin1String(c.key)), c.asBool) << c.key;
        EXPECT_EQ(defaults->integerForKey(QLatin1String(c.key)), c.asInteger) << c.key;
        EXPECT_EQ(defaults->stringForKey(QLatin1String(c.key)), c.asString) << c.key;
    }
    // Container and date getters give an empty or invalid value when the stored type differs.
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("dictionary")).value(QStringLiteral("a")), qint64(1));
    EXPECT_TRUE(defaults->dictionaryForKey(QStringLiteral("yes")).isEmpty());
    EXPECT_TRUE(defaults->arrayForKey(QStringLiteral("dictionary")).isEmpty());
    EXPECT_FALSE(defaults->dateForKey(QStringLiteral("yes")).isValid());
}

TEST_F(OQUserDefaultsTest, NonPropertyListValueThrowsAndChangesNothing)
{
    auto defaults = start();
    defaults->setObject(QStringLiteral("kept"), QStringLiteral("key"));
    try {
        // A QUrl nested inside the map makes the whole value invalid, so setObject throws before
        // storing any of it.
        defaults->setObject(QVariantMap { { QStringLiteral("url"), QUrl(QStringLiteral("https://example.com")) } },
            QStringLiteral("key"));
        FAIL() << "no exception";
    } catch (const OQException& e) {
        EXPECT_EQ(e.name(), OQException::NSInvalidArgumentException);
    }
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("key")), QStringLiteral("kept"));
}

TEST_F(OQUserDefaultsTest, StandardDefaultsReadTheTestFolderAfterAReset)
{
    OQUserDefaults::resetStandardUserDefaultsForTesting(_config.path());
    OQUserDefaults::standardUserDefaults()->setObject(QStringLiteral("before restart"), QStringLiteral("key"));
    // No synchronize is called, so the value can only survive if it is written by the time the
    // second reset reads the folder.
    OQUserDefaults::resetStandardUserDefaultsForTesting(_config.path());
    EXPECT_EQ(
        OQUserDefaults::standardUserDefaults()->objectForKey(QStringLiteral("key")), QStringLiteral("before restart"));
    // Resets without a folder so later tests do not use this one after it is deleted.
    OQUserDefaults::resetStandardUserDefaultsForTesting();
}

TEST_F(OQUserDefaultsTest, ShippedDefaultsFileRegistersTheFirstRunValuesAndAMissingOneNothing)
{
    auto defaults = start();
    // A missing file returns false and registers nothing.
    EXPECT_FALSE(defaults->registerDefaultsFromFile(_config.filePath(QStringLiteral("missing.plist"))));
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("setupPanelWasSeen")).isValid());

    // OQ_SHIPPED_RESOURCES is a string macro joined to the file name by literal concatenation.
    const QString shipped = QStringLiteral(OQ_SHIPPED_RESOURCES "/UserDefaults.plist");
    ASSERT_TRUE(defaults->registerDefaultsFromFile(shipped)) << shipped.toStdString();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("setupPanelWasSeen")));
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("dontShowQuitMessage")));
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("showFTPDevice")));
    // The nested dictionary is compared whole, so an extra or missing inner key fails.
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("updatePreferences")),
        (QVariantMap {
            { QStringLiteral("autoCheckForUpdates"), true }, { QStringLiteral("updateCheckInterval"), qint64(3) } }));
}

}
