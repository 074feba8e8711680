#include "service/OQServiceControl.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString unitState()
{
    QProcess systemctl;
    systemctl.start(
        QStringLiteral("/usr/bin/systemctl"), { QStringLiteral("is-active"), QStringLiteral("ostreld.service") });
    systemctl.waitForFinished();
    return QString::fromLatin1(systemctl.readAllStandardOutput()).trimmed();
}

// The whole road on a real installation: pkexec, polkit, the installed helper, systemd. As root polkit
// authorizes without asking, so the test runs unattended where scripts/install has been run.
TEST(OQServiceControlTest, StopsAndStartsTheInstalledServiceThroughPkexec)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/pkexec")).isExecutable())
        GTEST_SKIP() << "pkexec (polkit) is not installed here";
    if (!QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
        GTEST_SKIP() << "systemd is not the service manager here";
    if (!QFileInfo(OQServiceControl::helperToolPath()).isExecutable())
        GTEST_SKIP() << "the system-wide installation (scripts/install) is not in place";
    if (::geteuid() != 0)
        GTEST_SKIP() << "polkit would ask for a password: the test runs unattended as root only";

    qputenv("OQ_OSTRELD_BUS", "system");
    EXPECT_EQ(OQServiceControl::startOstreld(false), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return unitState() != QLatin1String("active"); }));
    EXPECT_EQ(OQServiceControl::startOstreld(true), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return unitState() == QLatin1String("active"); }));
    qunsetenv("OQ_OSTRELD_BUS");
}

}
