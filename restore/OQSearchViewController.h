#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "plans/OQTreeFolderItem.h"
#include "restore/OQPacedBatches.h"
#include "restore/OQRestoreBackupPlanItem.h"
#include "restore/OQRestoreFolderItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

class OQCheckOutlineView;
class OQDaemonCommands;
class OQSearchViewController;

// Told what the search does; the restore window implements it.
class OQSearchViewControllerTarget {
public:
    virtual ~OQSearchViewControllerTarget() = default;
    virtual void searchRequestBegin(OQSearchViewController* search) { Q_UNUSED(search) }
    // Every result and every version asked for has arrived.
    virtual void searchRequestEnd(OQSearchViewController* search) { Q_UNUSED(search) }
    virtual void treeFolderItemWasSelected(OQTreeFolderItem* item, OQSearchViewController* search)
    {
        Q_UNUSED(item)
        Q_UNUSED(search)
    }
};

// The files of a plan whose names hold a keyword, in every snapshot, under one row for the plan.
// Results arrive batch by batch (one row insertion per batch); opening a result with several
// versions asks for them, shown newest first as radio choices ("latest backup", "1 version ago"...),
// and the result restores the version chosen. A new search aborts the one under way; answers for a
// search or a version request that is no longer asked for change nothing.
//
// The controller is the outline's model; its view is made with it and embedded by the owner. The
// target is not owned. Main thread only.
class OQSearchViewController final : public QAbstractItemModel,
                                     public OQDaemonNotificationsTarget,
                                     public OQTreeFolderItemTarget {
    Q_OBJECT

public:
    enum Column { NameColumn, LocationColumn, SizeColumn, LastModifiedColumn, ColumnCount };
    // Search options: deleted files too, or only files that still exist.
    static constexpr int searchOptionsWithDeleted = 15;
    static constexpr int searchOptions = 10;

    static std::unique_ptr<OQSearchViewController> searchViewControllerForBackupPlan(
        const OQBackupPlanInfo& backupPlanInfo, OQSearchViewControllerTarget* target,
        OQDaemonCommands* commands = nullptr, OQDaemonNotificationsDispatcher* dispatcher = nullptr);
    ~OQSearchViewController() override;

    QWidget* view() const;
    OQCheckOutlineView* outlineView() const { return _searchFilesOutlineView; }
    // The results' root: the plan; none before the first search.
    OQRestoreBackupPlanItem* rootItem() const { return _backupPlanItem.get(); }
    const QString& lastSearchKeyword() const { return _lastSearchKeyword; }
    bool isSearching() const { return !_searchRequest.isEmpty(); }
    qsizetype versionRequestsInFlight() const { return _versionRequests.size(); }
    void searchForKeyword(const QString& keyword, bool showDeletedFiles);
    void refreshOutlineView();
    void close();

    OQTreeFolderItem* itemForIndex(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void searchResultsNotification(
        const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch) override;
    void versionsNotification(const QString& requestId, const QList<QVariantMap>& versions) override;

    void fileItemWasChecked(OQTreeFolderItem* item) override;
    void fileItemWasUnchecked(OQTreeFolderItem* item) override;

private:
    void takeResults(const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch);
    OQSearchViewController(const OQBackupPlanInfo& backupPlanInfo, OQSearchViewControllerTarget* target,
        OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher);

    OQDaemonCommands* commands() const;
    QModelIndex rootIndex(int column = NameColumn) const;
    QModelIndex resultIndex(const OQTreeFolderItem* result, int column = NameColumn) const;
    int rowOfResult(const OQTreeFolderItem* result) const;
    int fileIndexForRow(int row) const;
    void requestVersions(const QModelIndex& index);
    void sortResults();
    void changeLayout(const std::function<void()>& change);
    OQTreeFolderItem* resetVersionChoice(OQTreeFolderItem* item);
    void endSearchIfDone();
    void abortAll();

    OQBackupPlanInfo _backupPlanInfo;
    OQSearchViewControllerTarget* _target;
    OQDaemonCommands* _commands;
    QPointer<QWidget> _view;
    OQCheckOutlineView* _searchFilesOutlineView = nullptr;
    std::shared_ptr<OQRestoreBackupPlanItem> _backupPlanItem;
    QString _lastSearchKeyword;
    QString _searchRequest;
    // Result batches wait here when they come faster than the window takes them.
    OQPacedBatches _batches;
    bool _lastBatchArrived = true;
    QHash<QString, OQRestoreFolderItemPtr> _versionRequests;
    int _searchFilesLastColumn = -1;
    bool _searchFilesSortDescending = false;
    OQDaemonNotificationsRegistration _registration;
};
