/*
 * Tests the state line chosen for a backup plan. forProperties takes the plan's properties and
 * device info and returns an optional line plus the set of controls to show. Each StateCase sets
 * only the fields its rule needs. The parameterized test builds the properties from the case, with
 * a fixed scanned-file count. The table runs from the first rule to the last, so a case that sets
 * the fields of two rules shows which one wins. Two more tests cover isConnected and the padding
 * of the scan count.
 */
#include "views/OQBackupPlanStateLine.h"

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {
using Properties = OQBackupPlanProperties;
using ControlSet = OQBackupPlanStateLine::ControlSet;

// Each case starts from a running, idle, unconnected, error-free, pending plan on a folder device
// that is authorized, expecting no controls.
struct StateCase {
    const char* name;
    int pauseState = Properties::Running;
    bool reattach = false;
    int scanState = Properties::ScanIdle;
    bool connected = false;
    quint32 errors = 0;
    int backupState = Properties::BackupPending;
    QString classId = OQDevicesFactory::FolderDeviceClassId;
    bool notAuthorized = false;
    const char* stateLine = nullptr; // nullptr: the line stays as it was
    ControlSet controls = ControlSet::None;
};

// gtest calls PrintTo to show a parameter, so a failing case is reported by its name and not as
// raw struct bytes.
void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

class OQBackupPlanStateLineTest : public ::testing::TestWithParam<StateCase> { };

const QString flickr = OQDevicesFactory::FlickrDeviceClassId;
const QString shutterfly = OQDevicesFactory::ShutterflyDeviceClassId;
// All ten low bits set. In the table that follows, each two-bit error case names the bit that
// wins: 0x04 over 0x01, 0x10 or 0x20 over 0x02, 0x02 over 0x01, 0x01 over 0x08, 0x08 over 0x80,
// 0x80 over 0x200, 0x200 over 0x100. Bit 0x40 alone gives plain Disconnected when unconnected, and
// the backup state line when connected.
constexpr quint32 everyError = 0x3ff;

// One case per rule, in rule order, and the orderings between rules that matter.
const StateCase stateCases[] = {
    { .name = "paused beats every other state",
        .pauseState = Properties::Paused,
        .reattach = true,
        .scanState = Properties::Scanning,
        .errors = everyError,
        .stateLine = "Paused",
        .controls = ControlSet::P },
    { .name = "reattaching beats scanning",
        .reattach = true,
        .scanState = Properties::Scanning,
        .stateLine = "Reattaching...",
        .controls = ControlSet::S },
    { .name = "scanning counts in six places",
        .scanState = Properties::Scanning,
        .connected = true,
        .stateLine = "Scanning...     42 files",
        .controls = ControlSet::S },
    { .name = "processing beats the errors",
        .scanState = Properties::ProcessingScannedFiles,
        .errors = everyError,
        .stateLine = "Processing scanned files...",
        .controls = ControlSet::S },
    { .name = "connected and pending", .connected = true, .stateLine = "Pending", .controls = ControlSet::H },
    { .name = "folder gone is named before free space",
        .connected = true,
        .errors = 0x04 | 0x01,
        .stateLine = "Disconnected (Backup folder can no longer be found)",
        .controls = ControlSet::H },
    { .name = "keychain, first bit",
        .errors = 0x10 | 0x02,
        .stateLine = "Disconnected (Keychain access error)",
        .controls = ControlSet::H },
    { .name = "keychain, second bit",
        .errors = 0x20,
        .stateLine = "Disconnected (Keychain access error)",
        .controls = ControlSet::H },
    { .name = "no access rights",
        .errors = 0x02 | 0x01,
        .stateLine = "Disconnected (No access rights)",
        .controls = ControlSet::H },
    { .name = "not enough free space",
        .errors = 0x01 | 0x08,
        .stateLine = "Disconnected (Not enough free space)",
        .controls = ControlSet::H },
    { .name = "too many failed transfers",
        .errors = 0x08 | 0x80,
        .stateLine = "Disconnected (Too many failed transfers)",
        .controls = ControlSet::H },
    { .name = "server unreachable",
        .errors = 0x80 | 0x200,
        .stateLine = "Disconnected (Server is unreachable)",
        .controls = ControlSet::H },
    { .name = "timeout is named before too many clients",
        .errors = 0x200 | 0x100,
        .stateLine = "Disconnected (Operation timeout)",
        .controls = ControlSet::H },
    { .name = "too many connected clients",
        .errors = 0x100,
        .stateLine = "Disconnected (Too many connected clients)",
        .controls = ControlSet::H },
    { .name = "connected with an unlisted error shows its backup state",
        .connected = true,
        .errors = 0x40,
        .backupState = Properties::BackupInProgress,
        .stateLine = "Backup in progress...",
        .controls = ControlSet::T },
    { .name = "Flickr not authorized",
        .classId = flickr,
        .notAuthorized = true,
        .stateLine = "Disconnected (not authorized)",
        .controls = ControlSet::H },
    { .name = "Shutterfly not authorized is only disconnected",
        .classId = shutterfly,
        .notAuthorized = true,
        .stateLine = "Disconnected",
        .controls = ControlSet::H },
    { .name = "unreachable", .errors = 0x40, .stateLine = "Disconnected", .controls = ControlSet::H },
    { .name = "backup in progress",
        .connected = true,
        .backupState = Properties::BackupInProgress,
        .stateLine = "Backup in progress...",
        .controls = ControlSet::T },
    { .name = "Flickr upload in progress",
        .connected = true,
        .backupState = Properties::BackupInProgress,
        .classId = flickr,
        .stateLine = "Upload in progress...",
        .controls = ControlSet::T },
    { .name = "Shutterfly upload in progress",
        .connected = true,
        .backupState = Properties::BackupInProgress,
        .classId = shutterfly,
        .stateLine = "Upload in progress...",
        .controls = ControlSet::T },
    { .name = "backup completed",
        .connected = true,
        .backupState = Properties::BackupCompleted,
        .stateLine = "Backup completed",
        .controls = ControlSet::H },
    { .name = "Flickr finished",
        .connected = true,
        .backupState = Properties::BackupCompleted,
        .classId = flickr,
        .stateLine = "All files uploaded",
        .controls = ControlSet::H },
    { .name = "Shutterfly finished says backup completed",
        .connected = true,
        .backupState = Properties::BackupCompleted,
        .classId = shutterfly,
        .stateLine = "Backup completed",
        .controls = ControlSet::H },
    { .name = "unknown backup state leaves the line", .connected = true, .backupState = 7 },
};
}

