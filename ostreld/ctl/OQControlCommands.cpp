#include "ostreld/ctl/OQControlCommands.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "ostreld/ctl/OQPlanNotificationWaiter.h"
#include "service/OQDaemonCommands.h"

#include <QDateTime>
#include <QFileInfo>

OQControlCommands::OQControlCommands(OQDaemonCommands& daemon, OQDaemonNotificationsDispatcher& dispatcher, QTextStream& out,
                                     QTextStream& err, int answerTimeout)
    : _daemon(daemon)
    , _dispatcher(dispatcher)
    , _out(out)
    , _err(err)
    , _answerTimeout(answerTimeout)
{
}

int OQControlCommands::status()
{
    if (!_daemon.isInitializationDone()) {
        _out << "ostreld is running and initializing\n";
        return Success;
    }
    _out << "ostreld is running and initialized; backups are " << (_daemon.isPaused() ? "paused" : "running") << '\n';
    return Success;
}

int OQControlCommands::list()
{
    for (const OQBackupPlanInfo& plan : _daemon.registeredBackupPlans())
        _out << plan.id() << '\t' << plan.name() << '\t' << plan.deviceInfo().value(OQDeviceMountPath).toString() << '\n';
    return Success;
}

int OQControlCommands::add(const QString& name, const QString& destination, const QStringList& sources)
{
    if (name.isEmpty() || destination.isEmpty() || sources.isEmpty()) {
        _err << "ostrelctl: add needs --name, --destination and at least one source folder\n";
        return UsageError;
    }
    OQGenericDevicePtr device = OQDevicesFactory::sharedInstance()->instanceForDeviceClassId(OQDevicesFactory::FolderDeviceClassId);
    device->modifySettings({{OQDeviceMountPath, QFileInfo(destination).absoluteFilePath()}});

    OQBackupPlanInfo plan;
    const QString backupPlanId = plan.generateId();
    plan.setName(name);
    plan.setCreationDate(QDateTime::currentDateTimeUtc());
    plan.setDeviceInfo(device->querySettings());
    OQFilterList inclusions;
    for (const QString& source : sources) {
        auto folder = std::make_shared<OQDirectoryFilter>();
        folder->setInstanceId(OQKitStrings::generateGUID());
        folder->setDirectory(QFileInfo(source).absoluteFilePath());
        folder->setName(folder->directory());
        inclusions.append(folder);
    }
    plan.setInclusionFilters(inclusions);

    OQPlanNotificationWaiter waiter(_dispatcher, backupPlanId);
    _daemon.addBackupPlan(plan);
    const std::optional<bool> added = waiter.wait(_answerTimeout);
    if (!added) {
        _err << "ostrelctl: the service did not confirm the new plan " << backupPlanId << '\n';
        return Failure;
    }
    if (!*added) {
        _err << "ostrelctl: the service refused the new plan\n";
        return Failure;
    }
    _out << backupPlanId << '\n';
    return Success;
}

int OQControlCommands::remove(const QString& backupPlanId)
{
    if (backupPlanId.isEmpty()) {
        _err << "ostrelctl: remove needs a plan id\n";
        return UsageError;
    }
    OQPlanNotificationWaiter waiter(_dispatcher, backupPlanId);
    _daemon.removeBackupPlan(backupPlanId);
    const std::optional<bool> removed = waiter.wait(_answerTimeout);
    if (!removed) {
        _err << "ostrelctl: the service did not confirm the removal of " << backupPlanId << '\n';
        return Failure;
    }
    if (!*removed) {
        _err << "ostrelctl: no backup plan with id " << backupPlanId << '\n';
        return Failure;
    }
    return Success;
}

int OQControlCommands::pause()
{
    _daemon.pause();
    return Success;
}

int OQControlCommands::resume()
{
    _daemon.resume();
    return Success;
}
