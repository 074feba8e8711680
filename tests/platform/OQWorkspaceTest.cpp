/*
 * Exercises the platform layer: looking up installed applications through desktop entries, icons
 * for applications, files and file types, opening files and URLs, the power-off monitor on D-Bus,
 * and parsing of system versions. The applications fixture points XDG_DATA_DIRS at two temporary
 * data folders, the first listed before the second, and empties the user's applications folder at
 * the start and end of each test, so a lookup sees only the entries the test wrote. URL opening is
 * observed by making a recorder the QDesktopServices handler for the file and https schemes. The
 * power-off test stands up its own logind and a second sender on the session bus.
 */
#include "platform/OQWorkspace.h"

#include "platform/OQPowerOffMonitor.h"
#include "platform/OQSystemVersion.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Two system data folders in XDG_DATA_DIRS and the user's (test mode) applications folder.
class OQWorkspaceApplicationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Kept so that TearDown can put the variable back after the override below.
        _previousDataDirs = qgetenv("XDG_DATA_DIRS");
        // The list is colon-separated, and the order matters: the cases below expect entries in
        // the first folder to win over those in the second.
        qputenv("XDG_DATA_DIRS", (_first.path() + QLatin1Char(':') + _second.path()).toUtf8());
        _userApplications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // Emptied before and after each test so that no entry left by another test can be found.
        QDir(_userApplications).removeRecursively();
    }

    void TearDown() override
    {
        QDir(_userApplications).removeRecursively();
        qputenv("XDG_DATA_DIRS", _previousDataDirs);
    }

    // Creates any subfolders the relative path needs, such as the "vendor" folder of
    // "vendor/viewer.desktop". Every entry gets Exec=true before the given keys and ends with a
    // Desktop Action group whose own Name must never match. That is what the "Not The Name" case
    // checks. Returns the full path so lookups can be compared with it.
    static QString writeEntry(const QString& applicationsFolder, const QString& relativePath, const QString& keys)
    {
        const QString path = applicationsFolder + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("[Desktop Entry]\nExec=true\n") + keys
            + QStringLiteral("\n[Desktop Action other]\nName=Not The Name\n"))
                       .toUtf8());
        return path;
    }

    // Desktop entries are looked for in the "applications" subfolder of each data folder.
    QString first() const { return _first.path() + QStringLiteral("/applications"); }
    QString second() const { return _second.path() + QStringLiteral("/applications"); }
    const QString& user() const { return _userApplications; }

private:
    QTemporaryDir _first;
    QTemporaryDir _second;
    QString _userApplications;
    QByteArray _previousDataDirs;
};

class UrlRecorder final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};
}