TEST_P(OQBackupPlanStateLineTest, FirstMatchingRuleGivesLineAndControls)
{
    const StateCase& c = GetParam();
    Properties properties;
    properties.setPauseState(c.pauseState);
    properties.setReattachInProgress(c.reattach);
    properties.setScanState(c.scanState);
    // Always 42, so only the scanning case shows it, padded to the width checked at the end of
    // this file.
    properties.setScannedFiles(42);
    properties.setConnected(c.connected);
    properties.setBackupPlanErrors(c.errors);
    properties.setBackupState(c.backupState);
    // Only the class id and the not-authorized flag are given. The flag changes the line for the
    // flickr class, while the shutterfly class stays plain Disconnected.
    const QVariantMap deviceInfo { { OQDeviceClassId, c.classId }, { OQDeviceNotAuthorized, c.notAuthorized } };

    const OQBackupPlanStateLine::Result result = OQBackupPlanStateLine::forProperties(properties, deviceInfo);

    // ASSERT stops the test before an empty optional would be dereferenced.
    if (c.stateLine) {
        ASSERT_TRUE(result.stateLine.has_value());
        EXPECT_EQ(result.stateLine->toStdString(), c.stateLine);
    } else {
        // The message dereferences the optional, but gtest evaluates it only when the expectation
        // fails, that is when a line is present.
        EXPECT_FALSE(result.stateLine.has_value()) << result.stateLine->toStdString();
    }
    // Compared as ints so gtest can print both sides of a mismatch.
    EXPECT_EQ(int(result.controls), int(c.controls));
}

INSTANTIATE_TEST_SUITE_P(Rules, OQBackupPlanStateLineTest, ::testing::ValuesIn(stateCases));

// isConnected is stricter than the state line. Bit 0x40, which the line ignores on a connected
// plan, still makes it false, and so does an unreachable plan with no errors.
TEST(OQBackupPlanStateLine, ConnectedPictureNeedsReachabilityAndNoErrorAtAll)
{
    Properties properties;
    properties.setConnected(true);
    EXPECT_TRUE(OQBackupPlanStateLine::isConnected(properties));
    properties.setBackupPlanErrors(0x40);
    EXPECT_FALSE(OQBackupPlanStateLine::isConnected(properties));
    properties.setBackupPlanErrors(0);
    properties.setConnected(false);
    EXPECT_FALSE(OQBackupPlanStateLine::isConnected(properties));
}

TEST(OQBackupPlanStateLine, ScanCountsKeepTheirWidthAndTheirFullValue)
{
    // After "Scanning... " the count fills six places, right-aligned: 0 comes after five spaces
    // and 42 after four. A ten-digit count overflows the width and is printed whole. That count is
    // past the 32-bit range, so the argument must hold 64 bits.
    EXPECT_EQ(OQBackupPlanStateLine::scanningStatusDesc(0), QStringLiteral("Scanning...      0 files"));
    EXPECT_EQ(OQBackupPlanStateLine::scanningStatusDesc(5000000000ULL), QStringLiteral("Scanning... 5000000000 files"));
}
