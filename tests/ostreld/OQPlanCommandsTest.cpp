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

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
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

} // namespace
