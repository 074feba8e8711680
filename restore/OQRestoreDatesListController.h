#pragma once

#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "restore/OQRestoreDateController.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <memory>

class OQDaemonCommands;
class OQRestoreDatesListController;
class OQRestoreScope;
class QListView;

// Told what the dates list does; the restore window implements it.
class OQRestoreDatesListControllerTarget {
public:
    virtual ~OQRestoreDatesListControllerTarget() = default;
    // The user (or the list, on its own when dates arrive) chose a snapshot date.
    virtual void snapshotWasSelectedWithDate(const QDateTime& date, OQRestoreDatesListController* controller) = 0;
    virtual void snapshotsFetchBeginForTreeItem(OQRestoreScope* item) { Q_UNUSED(item) }
    virtual void snapshotsFetchFinishedForTreeItem(OQRestoreScope* item, int remainingRequests)
    {
        Q_UNUSED(item)
        Q_UNUSED(remainingRequests)
    }
};

// The snapshot dates the service holds for the restore window's current scope, newest first, one row
// per date, and the date the user picks. Dates are asked for once per scope and kept until the list
// closes, so that going back to a scope shows its dates at once; answers for another scope update that
// scope's dates without touching the rows shown. When dates arrive and no row is chosen, the newest one
// is chosen, and a chosen date stays chosen while later batches add dates above it.
//
// The controller is the list's model; its view is made with it and embedded by the owner. Scopes and
// the target are not owned and must outlive the controller or its close(). Main thread only.
class OQRestoreDatesListController final : public QAbstractListModel, public OQDaemonNotificationsTarget {
    Q_OBJECT

public:
    enum Role {
        BackupTimeRole = Qt::UserRole + 0x7200,
        HighlightedRole,
    };

    // commands: the service (the shared link's when null); dispatcher: where its notifications come
    // from (the shared one when null).
    static std::unique_ptr<OQRestoreDatesListController> restoreDatesListControllerForBackupPlanWithId(
        const QString& backupPlanId, OQRestoreDatesListControllerTarget* target, OQDaemonCommands* commands = nullptr,
        OQDaemonNotificationsDispatcher* dispatcher = nullptr);
    ~OQRestoreDatesListController() override;

    QWidget* view() const;
    // Shows the scope's dates, asking the service for them the first time.
    void requestWithTreeItem(OQRestoreScope* item);
    // Whether all of the scope's dates are known.
    bool requestFinishedForTreeItem(const OQRestoreScope* item) const;
    // The highlighted date, invalid when none is.
    QDateTime selectedSnapshotDate() const;
    // Whether the highlighted date is the newest of the scope shown: the files as the service lists
    // them now are what that snapshot held.
    bool selectedSnapshotIsNewest() const;
    // Aborts what is still asked for and stops listening.
    void close();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void fetchSnapshotsResultsNotification(
        const QString& requestId, const QList<QDateTime>& snapshots, bool isLastBatch) override;

private:
    OQRestoreDatesListController(const QString& backupPlanId, OQRestoreDatesListControllerTarget* target,
        OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher);

    struct Request {
        OQRestoreScope* item;
        QString key;
    };

    OQDaemonCommands* commands() const;
    const QList<OQRestoreDateController>* currentDates() const;
    bool selectedSnapshotIsNewestSoFar() const;
    OQRestoreDateController* entryForRow(int row);
    bool isRequested(const QString& key) const;
    void reloadSelectingDate(const QDateTime& date);
    void handleSelection(bool reportUnchanged);
    void unhighlight();
    void forgetAllRequests();

    QString _backupPlanId;
    OQRestoreDatesListControllerTarget* _target;
    OQDaemonCommands* _commands;
    QPointer<QListView> _selectDatesTableView;
    QHash<QString, QList<OQRestoreDateController>> _availableBackupDates;
    QHash<QString, Request> _requestedTreeItems;
    OQRestoreScope* _currentRequestedItem = nullptr;
    QString _currentKey;
    QDateTime _reportedDate;
    QIcon _dateImage;
    bool _reloading = false;
    OQDaemonNotificationsRegistration _registration;
};
