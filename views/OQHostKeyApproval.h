#pragma once

#include "kit/core/OQBackupPlanInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class OQDaemonCommands;
class QWidget;

// The changed SSH host key of a plan's server, offered to the user: when a plan backing up over SFTP stops
// reaching its destination, the service is asked whether its runs are refused for a host key other than the
// one it knew; if so, a sheet shows the new key's fingerprint. Approve tells the service to trust that key
// (exactly that one) and runs the plan again; Cancel leaves the plan stopped and the same key is not offered
// again. Owned by the plan's row; main thread.
class OQHostKeyApproval final : public QObject {
    Q_OBJECT

public:
    // The service's commands as they are when asked (nothing while there is no service).
    using CommandsSource = std::function<OQDaemonCommands*()>;

    explicit OQHostKeyApproval(CommandsSource commands, QObject* parent = nullptr);

    // Asks the service about the plan's server and shows the sheet on `window` when a new key waits.
    void offer(const OQBackupPlanInfo& plan, QWidget* window);

private:
    void answered(const QString& planId, const QString& fingerprint, int returnCode);

    CommandsSource _commands;
    // The fingerprint shown or declined last: not offered again.
    QString _offered;
};
