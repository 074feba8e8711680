#include "ostreld/OQPlanCommands.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "ostreld/OQClientTracker.h"
#include "ostreld/OQNotificationSender.h"
#include "ostreld/OQServiceState.h"
#include "ostreld/engine/OQEngine.h"
#include "ostreld/engine/OQEngineListener.h"
#include "support/OQLogCapture.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

class UnheardEvents final : public OQEngineListener {
public:
    void propertiesChanged(uint, const QString&, const OQBackupPlanProperties&) override { }
    void scanProgressed(uint, const QString&, quint64) override { }
    void fileTransferring(uint, const QString&, const OQTransferInfo&) override { }
    void freeSpaceChanged(uint, const QString&, quint64) override { }
};

// The plan commands of a system-wide service, with their registry in a folder of the test.
class OQPlanCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!::getpwuid(nobody))
            GTEST_SKIP() << "no account for uid " << nobody;
        ASSERT_FALSE(_state.initialize());
    }

    QTemporaryDir _folder;
    QDBusConnection _bus = QDBusConnection::sessionBus();
    OQClientTracker _clients { _bus };
    OQNotificationSender _notifications { _bus, QStringLiteral("org.ostrel.ostreld1"), true, _clients };
    OQServiceState _state { _folder.filePath(QStringLiteral("plans.db")), _folder.filePath(QStringLiteral("old")) };
    UnheardEvents _events;
    OQEngine _engine { _events, false, 3600, _folder.filePath(QStringLiteral("FailedTransfers")) };
    OQPlanCommands _plans { _state, _notifications, _events, _engine };
};

// The service's own home is not the caller's: "~" in a user's plan is that user's home, whoever
// runs the service.
TEST_F(OQPlanCommandsTest, ATildeInAPlanIsItsOwnersHome)
{
    const QString home = QFile::decodeName(::getpwuid(nobody)->pw_dir);
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("tilde"));
    plan.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, QStringLiteral("~/backups") } });
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setInstanceId(OQKitStrings::generateGUID());
    folder->setDirectory(QStringLiteral("~/documents"));
    folder->setExcludedDirectories({ QStringLiteral("~/documents/cache") });
    plan.setInclusionFilters({ folder });
    _plans.addBackupPlan(nobody, plan);

    const QList<OQBackupPlanInfo> stored = _plans.registeredBackupPlans(nobody);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].deviceInfo().value(OQDeviceMountPath).toString(), home + QStringLiteral("/backups"));
    const auto* included = dynamic_cast<const OQDirectoryFilter*>(stored[0].inclusionFilters().value(0).get());
    ASSERT_NE(included, nullptr);
    EXPECT_EQ(included->directory(), home + QStringLiteral("/documents"));
    EXPECT_EQ(included->excludedDirectories(), QStringList { home + QStringLiteral("/documents/cache") });
}

// The password of a server's account reaches the service once, with the plan, and stays there: no
// answer or log line carries it, a client sending the plan back without it keeps it, and a question
// about the same account is asked with it.
TEST_F(OQPlanCommandsTest, AServersPasswordStaysWithTheService)
{
    const QString password = QStringLiteral("hunter2-of-ann");
    const QVariantMap server { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationProtocol, QStringLiteral("ftps") },
        { OQDeviceDestinationHost, QStringLiteral("ftp.example.org") },
        { OQDeviceDestinationUserName, QStringLiteral("ann") },
        { OQDeviceDestinationFolder, QStringLiteral("backups") } };
    QVariantMap withPassword = server;
    withPassword.insert(OQDeviceDestinationPassword, password);
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("remote"));
    plan.setDeviceInfo(withPassword);
    const OQLogCapture log;
    _plans.addBackupPlan(nobody, plan);

    const auto shown = [&] {
        QList<OQBackupPlanInfo> plans = _plans.registeredBackupPlans(nobody);
        plans.append(_plans.backupPlanInfoForId(nobody, plan.id()).value());
        return plans;
    };
    for (const OQBackupPlanInfo& answer : shown()) {
        EXPECT_FALSE(answer.deviceInfo().contains(OQDeviceDestinationPassword));
        EXPECT_EQ(answer.deviceInfo().value(OQDeviceDestinationHost), server.value(OQDeviceDestinationHost));
    }
    EXPECT_EQ(_plans.existingPlan(nobody, plan.id()).deviceInfo().value(OQDeviceDestinationPassword), password);

    // Sent back as a client saw it (the settings view shows an empty password field): kept.
    OQBackupPlanInfo seen = shown().constFirst();
    QVariantMap emptyPassword = seen.deviceInfo();
    emptyPassword.insert(OQDeviceDestinationPassword, QString());
    seen.setDeviceInfo(emptyPassword);
    seen.setName(QStringLiteral("Renamed"));
    _plans.modifyBackupPlan(nobody, seen, true);
    EXPECT_EQ(_plans.existingPlan(nobody, plan.id()).deviceInfo().value(OQDeviceDestinationPassword), password);
    EXPECT_EQ(_plans.withStoredPassword(nobody, server).value(OQDeviceDestinationPassword), password);
    // Another account of the server is not given this one's password.
    QVariantMap otherUser = server;
    otherUser.insert(OQDeviceDestinationUserName, QStringLiteral("bob"));
    EXPECT_FALSE(_plans.withStoredPassword(nobody, otherUser).contains(OQDeviceDestinationPassword));

    EXPECT_TRUE(log.contains(QStringLiteral("remote")));
    EXPECT_FALSE(log.contains(password));
    // The registry that keeps it is the service's alone.
    for (const QString& file : QDir(_folder.path()).entryList({ QStringLiteral("plans.db*") }, QDir::Files)) {
        struct stat status { };
        ASSERT_EQ(::stat(QFile::encodeName(_folder.filePath(file)).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << qPrintable(file);
    }
}

} // namespace
