#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <compare>
#include <memory>

class OQTreeFolderItem;
using OQTreeFolderItemPtr = std::shared_ptr<OQTreeFolderItem>;
using OQTreeFolderItemList = QList<OQTreeFolderItemPtr>;

// Told about every check state a tree item is given; implement the ones of interest.
class OQTreeFolderItemTarget {
public:
    virtual ~OQTreeFolderItemTarget() = default;
    virtual void fileItemWasChecked(OQTreeFolderItem* item) { Q_UNUSED(item); }
    virtual void fileItemWasUnchecked(OQTreeFolderItem* item) { Q_UNUSED(item); }
};

// A node of a check-box folder tree: sub-folders (children), files of the folder, a check state and the
// rules by which checking and unchecking spread through the tree. After any check or uncheck operation
// a folder is checked whenever one of its descendants is, so a checked folder may be only partly
// checked below.
//
// Nodes are shared: they live in their parent's arrays and in the lists of whoever shows their roots.
// The parent and the target are plain references. A node that goes away detaches the children and files
// that still point to it; a target must outlive the nodes that point to it or clear them first.
//
// Subclasses may show only some of their children and files (children(), filesInFolder()); checking,
// unchecking and the counts work on what those answer.
class OQTreeFolderItem {
public:
    // A node under parent (or a root when parent is null); it starts with the parent's check state.
    OQTreeFolderItem(const QString& path, OQTreeFolderItem* parent);
    virtual ~OQTreeFolderItem();
    OQTreeFolderItem(const OQTreeFolderItem&) = delete;
    OQTreeFolderItem& operator=(const OQTreeFolderItem&) = delete;

    static OQTreeFolderItemPtr treeFolderItemWithPath(const QString& path, OQTreeFolderItem* parent);

    // Structure. The add operations append and leave the added item's parent alone; the set operations
    // copy the list and make this node the parent of every element.
    void addChild(const OQTreeFolderItemPtr& child);
    void addChildren(const OQTreeFolderItemList& children);
    virtual void addFileInFolder(const OQTreeFolderItemPtr& file);
    void setChildren(const OQTreeFolderItemList& children);
    void setFilesInFolder(const OQTreeFolderItemList& filesInFolder);
    // An index out of range is ignored.
    void removeChildAtIndex(qsizetype index);

    // Queries. Out-of-range indexes answer null.
    virtual OQTreeFolderItemList children() const { return _children; }
    virtual OQTreeFolderItemList filesInFolder() const { return _filesInFolder; }
    virtual qsizetype numberOfChildren() const { return _children.size(); }
    virtual OQTreeFolderItemPtr childAtIndex(qsizetype index) const;
    qsizetype numberOfFilesInFolder() const { return filesInFolder().size(); }
    OQTreeFolderItemPtr fileAtIndex(qsizetype index) const;
    OQTreeFolderItem* parent() const { return _parent; }
    QString relativePath() const { return _relativePath; }
    // A root answers its relative path, any other node its parent's full path joined with its own.
    virtual QString fullPath() const;
    // The root of this node's tree (the node itself when it has no parent).
    OQTreeFolderItem* firstParent();
    // Whether there is at least one child; files do not count.
    bool isExpandable() const { return numberOfChildren() > 0; }
    bool isSelected() const { return _isSelected; }
    bool isDeleted() const { return _isDeleted; }
    qint32 childrenLoaded() const { return _childrenLoaded; }
    // The 16-pixel icon, and the 32-pixel one (none in this class; every kind of item has its own).
    virtual QImage imageForItem() const { return _imageForItem; }
    virtual QImage image32ForItem() const { return QImage(); }
    bool showDeletedFiles() const { return _showDeletedFiles; }
    OQTreeFolderItemTarget* target() const { return _target; }

    // Setters. setIsSelected tells the target on every call, also when the state does not change.
    void setIsSelected(bool isSelected);
    void setIsDeleted(bool isDeleted) { _isDeleted = isDeleted; }
    void setParent(OQTreeFolderItem* parent) { _parent = parent; }
    void setChildrenLoaded(qint32 childrenLoaded) { _childrenLoaded = childrenLoaded; }
    void setImageForItem(const QImage& imageForItem) { _imageForItem = imageForItem; }
    // Stores the flag and passes it down to every child (whether shown or not); files are not told.
    void setShowDeletedFiles(bool showDeletedFiles);
    void setTarget(OQTreeFolderItemTarget* target) { _target = target; }

    // Ordering: names are the last path components, compared case-insensitively; full paths likewise.
    std::weak_ordering compareRelativePaths(const OQTreeFolderItem& other) const;
    std::weak_ordering compareRelativePathsDescending(const OQTreeFolderItem& other) const;
    std::weak_ordering compareFullPaths(const OQTreeFolderItem& other) const;
    // Answered by file items that know a size and a date; plain nodes are all equivalent.
    virtual std::weak_ordering compareSizeInBytes(const OQTreeFolderItem& other) const;
    virtual std::weak_ordering compareLastModifiedDate(const OQTreeFolderItem& other) const;
    // Each replaces the files with a sorted (stable) copy.
    virtual void sortFilesInFolderByRelativePath();
    void sortFilesInFolderByFullPath();
    virtual void sortFilesInFolderBySizeInBytes();
    virtual void sortFilesInFolderByLastModifiedDate();

    // Checking: this node, its whole subtree with the files of every sub-folder, its own files, then
    // every ancestor. Unchecking: the same downwards; upwards each ancestor is unchecked only while it has
    // no checked child and no checked file left.
    void checkTreeFolderItem();
    void checkTreeFolderItemChildren();
    void checkTreeFolderItemFiles();
    void checkTreeFolderItemParents();
    void uncheckTreeFolderItem();
    void uncheckTreeFolderItemChildren();
    void uncheckTreeFolderItemFiles();
    void uncheckTreeFolderItemParents();
    // The first checked child in order, or null.
    OQTreeFolderItemPtr firstCheckedChild() const;

protected:
    using Comparison = std::weak_ordering (OQTreeFolderItem::*)(const OQTreeFolderItem&) const;
    static OQTreeFolderItemList sorted(OQTreeFolderItemList items, Comparison comparison);
    static QString lastPathComponent(const QString& path);
    static QString appendingPathComponent(const QString& path, const QString& component);

    // Every child and file, whether a subclass shows them or not.
    OQTreeFolderItemList _children;
    OQTreeFolderItemList _filesInFolder;

private:
    void setSubtreeSelected(bool isSelected);
    void setFilesSelected(bool isSelected);

    QString _relativePath;
    OQTreeFolderItem* _parent;
    bool _isSelected;
    bool _isDeleted = false;
    bool _showDeletedFiles = false;
    qint32 _childrenLoaded = 0;
    QImage _imageForItem;
    OQTreeFolderItemTarget* _target = nullptr;
};
