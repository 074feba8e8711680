#pragma once

// What both restore-view programs need: the real ostreld on the session bus, a folder plan, and
// the plan's snapshot dates.

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDBusDaemonCommands.h"
#include "kit/link/OQDaemonNotificationsDispatcher.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "support/OQWaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

// ostreld beside this program, with a state folder of its own, and the client's end of the link.
class OQBenchService final : public OQDaemonNotificationsTarget {
public:
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
            return false;
        }
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ostreld"));
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(program, { QStringLiteral("--state-dir"), _state.path() });
        if (!_process.waitForStarted()
            || !oqWaitUntil(
                [&] { return bus.interface()->isServiceRegistered(OQKitStrings::daemonDO()).value(); }, 10000, 1)) {
            std::fprintf(stderr, "could not start %s\n", qPrintable(program));
            return false;
        }
        commands = std::make_unique<OQDBusDaemonCommands>(bus);
        dispatcher = std::make_unique<OQDaemonNotificationsDispatcher>(bus, OQKitStrings::daemonDO());
        _registration = OQDaemonNotificationsRegistration(this, dispatcher.get());
        return oqWaitUntil([&] { return commands->isInitializationDone(); }, 10000, 1);
    }
    ~OQBenchService() override
    {
        _registration.reset();
        _process.terminate();
        _process.waitForFinished();
    }

    static OQBackupPlanInfo folderPlan(const QString& name, const QString& source, const QString& destination)
    {
        OQBackupPlanInfo plan;
        plan.generateId();
        plan.setName(name);
        plan.setDeviceInfo(
            { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, destination } });
        auto folder = std::make_shared<OQDirectoryFilter>();
        folder->setInstanceId(OQKitStrings::generateGUID());
        folder->setDirectory(source);
        plan.setInclusionFilters({ folder });
        return plan;
    }

    // The CPU time the service has used so far (user and system, all threads), from /proc.
    double cpuMilliseconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // The fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }

    // The plan's snapshot dates, oldest first, once there are at least `count`; empty after the time is up.
    QList<QDateTime> waitForSnapshots(const QString& backupPlanId, qsizetype count, int milliseconds)
    {
        QString request;
        const bool found = oqWaitUntil(
            [&] {
                if (!request.isEmpty() && !_complete.contains(request))
                    return false;
                if (_dates.value(request).size() >= count)
                    return true;
                request = OQKitStrings::generateGUID();
                commands->requestSnapshots(request, backupPlanId, nullptr);
                return false;
            },
            milliseconds, 1);
        return found ? _dates.value(request) : QList<QDateTime>();
    }

    void fetchSnapshotsResultsNotification(const QString& id, const QList<QDateTime>& dates, bool last) override
    {
        _dates.insert(id, dates);
        if (last)
            _complete.insert(id);
    }

    std::unique_ptr<OQDBusDaemonCommands> commands;
    std::unique_ptr<OQDaemonNotificationsDispatcher> dispatcher;

private:
    QTemporaryDir _state;
    QProcess _process;
    QHash<QString, QList<QDateTime>> _dates;
    QSet<QString> _complete;
    OQDaemonNotificationsRegistration _registration;
};
