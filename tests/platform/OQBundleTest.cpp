/*
 * Tests OQBundle against two resource folders chosen with setResourcesPathForTesting. One is the
 * shipped resources at the build-provided OQ_SHIPPED_RESOURCES path; the other is a temporary
 * folder that each test fills with put. Both fixtures reset the override to empty in TearDown, so
 * later tests go back to the normal lookup: the OQ_RESOURCES_DIR environment variable, else a
 * folder relative to the program. The cases cover the Info.plist keys read, resource lookup by
 * name and type, broken plists, and translators switched with the default locale.
 */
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

// Has an English text both in the shipped resources and in the plist the translation test writes.
const QString symbolicKey = QStringLiteral("Backup Plan Already Exists Alert Message Text");

// The bundle over the resources this project ships, restored to the normal lookup afterwards.
class OQBundleShippedTest : public ::testing::Test {
protected:
    // OQ_SHIPPED_RESOURCES is a path string defined by the build.
    void SetUp() override { OQBundle::setResourcesPathForTesting(QStringLiteral(OQ_SHIPPED_RESOURCES)); }
    void TearDown() override { OQBundle::setResourcesPathForTesting({}); }
};

// The bundle over a fresh resources folder, restored to the normal lookup afterwards.
class OQBundleFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { OQBundle::setResourcesPathForTesting(_resources.path()); }
    void TearDown() override { OQBundle::setResourcesPathForTesting({}); }

    // Creates parent folders before writing; ASSERT_TRUE here returns only from put, so the
    // calling test goes on after a failed open.
    void put(const QString& relativePath, const QByteArray& contents)
    {
        QDir(_resources.path()).mkpath(QFileInfo(relativePath).path());
        QFile file(_resources.filePath(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // With the override set in SetUp, the main bundle reads _resources.
    static OQBundle& bundle() { return *OQBundle::mainBundle(); }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir _resources;
};

TEST_F(OQBundleShippedTest, InfoDictionaryHasTheKeysTheProgramReads)
{
    const QVariantMap info = OQBundle::mainBundle()->infoDictionary();
    EXPECT_EQ(info.value(QStringLiteral("CFBundleName")), QStringLiteral("Ostrel Quorvane"));
    // Each of these keys must be present with a non-empty string value.
    for (const char* key :
        { "CFBundleShortVersionString", "CFBundleVersion", "NSHumanReadableCopyright", "OQDaemonPList" })
        EXPECT_FALSE(info.value(QLatin1String(key)).toString().isEmpty()) << key;
    // An installation sets the update address; a build from the sources ships it empty and asks no server.
    EXPECT_TRUE(info.contains(QStringLiteral("OQUpdateURL")));
    // The oldest kernel the client runs on is a setting of the bundle, not only a built-in fallback.
    EXPECT_TRUE(OQSystemVersion::fromString(
        OQBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("OQMinimumSystemVersion")).toString()));
}

TEST_F(OQBundleShippedTest, SymbolicKeysHaveEnglishTextsAndOtherKeysAreTheirOwnText)
{
    // Symbolic keys map to English text; a key with no entry, such as OK, comes back as itself.
    EXPECT_EQ(OQBundle::mainBundle()->localizedString(symbolicKey),
        QStringLiteral("A backup plan with this name already exists."));
    EXPECT_EQ(OQBundle::mainBundle()->localizedString(QStringLiteral("OK")), QStringLiteral("OK"));
}

TEST(OQBundle, ResourcesFolderComesFromTheEnvironmentElseNextToTheProgram)
{
    // qgetenv gives a null array when the variable is unset, which lets the restore below tell
    // unset from set-empty.
    const QByteArray saved = qgetenv("OQ_RESOURCES_DIR");
    QTemporaryDir fromEnvironment;
    qputenv("OQ_RESOURCES_DIR", fromEnvironment.path().toUtf8());
    // An empty override makes the bundle work out its path again, now seeing the variable.
    OQBundle::setResourcesPathForTesting({});
    EXPECT_EQ(OQBundle::mainBundle()->resourcePath(), fromEnvironment.path());

    qunsetenv("OQ_RESOURCES_DIR");
    OQBundle::setResourcesPathForTesting({});
    const QString programFolder = QCoreApplication::applicationDirPath();
    // The installed layout ../share/ostrelquorvane is preferred when it exists, else resources
    // beside the program.
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../share/ostrelquorvane"));
    EXPECT_EQ(OQBundle::mainBundle()->resourcePath(),
        QDir(installed).exists() ? installed : programFolder + QStringLiteral("/resources"));

    if (!saved.isNull())
        qputenv("OQ_RESOURCES_DIR", saved);
    // Resets once more so later tests recompute the path after the environment is restored.
    OQBundle::setResourcesPathForTesting({});
}

TEST_F(OQBundleFixtureTest, ResourcesAreFoundAtTheTopOrInImages)
{
    put(QStringLiteral("UserGuide.htm"), "<html/>");
    put(QStringLiteral("images/Pause.png"), "png");
    put(QStringLiteral("NoType"), "x");
    // Cases: a top-level file, a file found in images, an empty type meaning no extension, a
    // missing file and a folder name, the last two giving an empty string.
    const struct {
        QString name;
        QString type;
        QString expected;
    } cases[] = {
        { QStringLiteral("UserGuide"), QStringLiteral("htm"), _resources.filePath(QStringLiteral("UserGuide.htm")) },
        { QStringLiteral("Pause"), QStringLiteral("png"), _resources.filePath(QStringLiteral("images/Pause.png")) },
        { QStringLiteral("NoType"), QStringLiteral(""), _resources.filePath(QStringLiteral("NoType")) },
        { QStringLiteral("Missing"), QStringLiteral("png"), QString() },
        { QStringLiteral("images"), QStringLiteral(""), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle().pathForResource(c.name, c.type), c.expected) << c.name.toStdString();
}

TEST_F(OQBundleFixtureTest, MissingOrBrokenInfoDictionaryIsEmpty)
{
    // A fresh folder has no Info.plist, which yields an empty map.
    EXPECT_TRUE(bundle().infoDictionary().isEmpty());
    put(QStringLiteral("Info.plist"), "<plist><dict><key>CFBundleName</key>");
    // Setting the path again makes the bundle reread and find the truncated plist, which also
    // gives an empty map and an invalid value.
    OQBundle::setResourcesPathForTesting(_resources.path());
    EXPECT_TRUE(bundle().infoDictionary().isEmpty());
    EXPECT_FALSE(bundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).isValid());
}

// Retranslates on LanguageChange as a window does, asking the bundle while its translators are installed.
class Retranslator final : public QObject {
public:
    // The last text fetched on LanguageChange; stays empty if none arrived.
    QString text;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            text = OQBundle::mainBundle()->localizedString(symbolicKey);
        // Passes to the base filter so the event is not consumed.
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(OQBundleFixtureTest, TranslationForTheLocaleWinsOverTheEnglishText)
{
    Retranslator retranslator;
    // An application-wide filter sees the LanguageChange that installing translators causes.
    QCoreApplication::instance()->installEventFilter(&retranslator);

    QFile translation(QStringLiteral(OQ_TEST_TRANSLATION));
    ASSERT_TRUE(translation.open(QIODevice::ReadOnly));
    // OQ_TEST_TRANSLATION is a compiled .qm file from the build, placed where the bundle looks for
    // the French translation, beside the English plist.
    put(QStringLiteral("translations/ostrelquorvane_fr.qm"), translation.readAll());
    put(QStringLiteral("translations/Localizable.plist"),
        *OQPropertyList::write(QVariantMap { { symbolicKey, QStringLiteral("English text") } }));

    // Returns false because no translation matches the starting locale; the text falls back to the
    // plist's English.
    EXPECT_FALSE(bundle().installTranslators());
    EXPECT_EQ(bundle().localizedString(symbolicKey), QStringLiteral("English text"));

    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The French translator is now used; the retranslator already saw French, so translators are
    // in place before LanguageChange is handled.
    EXPECT_TRUE(bundle().installTranslators());
    EXPECT_EQ(bundle().localizedString(symbolicKey), QStringLiteral("Un plan de sauvegarde porte déjà ce nom."));
    EXPECT_EQ(retranslator.text, QStringLiteral("Un plan de sauvegarde porte déjà ce nom."));

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Back to English: false again, and the French text is no longer used.
    EXPECT_FALSE(bundle().installTranslators());
    EXPECT_EQ(bundle().localizedString(symbolicKey), QStringLiteral("English text"));
}

}
