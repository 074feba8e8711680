#include "platform/OQBundle.h"

#include "platform/OQPropertyList.h"
#include "platform/OQSystemVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString symbolicKey = QStringLiteral("Backup Plan Already Exists Alert Message Text");

// The bundle over the resources this project ships, restored to the normal lookup afterwards.
class OQBundleShippedTest : public ::testing::Test {
protected:
    void SetUp() override { OQBundle::setResourcesPathForTesting(OQ_SHIPPED_RESOURCES); }
    void TearDown() override { OQBundle::setResourcesPathForTesting({}); }
};

// The bundle over a fresh resources folder, restored to the normal lookup afterwards.
class OQBundleFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { OQBundle::setResourcesPathForTesting(_resources.path()); }
    void TearDown() override { OQBundle::setResourcesPathForTesting({}); }

    void put(const QString& relativePath, const QByteArray& contents)
    {
        QDir(_resources.path()).mkpath(QFileInfo(relativePath).path());
        QFile file(_resources.filePath(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    static OQBundle& bundle() { return *OQBundle::mainBundle(); }

    QTemporaryDir _resources;
};

TEST_F(OQBundleShippedTest, InfoDictionaryHasTheKeysTheProgramReads)
{
    const QVariantMap info = OQBundle::mainBundle()->infoDictionary();
    EXPECT_EQ(info.value("CFBundleName"), "Ostrel Quorvane");
    for (const char* key :
        { "CFBundleShortVersionString", "CFBundleVersion", "NSHumanReadableCopyright", "OQDaemonPList" })
        EXPECT_FALSE(info.value(key).toString().isEmpty()) << key;
    EXPECT_TRUE(OQBundle::mainBundle()->objectForInfoDictionaryKey("OQUpdateURL").toString().startsWith("https://"));
    // The oldest kernel the client runs on is a setting of the bundle, not only a built-in fallback.
    EXPECT_TRUE(OQSystemVersion::fromString(
        OQBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("OQMinimumSystemVersion")).toString()));
}

TEST_F(OQBundleShippedTest, SymbolicKeysHaveEnglishTextsAndOtherKeysAreTheirOwnText)
{
    EXPECT_EQ(OQBundle::mainBundle()->localizedString(symbolicKey), "A backup plan with this name already exists.");
    EXPECT_EQ(OQBundle::mainBundle()->localizedString("OK"), "OK");
}

TEST(OQBundle, ResourcesFolderComesFromTheEnvironmentElseNextToTheProgram)
{
    const QByteArray saved = qgetenv("OQ_RESOURCES_DIR");
    QTemporaryDir fromEnvironment;
    qputenv("OQ_RESOURCES_DIR", fromEnvironment.path().toUtf8());
    OQBundle::setResourcesPathForTesting({});
    EXPECT_EQ(OQBundle::mainBundle()->resourcePath(), fromEnvironment.path());

    qunsetenv("OQ_RESOURCES_DIR");
    OQBundle::setResourcesPathForTesting({});
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(programFolder + "/../share/ostrelquorvane");
    EXPECT_EQ(
        OQBundle::mainBundle()->resourcePath(), QDir(installed).exists() ? installed : programFolder + "/resources");

    if (!saved.isNull())
        qputenv("OQ_RESOURCES_DIR", saved);
    OQBundle::setResourcesPathForTesting({});
}

TEST_F(OQBundleFixtureTest, ResourcesAreFoundAtTheTopOrInImages)
{
    put("UserGuide.htm", "<html/>");
    put("images/Pause.png", "png");
    put("NoType", "x");
    const struct {
        QString name;
        QString type;
        QString expected;
    } cases[] = {
        { "UserGuide", "htm", _resources.filePath("UserGuide.htm") },
        { "Pause", "png", _resources.filePath("images/Pause.png") },
        { "NoType", "", _resources.filePath("NoType") },
        { "Missing", "png", QString() },
        { "images", "", QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle().pathForResource(c.name, c.type), c.expected) << c.name.toStdString();
}

TEST_F(OQBundleFixtureTest, MissingOrBrokenInfoDictionaryIsEmpty)
{
    EXPECT_TRUE(bundle().infoDictionary().isEmpty());
    put("Info.plist", "<plist><dict><key>CFBundleName</key>");
    OQBundle::setResourcesPathForTesting(_resources.path());
    EXPECT_TRUE(bundle().infoDictionary().isEmpty());
    EXPECT_FALSE(bundle().objectForInfoDictionaryKey("CFBundleName").isValid());
}

// Retranslates on LanguageChange as a window does, asking the bundle while its translators are installed.
class Retranslator final : public QObject {
public:
    QString text;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            text = OQBundle::mainBundle()->localizedString(symbolicKey);
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(OQBundleFixtureTest, TranslationForTheLocaleWinsOverTheEnglishText)
{
    Retranslator retranslator;
    QCoreApplication::instance()->installEventFilter(&retranslator);

    QFile translation(OQ_TEST_TRANSLATION);
    ASSERT_TRUE(translation.open(QIODevice::ReadOnly));
    put("translations/ostrelquorvane_fr.qm", translation.readAll());
    put("translations/Localizable.plist", *OQPropertyList::write(QVariantMap { { symbolicKey, "English text" } }));

    EXPECT_FALSE(bundle().installTranslators());
    EXPECT_EQ(bundle().localizedString(symbolicKey), "English text");

    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_TRUE(bundle().installTranslators());
    EXPECT_EQ(bundle().localizedString(symbolicKey), "Un plan de sauvegarde porte déjà ce nom.");
    EXPECT_EQ(retranslator.text, "Un plan de sauvegarde porte déjà ce nom.");

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(bundle().installTranslators());
    EXPECT_EQ(bundle().localizedString(symbolicKey), "English text");
}

}