// The user's entry shadows the first folder's entry with the same id, so "Hidden Editor" is not
// found. An id is matched with or without ".desktop", and a subfolder gives a dashed id
// ("vendor-viewer"), not the bare file name. Name matching ignores case and spaces around '='.
// Hidden=true in an earlier folder hides the same id in a later one. A Link entry never counts,
// and an empty name finds nothing.
TEST_F(OQWorkspaceApplicationsTest, applicationsAreFoundByDesktopIdThenByNameWithEarlierFoldersFirst)
{
    const QString editor = writeEntry(
        user(), QStringLiteral("org.example.Editor.desktop"), QStringLiteral("Type=Application\nName=Example Editor"));
    writeEntry(
        first(), QStringLiteral("org.example.Editor.desktop"), QStringLiteral("Type=Application\nName=Hidden Editor"));
    const QString viewer = writeEntry(
        first(), QStringLiteral("vendor/viewer.desktop"), QStringLiteral("Type=Application\nName=Vendor Viewer"));
    writeEntry(first(), QStringLiteral("gone.desktop"), QStringLiteral("Type=Application\nName=Gone\nHidden=true"));
    writeEntry(second(), QStringLiteral("gone.desktop"), QStringLiteral("Type=Application\nName=Gone"));
    writeEntry(second(), QStringLiteral("link.desktop"), QStringLiteral("Type=Link\nName=A Link"));
    const QString player = writeEntry(
        second(), QStringLiteral("player.desktop"), QStringLiteral("Type=Application\nName = Media Player"));

    const struct {
        const char* application;
        QString expected;
    } cases[] = {
        { "org.example.Editor", editor },
        { "org.example.Editor.desktop", editor },
        { "Example Editor", editor },
        { "Hidden Editor", QString() },
        { "vendor-viewer", viewer },
        { "viewer", QString() },
        { "media PLAYER", player },
        { "gone", QString() },
        { "Gone", QString() },
        { "link", QString() },
        { "Not The Name", QString() },
        { "", QString() },
    };
    // Every lookup goes through the one shared workspace, so results must not depend on earlier
    // tests' lookups.
    OQWorkspace* workspace = OQWorkspace::sharedWorkspace();
    for (const auto& testCase : cases)
        EXPECT_EQ(workspace->fullPathForApplication(QString::fromUtf8(testCase.application)), testCase.expected)
            << testCase.application;

    // Written after the lookups above, so a lookup must not keep serving a list made before the
    // entry existed.
    const QString added
        = writeEntry(second(), QStringLiteral("added.desktop"), QStringLiteral("Type=Application\nName=Added"));
    EXPECT_EQ(workspace->fullPathForApplication(QStringLiteral("Added")), added) << "entries installed later are found";
}

// The entry's Icon key is an absolute path to a PNG. Comparing the centre pixel shows the icon was
// loaded from that file, not taken from a theme.
TEST_F(OQWorkspaceApplicationsTest, applicationIconComesFromTheEntry)
{
    const QString iconPath = user() + QStringLiteral("/red.png");
    QDir().mkpath(user());
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(iconPath));
    writeEntry(user(), QStringLiteral("red.desktop"), QStringLiteral("Type=Application\nName=Red\nIcon=") + iconPath);

    OQWorkspace* workspace = OQWorkspace::sharedWorkspace();
    const QIcon icon = workspace->iconForApplication(QStringLiteral("Red"));
    ASSERT_FALSE(icon.isNull());
    // Pixel (16, 16) is the middle of the 32 by 32 image.
    EXPECT_EQ(icon.pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));
    // An application with no entry gives a null icon rather than a fallback.
    EXPECT_TRUE(workspace->iconForApplication(QStringLiteral("com.example.NotInstalled")).isNull());
}

// Unknown extensions ("quickpick"), MIME names and the empty string still get an icon, and so does
// a path that does not exist.
TEST(OQWorkspaceTest, filesAndFileTypesAlwaysHaveAnIcon)
{
    OQWorkspace* workspace = OQWorkspace::sharedWorkspace();
    for (const char* fileType : { "mp3", "jpg", "quickpick", "image/png", "inode/directory", "" })
        EXPECT_FALSE(workspace->iconForFileType(QString::fromUtf8(fileType)).isNull()) << fileType;
    EXPECT_FALSE(workspace->iconForFile(QDir::homePath()).isNull());
    EXPECT_FALSE(workspace->iconForFile(QDir::homePath() + QStringLiteral("/missing.txt")).isNull());
}

