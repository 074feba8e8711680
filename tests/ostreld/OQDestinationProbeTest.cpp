/*
 * Checks what OQDestinationProbe reports about folder destinations. `query` gives no answer for a
 * device description that has no mount path. It reports a missing or relative path as not
 * connected, and gives full details for an existing folder. `permissions` works out another user's
 * rights on a folder from its mode bits; that case needs root, so that folders can be made which
 * another user only looks at.
 */
#include "ostreld/engine/OQDestinationProbe.h"

#include "kit/core/OQKitKeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// User id that the permission cases ask about, standing for a user other than the caller; the last
// case also makes it a folder's owner.
constexpr uint nobody = 65534;

TEST(OQDestinationProbeTest, FolderDestinations)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(folder));

    // Neither a folder nor a server (a photo service): no answer. Servers are asked through their
    // back-ends (OQRemoteStoreTest).
    EXPECT_FALSE(
        OQDestinationProbe::query({ { OQDeviceDestinationUserName, QStringLiteral("ann") } }, getuid()).has_value());

    const auto missing
        = OQDestinationProbe::query({ { OQDeviceMountPath, dir.filePath(QStringLiteral("missing")) } }, getuid());
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->deviceIsConnected());

    // A relative mount path is answered as not connected, whatever folder it might resolve to from
    // the working directory.
    const auto relative = OQDestinationProbe::query({ { OQDeviceMountPath, QStringLiteral("dest") } }, getuid());
    ASSERT_TRUE(relative.has_value());
    EXPECT_FALSE(relative->deviceIsConnected());

    // An existing folder the caller owns is connected, with every permission, known non-zero free
    // space and no backup plans found in it yet.
    const auto present = OQDestinationProbe::query({ { OQDeviceMountPath, folder } }, getuid());
    ASSERT_TRUE(present.has_value());
    EXPECT_TRUE(present->deviceIsConnected());
    EXPECT_EQ(present->permissions(), OQBackupDestinationInfo::AllPermissions);
    EXPECT_TRUE(present->diskSpaceInfoIsAvail());
    EXPECT_GT(present->freeDiskSpace(), 0);
    EXPECT_TRUE(present->backupPlans().isEmpty());
}

// Rights of a user other than the service's own come from the mode bits, not from access(2).
TEST(OQDestinationProbeTest, PermissionsAreThoseOfTheCaller)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own folders another user looks at";
    QTemporaryDir dir;
    // QTemporaryDir makes its folder 0700; opening the parent to 0755 leaves each child's own mode
    // as what the other user's rights depend on.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    struct Case {
        mode_t mode;
        int nobodysPermissions;
    };
    // Each row is a mode and the rights expected for a user who is neither owner nor in the group,
    // so only the last octal digit counts: 0703 gives 3, which is write and execute with read
    // absent.
    const Case cases[] = {
        { 0700, 0 },
        { 0755, OQBackupDestinationInfo::ReadPermission | OQBackupDestinationInfo::ExecutePermission },
        { 0777, OQBackupDestinationInfo::AllPermissions },
        { 0703, OQBackupDestinationInfo::WritePermission | OQBackupDestinationInfo::ExecutePermission },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case gets its own folder, named by its mode in octal, e.g. 0755 becomes "755".
        const QString folder = dir.filePath(QString::number(c.mode, 8));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        EXPECT_EQ(OQDestinationProbe::permissions(folder, nobody), c.nobodysPermissions);
        // Uid 0 gets every right whatever the mode, even 0700 and 0703.
        EXPECT_EQ(OQDestinationProbe::permissions(folder, 0), OQBackupDestinationInfo::AllPermissions);
    }
    const QString owned = dir.filePath(QStringLiteral("owned"));
    ASSERT_TRUE(QDir().mkpath(owned));
    // When the asked uid owns the folder the owner's digit applies: 0700 gives it everything
    // though the others' digit is 0.
    ASSERT_EQ(chown(QFile::encodeName(owned).constData(), nobody, nobody), 0);
    ASSERT_EQ(chmod(QFile::encodeName(owned).constData(), 0700), 0);
    EXPECT_EQ(OQDestinationProbe::permissions(owned, nobody), OQBackupDestinationInfo::AllPermissions);
}

} // namespace
