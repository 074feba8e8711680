#pragma once

#include "plans/OQTreeFolderItem.h"
#include "restore/OQRestoreScope.h"

#include <QCoreApplication>
#include <QDateTime>
#include <memory>

// A backed-up folder, file or stored version of a file, as the service lists it: its size, date and
// version id, whether it is deleted at its source, and whether it stands for one version.
//
// Deleted items are left out of children() and filesInFolder() unless showDeletedFiles is set.
// A version row's name is made from how many versions it lies before the newest one shown
// ("latest backup", "1 version ago", "2 versions ago"); a row without one stands for the file.
//
// Folders of one listing can hold a great many files, so an item keeps little: the plan id and
// filter it was listed under are shared by every item of a tree, a file keeps no list of its own,
// and icons are shared by kind (folder, file type) rather than made per item.
class OQRestoreFolderItem final : public OQTreeFolderItem, public OQRestoreScope {
    Q_DECLARE_TR_FUNCTIONS(OQRestoreFolderItem)

public:
    // path: relative to the parent, or absolute for a root.
    OQRestoreFolderItem(const QString& path, OQTreeFolderItem* parent, const QString& backupPlanId, bool isRootItem,
        const OQFilterPtr& backupFilter);
    // An item listed under `parent`, sharing its plan id and filter.
    OQRestoreFolderItem(const QString& path, OQRestoreFolderItem* parent);
    ~OQRestoreFolderItem() override;

    // A root for "/" without parent.
    static std::shared_ptr<OQRestoreFolderItem> rootItemForBackupPlanWithId(
        const QString& backupPlanId, const OQFilterPtr& backupFilter);
    // A filter that covers the folder at `path` and everything below it.
    static OQFilterPtr directoryFilterWithDirectory(const QString& path);

    const QString& backupPlanId() const;
    const OQFilterPtr& backupFilter() const;
    bool isRootItem() const { return _isRootItem; }
    bool isFile() const { return _isFile; }
    void setIsFile(bool isFile) { _isFile = isFile; }
    bool isVersion() const { return _isVersion; }
    void setIsVersion(bool isVersion) { _isVersion = isVersion; }
    bool hasMultipleVersions() const { return _hasMultipleVersions; }
    void setHasMultipleVersions(bool hasMultipleVersions) { _hasMultipleVersions = hasMultipleVersions; }
    bool isLoaded() const { return _isLoaded; }
    void setIsLoaded(bool isLoaded) { _isLoaded = isLoaded; }
    QString versionId() const;
    void setVersionId(const QString& versionId);
    // How far before the newest version shown this version row lies (0: the newest); -1 for rows
    // that are no named version.
    int versionsAgo() const { return _versionsAgo; }
    void setVersionsAgo(int versionsAgo) { _versionsAgo = versionsAgo; }
    // The row's name as shown, empty when it has none.
    QString versionName() const;
    bool hasVersionName() const { return _versionsAgo >= 0; }
    quint64 sizeInBytes() const { return _sizeInBytes; }
    void setSizeInBytes(quint64 sizeInBytes) { _sizeInBytes = sizeInBytes; }
    // Invalid until set.
    QDateTime lastModifiedDate() const;
    void setLastModifiedDate(const QDateTime& date);

    QString fullPath() const override;
    OQTreeFolderItemList children() const override;
    qsizetype numberOfChildren() const override;
    OQTreeFolderItemPtr childAtIndex(qsizetype index) const override;
    OQTreeFolderItemList filesInFolder() const override;
    void addFileInFolder(const OQTreeFolderItemPtr& file) override;
    // Every file, shown or not.
    const OQTreeFolderItemList& allFilesInFolder() const { return _filesInFolder; }
    // Drops the children and files (the folder is to be listed again).
    void removeAllContents();

    QString sizeDescription() const;
    QString lastModifiedDateDescription(const QDateTime& now = QDateTime::currentDateTime()) const;

    std::weak_ordering compareSizeInBytes(const OQTreeFolderItem& other) const override;
    std::weak_ordering compareLastModifiedDate(const OQTreeFolderItem& other) const override;
    std::weak_ordering compareSizeInBytesDescending(const OQTreeFolderItem& other) const;
    std::weak_ordering compareLastModifiedDateDescending(const OQTreeFolderItem& other) const;

    void sortFilesInFolderByRelativePath() override;
    void sortFilesInFolderBySizeInBytes() override;
    void sortFilesInFolderByLastModifiedDate() override;
    void sortFilesInFolderByRelativePathRecursive(bool recursive, bool descending);
    void sortFilesInFolderBySizeInBytesRecursive(bool recursive, bool descending);
    void sortFilesInFolderByLastModifiedDateRecursive(bool recursive, bool descending);

    QImage imageForItem() const override;
    QImage image32ForItem() const override;

    QString scopeKey() const override { return fullPath(); }
    OQFilterPtr scopeFilter() const override { return directoryFilterWithDirectory(fullPath()); }

    // Where the item last stood among the rows of its parent; a hint that views check before use.
    int rowHint() const { return _rowHint; }
    void setRowHint(int row) const { _rowHint = row; }

private:
    static constexpr qint64 noVersionNumber = -1;

    struct Origin {
        QString backupPlanId;
        OQFilterPtr backupFilter;
    };
    // What most items of a large listing never need: a root's plan and filter (the items below it
    // find them there), a chosen version, and the lists of what is shown while deleted items are
    // hidden (kept only once the folder has something deleted).
    struct Extras {
        std::shared_ptr<const Origin> origin;
        QString versionId;
        OQTreeFolderItemList notDeletedFilesInFolder;
        OQTreeFolderItemList notDeletedChildren;
        qsizetype childrenCounted = -1;
        bool hasDeletedFiles = false;
    };

    const Origin& origin() const;
    const OQTreeFolderItemList& notDeletedChildren() const;
    Extras& extras() const;
    void sortRecursive(Comparison files, Comparison folders, bool recursive);

    mutable std::unique_ptr<Extras> _extras;
    // The service's version ids are catalog row numbers: kept as a number, a file listed at an older
    // date (which names the version it held) needs no string of its own. Other ids go to the extras.
    qint64 _versionNumber = noVersionNumber;
    quint64 _sizeInBytes = 0;
    qint64 _lastModifiedMsecs = std::numeric_limits<qint64>::min();
    mutable qint32 _rowHint = 0;
    qint16 _versionsAgo = -1;
    bool _isRootItem = false;
    bool _hasMultipleVersions = false;
    bool _isFile = false;
    bool _isVersion = false;
    bool _isLoaded = false;
};

using OQRestoreFolderItemPtr = std::shared_ptr<OQRestoreFolderItem>;