TEST(OQWorkspaceTest, openFileAndOpenUrlHandTheUrlToTheDesktop)
{
    UrlRecorder recorder;
    // With these handlers, QDesktopServices::openUrl calls the recorder's open slot instead of
    // launching anything on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("log.txt"));
    // Creates the file empty, so that openFile finds it on disk.
    QFile(file).open(QIODevice::WriteOnly);

    OQWorkspace* workspace = OQWorkspace::sharedWorkspace();
    EXPECT_TRUE(workspace->openFile(file));
    // A missing file is refused before any URL reaches the handler.
    EXPECT_FALSE(workspace->openFile(folder.filePath(QStringLiteral("missing.txt"))));
    EXPECT_TRUE(workspace->openURL(QUrl(QStringLiteral("https://example.org/guide"))));
    EXPECT_FALSE(workspace->openURL(QUrl()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // Only two URLs arrive, in call order, so neither of the refused calls reached the desktop.
    EXPECT_EQ(
        recorder.urls, QList<QUrl>({ QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/guide")) }));
}

// logind stands on the session bus here: a second connection owns its name and sends its signal.
TEST(OQPowerOffMonitorTest, onlyLogindsPrepareForShutdownTrueAnnouncesPowerOff)
{
    // A connection looked up by a name that was never connected is not connected, so the monitor
    // cannot listen.
    EXPECT_FALSE(OQPowerOffMonitor(QDBusConnection(QStringLiteral("not connected"))).isListening());
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";

    // Two separate connections, each with its own unique name on the bus. Only the first is given
    // logind's well-known name.
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind"));
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    // Owning the name is what separates logind's signals from the impostor's, which carry the same
    // path, interface and member.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    OQPowerOffMonitor monitor(QDBusConnection::sessionBus());
    ASSERT_TRUE(monitor.isListening());
    QSignalSpy willPowerOff(&monitor, &OQPowerOffMonitor::willPowerOff);

    // Builds logind's PrepareForShutdown signal; its single boolean argument is true when shutdown
    // starts.
    const auto prepareForShutdown = [](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"));
        signal << start;
        return signal;
    };
    impostor.send(prepareForShutdown(true));
    // A round trip makes sure the bus has passed the impostor's signal on before logind's.
    impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
    // Sent by the real owner but with false, so it must not announce a power-off either.
    logind.send(prepareForShutdown(false));
    logind.send(prepareForShutdown(true));

    // Spins the event loop until a signal arrives. The exact count of 1 then shows the impostor's
    // signal and the false one were both ignored.
    EXPECT_TRUE(QTest::qWaitFor([&] { return willPowerOff.size() > 0; }));
    EXPECT_EQ(willPowerOff.size(), 1);

    // Releases the name and both connections so no later test sees a logind on the session bus.
    logind.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

// At most three leading dot-separated numbers are taken, and parsing stops at the first part that
// is not a number ("-18-amd64", "+deb13", "-rc2", ".x"). A fourth number is dropped. Text that
// does not start with a number, or a number too large to hold, gives no version.
TEST(OQSystemVersionTest, versionsParseAndCompareByComponent)
{
    const struct {
        const char* text;
        std::optional<OQSystemVersion> expected;
    } cases[] = {
        { "6.1.0-18-amd64", OQSystemVersion(6, 1, 0) },
        { "5.15", OQSystemVersion(5, 15) },
        { "4", OQSystemVersion(4) },
        { "6.8.12+deb13", OQSystemVersion(6, 8, 12) },
        { "6.1-rc2", OQSystemVersion(6, 1) },
        { "6.x", OQSystemVersion(6) },
        { "1.2.3.4", OQSystemVersion(1, 2, 3) },
        { "", std::nullopt },
        { "Linux 6.1", std::nullopt },
        { "99999999999.1", std::nullopt },
        { "6.99999999999", std::nullopt },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(OQSystemVersion::fromString(QString::fromUtf8(testCase.text)), testCase.expected) << testCase.text;

    // Components compare as numbers, one at a time (2.10 is after 2.9), and missing components
    // count as zero (3 equals 3.0.0).
    EXPECT_LT(OQSystemVersion(10, 4, 7), OQSystemVersion(10, 4, 8));
    EXPECT_GT(OQSystemVersion(2, 10, 0), OQSystemVersion(2, 9, 5));
    EXPECT_EQ(OQSystemVersion(3, 0, 0), OQSystemVersion(3));

    const std::optional<OQSystemVersion> current = OQSystemVersion::current();
    ASSERT_TRUE(current);
    // The running system's version must survive a round trip through toString.
    EXPECT_EQ(OQSystemVersion::fromString(current->toString()), current);
    EXPECT_FALSE(OQWorkspace::consoleUserName().isEmpty());
}

#include "OQWorkspaceTest.moc"
