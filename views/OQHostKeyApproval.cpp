/*
 * Asks the service, for SFTP plans only, whether a host key is pending, and shows one sheet for
 * each new fingerprint. The sheet's answer goes to answered, which approves the key and, if that
 * call succeeds, verifies the plan. The commands are fetched again through the source function at
 * each step, since the service may come or go while the sheet is open.
 */
#include "views/OQHostKeyApproval.h"

#include "kit/core/OQKitKeys.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "platform/OQAlert.h"

OQHostKeyApproval::OQHostKeyApproval(CommandsSource commands, QObject* parent)
    : QObject(parent)
    , _commands(std::move(commands))
{
}

void OQHostKeyApproval::offer(const OQBackupPlanInfo& plan, QWidget* window)
{
    const QVariantMap& device = plan.deviceInfo();
    // Any protocol other than sftp, compared without case, has no host key to offer.
    if (device.value(OQDeviceDestinationProtocol).toString().compare(QLatin1String("sftp"), Qt::CaseInsensitive) != 0)
        return;
    OQDaemonCommands* commands = _commands ? _commands() : nullptr;
    const QString planId = plan.id();
    const QString fingerprint
        = commands ? oqServiceCall([&] { return commands->pendingHostKey(planId); }).value_or(QString()) : QString();
    // An empty result covers no service, a failed call and no pending key. The fingerprint already
    // offered is skipped, so repeated offers for the same plan do not stack sheets.
    if (fingerprint.isEmpty() || fingerprint == _offered)
        return;
    _offered = fingerprint;
    OQAlert alert(tr("The server's identity has changed"),
        tr("The SSH server %1 of the backup plan “%2” now identifies itself with a key Ostrel Quorvane has not "
           "seen before. Its fingerprint is:\n\n%3\n\nApprove it only if the server's administrator tells you "
           "the same fingerprint: otherwise someone may be between you and the server. Until then the plan is "
           "not backed up.")
            .arg(device.value(OQDeviceDestinationHost).toString(), plan.name(), fingerprint),
        { tr("Approve"), tr("Cancel") });
    // The sheet may outlive this object; the guard drops the answer if this object was deleted
    // first.
    const QPointer<OQHostKeyApproval> self(this);
    alert.beginSheetModalForWindow(window, [self, planId, fingerprint](int returnCode) {
        if (self)
            self->answered(planId, fingerprint, returnCode);
    });
}

void OQHostKeyApproval::answered(const QString& planId, const QString& fingerprint, int returnCode)
{
    OQDaemonCommands* commands = _commands ? _commands() : nullptr;
    // Only the first button (Approve) acts. After Cancel, _offered still holds the key, so offer
    // does not show it again.
    if (returnCode != OQAlert::NSAlertFirstButtonReturn || !commands)
        return;
    const bool approved = oqServiceCall([&] { commands->approveHostKey(planId, fingerprint); });
    // The plan is verified again only after the approval call has succeeded.
    if (approved)
        oqServiceCall([&] { commands->verifyBackupPlan(planId); });
}
