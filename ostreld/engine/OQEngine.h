#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "ostreld/engine/OQFairWorkers.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class OQEngineListener;
class OQPlanRunner;

// The backups of every user's plans: one runner per plan, started when the plan is added or
// verified, when the service starts (an interrupted run goes on) and every backup interval.
// Lives on the service's main thread; what the runners tell on their threads reaches `listener`
// on this one.
class OQEngine final : public QObject {
    Q_OBJECT
public:
    // `actAsOwners`: the service is the superuser serving every user, so each plan's files are
    // reached as the plan's owner.
    // The plans' failed transfers are kept in `failedTransfersFolder`.
    OQEngine(OQEngineListener& listener, bool actAsOwners, int backupIntervalSeconds, QString failedTransfersFolder,
        QObject* parent = nullptr);
    ~OQEngine() override;

    // Starts a runner (and a run) for each plan.
    void start(const QList<std::pair<uint, OQBackupPlanInfo>>& plans, const QHash<uint, bool>& paused);

    // Whether the plan may use its destination: a plan marked for reattach (or one whose id is
    // already stored there) must carry the password the store was made with. Empty when it may,
    // else the reason. A plan reattached to a secure store gets the folders the store keeps sealed.
    // Slow (hashes the password; a reattach to a server asks the server): never on the main thread.
    static QString checkDestination(uint uid, OQBackupPlanInfo& plan);

    void planAdded(uint uid, const OQBackupPlanInfo& plan, bool paused);
    void planModified(uint uid, const OQBackupPlanInfo& plan);
    void planRemoved(uint uid, const QString& backupPlanId);
    void verify(uint uid, const QString& backupPlanId);
    void setPaused(uint uid, bool paused);
    // How often the plans whose server was away are tried again (a minute unless set).
    void setReconnectInterval(std::chrono::milliseconds interval);

    std::optional<OQBackupPlanProperties> properties(uint uid, const QString& backupPlanId) const;
    QVariantMap failedTransfers(uint uid, const QString& backupPlanId) const;

private:
    using Key = std::pair<uint, QString>;
    void runAll();
    void reconnect();
    // checkDestination() of a plan on a server: a reattach asks the server.
    static QString checkServerStore(OQBackupPlanInfo& plan);
    // What the definitions a store holds say of `plan`: `stored` as anyone reads it, `readWhole` the
    // whole of it with the plan's password.
    static QString checkStoredPlan(OQBackupPlanInfo& plan, const std::optional<OQBackupPlanInfo>& stored,
        const std::function<std::optional<OQBackupPlanInfo>()>& readWhole);

    // Carries the runners' events to this thread; outlives the runners.
    const std::unique_ptr<OQEngineListener> _relay;
    bool _actAsOwners;
    QString _failedTransfersFolder;
    QTimer _schedule;
    QTimer _reconnect;
    // The threads every plan's runs share: a plan costs a thread only while it runs.
    OQFairWorkers _runs;
    QHash<Key, std::shared_ptr<OQPlanRunner>> _runners;
    // Removed plans' runners end here, never on this thread: a run may take a while to notice.
    QThreadPool _retiring;
};
