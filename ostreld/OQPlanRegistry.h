#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>

class OQSqliteDatabase;

// The service's persistent state: every user's backup plans (their definition dictionaries), each
// user's global settings and pause state, and the service-wide log level. Everything is keyed by
// the owner's uid, so that one user's questions never reach another user's rows. Each change is
// one SQLite transaction (WAL, synchronous=FULL): a crash loses nothing that was acknowledged.
class OQPlanRegistry final {
public:
    // Opens or creates the registry at `path`. A file this version cannot read (not a database, or
    // a newer layout) is moved into `incompatibleFolder` and an empty registry is started;
    // movedIncompatibleFile() then names where it went. Raises OQException when no registry can be opened.
    OQPlanRegistry(const QString& path, const QString& incompatibleFolder);
    ~OQPlanRegistry();
    OQPlanRegistry(const OQPlanRegistry&) = delete;
    OQPlanRegistry& operator=(const OQPlanRegistry&) = delete;

    QString movedIncompatibleFile() const { return _movedIncompatibleFile; }

    // False when the user already has a plan with this id. Raises OQException (invalid argument)
    // past a user's share: maximumPlansPerUser plans, maximumBytesPerUser bytes of them.
    bool addPlan(uint uid, const QString& backupPlanId, const QVariantMap& info);
    // False when the user has no plan with this id. Raises OQException past the user's share.
    bool modifyPlan(uint uid, const QString& backupPlanId, const QVariantMap& info);
    bool removePlan(uint uid, const QString& backupPlanId);
    std::optional<QVariantMap> plan(uint uid, const QString& backupPlanId) const;
    // The user's plans in the order they were added.
    QList<QVariantMap> plans(uint uid) const;
    // Every user's plans with their owners, in the order they were added.
    QList<std::pair<uint, QVariantMap>> allPlans() const;

    bool isPaused(uint uid) const;
    void setPaused(uint uid, bool paused);
    std::optional<QVariantMap> globalSettings(uint uid) const;
    void setGlobalSettings(uint uid, const QVariantMap& settings);

    std::optional<int> logLevel() const;
    void setLogLevel(int level);

    // The largest plan or settings dictionary accepted, encoded.
    static constexpr qsizetype maximumRecordSize = 1 << 20;
    // A user's plans must fit in one answer on the bus, and cost the service little.
    static constexpr qint64 maximumPlansPerUser = 64;
    static constexpr qint64 maximumBytesPerUser = 4 << 20;

private:
    void open(const QString& path);
    bool isReadable();
    void moveAside(const QString& path, const QString& incompatibleFolder);
    std::optional<QVariant> userValue(uint uid, const QString& key) const;
    void setUserValue(uint uid, const QString& key, const QByteArray& encodedValue);
    // Raises OQException when the user's plans, but the one with `backupPlanId`, and `record` exceed their share.
    void checkShare(uint uid, const QString& backupPlanId, const QByteArray& record) const;

    std::unique_ptr<OQSqliteDatabase> _db;
    QString _movedIncompatibleFile;
};
