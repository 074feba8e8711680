#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "plans/OQTreeFolderItem.h"
#include "restore/OQPacedBatches.h"
#include "restore/OQRestoreFolderItem.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class OQCheckOutlineView;
class OQDaemonCommands;
class OQRestoreFilesTreeViewController;
class QLabel;

// Told what the files tree does; the restore window implements it.
class OQRestoreFilesTreeViewControllerTarget {
public:
    virtual ~OQRestoreFilesTreeViewControllerTarget() = default;
    virtual void restoreFilesTreeViewRequestBeginForFolderItem(
        OQRestoreFilesTreeViewController* view, OQRestoreFolderItem* item)
    {
        Q_UNUSED(view)
        Q_UNUSED(item)
    }
    // remainingRequests: folder listings still under way.
    virtual void restoreFilesTreeViewRequestFinishedForFolderItem(
        OQRestoreFilesTreeViewController* view, OQRestoreFolderItem* item, int remainingRequests)
    {
        Q_UNUSED(view)
        Q_UNUSED(item)
        Q_UNUSED(remainingRequests)
    }
    virtual void treeFolderItemWasChecked(OQTreeFolderItem* item) { Q_UNUSED(item) }
    virtual void treeFolderItemWasUnchecked(OQTreeFolderItem* item, bool rootFolderItemsAreUnchecked)
    {
        Q_UNUSED(item)
        Q_UNUSED(rootFolderItemsAreUnchecked)
    }
    virtual void treeFolderItemWasSelected(OQTreeFolderItem* item, OQRestoreFilesTreeViewController* view)
    {
        Q_UNUSED(item)
        Q_UNUSED(view)
    }
    // The service went away or refused a listing: what is shown stays, what was under way is dropped.
    virtual void restoreFilesTreeViewDestinationIsNotReachable(OQRestoreFilesTreeViewController* view)
    {
        Q_UNUSED(view)
    }
};

