/*
 * Turns a plan's live properties and its destination info into the state line and control set of a
 * plan row. forProperties tests its rules in a fixed order and returns at the first match: pause,
 * reattach, the two scan phases, a clean connection, the first named error bit, a connected plan
 * with only unnamed errors, an unauthorised photo destination, and finally plain disconnection.
 * The texts use the OQBackupPlanViewController translation context.
 */
#include "views/OQBackupPlanStateLine.h"

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

#include <array>

namespace {
using Properties = OQBackupPlanProperties;

// The error bits that disconnect a plan, in the order they are reported: only the first set bit is named.
struct ErrorReason {
    // A mask: an entry matches when any of its bits is set in the plan's errors; the keychain
    // entry joins two bits.
    quint32 bits;
    const char* reason;
};
// Table order decides the reason shown. A plan with both the folder-not-found bit and the
// free-space bit shows "Backup folder can no longer be found".
constexpr std::array errorReasons {
    ErrorReason { Properties::BackupFolderNotFound,
        QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Backup folder can no longer be found") },
    ErrorReason { Properties::KeychainAccessError | Properties::KeychainAccessError2,
        QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Keychain access error") },
    ErrorReason { Properties::NoAccessRights, QT_TRANSLATE_NOOP("OQBackupPlanViewController", "No access rights") },
    ErrorReason {
        Properties::NotEnoughFreeSpace, QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Not enough free space") },
    ErrorReason { Properties::TooManyFailedTransfers,
        QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Too many failed transfers") },
    ErrorReason {
        Properties::ServerUnreachable, QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Server is unreachable") },
    ErrorReason { Properties::OperationTimeout, QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Operation timeout") },
    ErrorReason { Properties::TooManyConnectedClients,
        QT_TRANSLATE_NOOP("OQBackupPlanViewController", "Too many connected clients") },
};
}

bool OQBackupPlanStateLine::isConnected(const OQBackupPlanProperties& properties)
{
    return properties.connected() && properties.backupPlanErrors() == 0;
}

QString OQBackupPlanStateLine::scanningStatusDesc(quint64 count)
{
    // The count is padded with spaces to a width of six, so 42 gives "Scanning...     42 files".
    return tr("%1 %2 files").arg(tr("Scanning..."), QStringLiteral("%1").arg(count, 6));
}

QString OQBackupPlanStateLine::disconnected(const QString& reason)
{
    return QStringLiteral("%1 (%2)").arg(tr("Disconnected"), reason);
}

OQBackupPlanStateLine::Result OQBackupPlanStateLine::forProperties(
    const OQBackupPlanProperties& properties, const QVariantMap& deviceInfo)
{
    const QString classId = OQDictionaryValues::stringValue(deviceInfo, OQDeviceClassId);
    // Paused is tested first, so it wins even over a scan or an error.
    if (properties.pauseState() == Properties::Paused)
        return { tr("Paused"), ControlSet::P };
    if (properties.reattachInProgress())
        return { tr("Reattaching..."), ControlSet::S };
    if (properties.scanState() == Properties::Scanning)
        return { scanningStatusDesc(properties.scannedFiles()), ControlSet::S };
    if (properties.scanState() == Properties::ProcessingScannedFiles)
        return { tr("Processing scanned files..."), ControlSet::S };
    // A plan that is connected with no error bits gets its text from its backup state alone.
    if (isConnected(properties))
        return byBackupState(properties.backupState(), classId);
    for (const ErrorReason& error : errorReasons) {
        if (properties.backupPlanErrors() & error.bits)
            return { disconnected(tr(error.reason)), ControlSet::H };
    }
    // A connected plan whose error bits match no table entry is still described by its backup
    // state.
    if (properties.connected())
        return byBackupState(properties.backupState(), classId);
    // A disconnected Flickr plan whose device info marks it as not authorised gets its own line.
    if (classId == OQDevicesFactory::FlickrDeviceClassId
        && OQDictionaryValues::boolValue(deviceInfo, OQDeviceNotAuthorized))
        return { tr("Disconnected (not authorized)"), ControlSet::H };
    return { tr("Disconnected"), ControlSet::H };
}

OQBackupPlanStateLine::Result OQBackupPlanStateLine::byBackupState(int backupState, const QString& classId)
{
    const bool flickr = classId == OQDevicesFactory::FlickrDeviceClassId;
    // Both photo destinations say "Upload" rather than "Backup" while running; only Flickr says
    // "All files uploaded" when done.
    const bool photos = flickr || classId == OQDevicesFactory::ShutterflyDeviceClassId;
    switch (backupState) {
    case Properties::BackupPending:
        return { tr("Pending"), ControlSet::H };
    case Properties::BackupInProgress:
        return { photos ? tr("Upload in progress...") : tr("Backup in progress..."), ControlSet::T };
    case Properties::BackupCompleted:
        return { flickr ? tr("All files uploaded") : tr("Backup completed"), ControlSet::H };
    default:
        // Any other backup state gives no text and no control change, so the row keeps what it
        // showed.
        return { std::nullopt, ControlSet::None };
    }
}