// The outline of a plan's backed-up files at one snapshot date, with check boxes to choose what to
// restore. Its roots are "/" or the root folders of the scope's filter; a folder is listed by the
// service when it is opened, batch by batch (one row insertion per batch), and a listing that is no
// longer needed (its folder closed, a new date or scope, the tree closed) is aborted.
//
// At the newest snapshot the service's listing is what the snapshot held; at an older date the service
// lists the folder as that snapshot held it, each file with the version it held. A file's versions are
// asked for only when its row is opened, and show as radio choices below it ("latest backup",
// "1 version ago", ...); the row restores the version chosen.
//
// Answers for requests it does not know (aborted, finished, from another load, repeated) change
// nothing. The controller is the outline's model; its view is made with it and embedded by the owner.
// The target is not owned. Main thread only.
class OQRestoreFilesTreeViewController final : public QAbstractItemModel,
                                               public OQDaemonNotificationsTarget,
                                               public OQTreeFolderItemTarget {
    Q_OBJECT

public:
    enum Column { NameColumn, SizeColumn, LastModifiedColumn, ColumnCount };
    enum Role {
        IsRadioRole = Qt::UserRole + 0x7300,
    };
    // The listing options: every kind of entry, deleted ones included.
    static constexpr int listingOptions = 15;
    static constexpr int refreshInterval = 5000;

    static std::unique_ptr<OQRestoreFilesTreeViewController> restoreFilesTreeViewForBackupPlanWithInfo(
        const OQBackupPlanInfo& backupPlanInfo, OQRestoreFilesTreeViewControllerTarget* target,
        OQDaemonCommands* commands = nullptr, OQDaemonNotificationsDispatcher* dispatcher = nullptr);
    ~OQRestoreFilesTreeViewController() override;

    QWidget* view() const;
    OQCheckOutlineView* outlineView() const { return _filesOutlineView; }
    const QList<OQRestoreFolderItemPtr>& rootItems() const { return _rootItems; }
    const QList<OQRestoreFolderItemPtr>& deletedRootItems() const { return _deletedRootItems; }
    // The roots, then the deleted roots when deleted items are shown.
    QList<OQRestoreFolderItemPtr> allRootItems() const;
    const QDateTime& snapshotDate() const { return _snapshotDate; }
    // isNewest: the date is the newest snapshot of the scope, so the listing as it stands is what it held.
    void setSnapshotDate(const QDateTime& date, bool isNewest = false);
    const OQFilterPtr& backupFilter() const { return _backupFilter; }
    void setBackupFilter(const OQFilterPtr& filter) { _backupFilter = filter; }
    bool showDeletedFiles() const { return _showDeletedFiles; }
    void setShowDeletedFiles(bool showDeletedFiles);
    // Empties the tree and lists its roots again, checked or not.
    void reloadTreeView(bool selectRoots);
    void refreshTreeView();
    void abortAllRequests();
    void close();

    OQTreeFolderItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(const OQTreeFolderItem* item, int column = NameColumn) const;
    qsizetype directoryContentsRequestsInFlight() const { return _directoryContentsRequests.size(); }
    // Batches received and not yet shown.
    qsizetype pendingBatches() const { return _batches.pending(); }
    qsizetype versionRequestsInFlight() const { return _versionRequests.size(); }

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

    void directoryContentsNotification(const QString& requestId, const QList<QVariantMap>& files,
        const QList<QVariantMap>& directories, bool isLastBatch) override;
    void versionsNotification(const QString& requestId, const QList<QVariantMap>& versions) override;

    void fileItemWasChecked(OQTreeFolderItem* item) override;
    void fileItemWasUnchecked(OQTreeFolderItem* item) override;

private:
    OQRestoreFilesTreeViewController(const OQBackupPlanInfo& backupPlanInfo,
        OQRestoreFilesTreeViewControllerTarget* target, OQDaemonCommands* commands,
        OQDaemonNotificationsDispatcher* dispatcher);

    // Where a folder or a file row stands with the service (kept in the item's childrenLoaded).
    enum LoadState { NotAsked = 0, Asked = 1, Answered = 2 };
    struct Listing {
        OQRestoreFolderItem* folder = nullptr;
        bool lastBatchArrived = false;
        // Names already listed, sharing the rows' own strings: a repeated batch adds nothing.
        QSet<QString> foldersSeen;
        QSet<QString> filesSeen;
    };

    OQDaemonCommands* commands() const;
    OQTreeFolderItemPtr rowItem(const OQTreeFolderItem* node, int row) const;
    int rowOfItem(const OQTreeFolderItem* item) const;
    int rowsBelow(const OQTreeFolderItem* node) const;
    bool isRoot(const OQTreeFolderItem* item) const;
    bool isShown(const OQTreeFolderItem* item) const;
    bool isInclusionRoot(const QString& path) const;
    void emptyFolder(OQRestoreFolderItem* folder);
    // Runs a change that moves, hides or shows rows, keeping the view's open rows and selection.
    void changeLayout(const std::function<void()>& change);

    void requestListing(OQRestoreFolderItem* folder);
    void listBatch(const QString& requestId, const QList<QVariantMap>& files, const QList<QVariantMap>& directories,
        bool isLastBatch);
    void requestVersions(const OQRestoreFolderItemPtr& item);
    OQRestoreFolderItemPtr itemFromRecord(const QVariantMap& record, OQRestoreFolderItem* folder, bool isFile) const;
    void insertIntoFolder(
        OQRestoreFolderItem* folder, const OQTreeFolderItemList& folders, const OQTreeFolderItemList& files);
    void showVersionsOfRow(OQRestoreFolderItem* row, const QList<QVariantMap>& versions);
    void flushPlacements();
    void finishListingIfDone(const QString& listingId);
    void dropListing(QString listingId, bool abort);
    void abortVersionRequest(const QString& requestId);
    void rowExpanded(const QModelIndex& index);
    void folderCollapsed(const QModelIndex& index);
    void sortFolder(OQRestoreFolderItem* folder, bool recursive);
    void emitShownRowsChanged(const OQTreeFolderItem* node);
    static bool isBelow(const OQTreeFolderItem* item, const OQTreeFolderItem* node);
    void emitCheckStatesChanged(OQTreeFolderItem* item);
    bool anyRootChecked() const;
    static bool holdsUncheckedItem(const OQTreeFolderItem& folder);
    void forgetRequests();
    void serviceLost();
    void refreshDay();

    OQBackupPlanInfo _backupPlanInfo;
    OQRestoreFilesTreeViewControllerTarget* _target;
    OQDaemonCommands* _commands;
    QPointer<QWidget> _view;
    OQCheckOutlineView* _filesOutlineView = nullptr;
    QLabel* _notReachableLabel = nullptr;
    OQFilterPtr _backupFilter;
    QDateTime _snapshotDate;
    bool _snapshotIsNewest = false;
    qint64 _checkedDay = 0;
    QTimer _lastModifRefreshTimer;
    QHash<QString, Listing> _directoryContentsRequests;
    OQPacedBatches _batches;
    // File rows whose versions were asked for, by request id.
    QHash<QString, OQRestoreFolderItemPtr> _versionRequests;
    QHash<OQRestoreFolderItem*, std::pair<OQTreeFolderItemList, OQTreeFolderItemList>> _pendingPlacements;
    QTimer _placementsTimer;
    QList<OQRestoreFolderItemPtr> _rootItems;
    QList<OQRestoreFolderItemPtr> _deletedRootItems;
    QList<OQRestoreFolderItemPtr> _shownRoots;
    bool _showDeletedFiles = false;
    bool _selectRoots = false;
    int _sortColumn = -1;
    Qt::SortOrder _sortOrder = Qt::AscendingOrder;
    OQDaemonNotificationsRegistration _registration;
};
