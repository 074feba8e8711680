/*
 * Models the nodes of a folder tree used for choosing items. Subfolders live in children and files
 * in filesInFolder; a parent holds them through shared pointers, and each points back with a raw
 * pointer. Checking an item cascades down to every descendant and file, and up to every ancestor.
 * Unchecking cascades down, then clears ancestors until one still has something checked. Each
 * selection change is reported to the target when one is set.
 */
#include "plans/OQTreeFolderItem.h"

#include <algorithm>

// A new item starts selected when its parent is selected.
OQTreeFolderItem::OQTreeFolderItem(const QString& path, OQTreeFolderItem* parent)
    : _relativePath(path)
    , _parent(parent)
    , _isSelected(parent && parent->isSelected())
{
}

// Items may outlive this one through other shared pointers, so back-pointers to this item are
// cleared. An item whose parent has since been set to another item keeps its pointer.
OQTreeFolderItem::~OQTreeFolderItem()
{
    for (const OQTreeFolderItemList* items : { &_children, &_filesInFolder })
        for (const OQTreeFolderItemPtr& item : *items)
            if (item->_parent == this)
                item->_parent = nullptr;
}

OQTreeFolderItemPtr OQTreeFolderItem::treeFolderItemWithPath(const QString& path, OQTreeFolderItem* parent)
{
    return std::make_shared<OQTreeFolderItem>(path, parent);
}

// addChild and addChildren leave the child's parent pointer as it is, unlike setChildren.
void OQTreeFolderItem::addChild(const OQTreeFolderItemPtr& child)
{
    _children.append(child);
}

void OQTreeFolderItem::addChildren(const OQTreeFolderItemList& children)
{
    _children.append(children);
}

void OQTreeFolderItem::addFileInFolder(const OQTreeFolderItemPtr& file)
{
    _filesInFolder.append(file);
}

void OQTreeFolderItem::setChildren(const OQTreeFolderItemList& children)
{
    _children = children;
    for (const OQTreeFolderItemPtr& child : children)
        child->setParent(this);
}

void OQTreeFolderItem::setFilesInFolder(const OQTreeFolderItemList& filesInFolder)
{
    _filesInFolder = filesInFolder;
    for (const OQTreeFolderItemPtr& file : filesInFolder)
        file->setParent(this);
}

// An out-of-range index is ignored, and childAtIndex returns null for one.
void OQTreeFolderItem::removeChildAtIndex(qsizetype index)
{
    if (index >= 0 && index < _children.size())
        _children.removeAt(index);
}

OQTreeFolderItemPtr OQTreeFolderItem::childAtIndex(qsizetype index) const
{
    return index >= 0 && index < _children.size() ? _children.at(index) : nullptr;
}

OQTreeFolderItemPtr OQTreeFolderItem::fileAtIndex(qsizetype index) const
{
    const OQTreeFolderItemList files = filesInFolder();
    return index >= 0 && index < files.size() ? files.at(index) : nullptr;
}

QString OQTreeFolderItem::fullPath() const
{
    // Joins the components up the parent chain. Example: parent "/Users" with child "docs/" gives
    // "/Users/docs".
    return _parent ? appendingPathComponent(_parent->fullPath(), _relativePath) : _relativePath;
}

// Returns this item itself when it has no parent.
OQTreeFolderItem* OQTreeFolderItem::firstParent()
{
    OQTreeFolderItem* root = this;
    while (root->_parent)
        root = root->_parent;
    return root;
}

// The flag is set before the target is told, so the target reads the new state.
void OQTreeFolderItem::setIsSelected(bool isSelected)
{
    _isSelected = isSelected;
    if (!_target)
        return;
    if (isSelected)
        _target->fileItemWasChecked(this);
    else
        _target->fileItemWasUnchecked(this);
}

void OQTreeFolderItem::setShowDeletedFiles(bool showDeletedFiles)
{
    _showDeletedFiles = showDeletedFiles;
    // Iterates over a copy of the children list.
    for (const OQTreeFolderItemPtr& child : OQTreeFolderItemList(_children))
        child->setShowDeletedFiles(showDeletedFiles);
}

std::weak_ordering OQTreeFolderItem::compareRelativePaths(const OQTreeFolderItem& other) const
{
    // Compares only the last path components, ignoring case. Example: "Docs" and "/a/docs/" are
    // equivalent.
    return lastPathComponent(_relativePath).compare(lastPathComponent(other._relativePath), Qt::CaseInsensitive) <=> 0;
}

std::weak_ordering OQTreeFolderItem::compareRelativePathsDescending(const OQTreeFolderItem& other) const
{
    // Comparing 0 against the result reverses the ordering.
    return 0 <=> compareRelativePaths(other);
}

std::weak_ordering OQTreeFolderItem::compareFullPaths(const OQTreeFolderItem& other) const
{
    return fullPath().compare(other.fullPath(), Qt::CaseInsensitive) <=> 0;
}

std::weak_ordering OQTreeFolderItem::compareSizeInBytes(const OQTreeFolderItem&) const
{
    return std::weak_ordering::equivalent;
}

std::weak_ordering OQTreeFolderItem::compareLastModifiedDate(const OQTreeFolderItem&) const
{
    return std::weak_ordering::equivalent;
}

// Takes the list by value and sorts it stably through the member-function comparison.
OQTreeFolderItemList OQTreeFolderItem::sorted(OQTreeFolderItemList items, Comparison comparison)
{
    std::stable_sort(
        items.begin(), items.end(), [comparison](const OQTreeFolderItemPtr& a, const OQTreeFolderItemPtr& b) {
            return ((*a).*comparison)(*b) < 0;
        });
    return items;
}

void OQTreeFolderItem::sortFilesInFolderByRelativePath()
{
    // setFilesInFolder also points every file's parent at this item.
    setFilesInFolder(sorted(_filesInFolder, &OQTreeFolderItem::compareRelativePaths));
}

void OQTreeFolderItem::sortFilesInFolderByFullPath()
{
    setFilesInFolder(sorted(_filesInFolder, &OQTreeFolderItem::compareFullPaths));
}

void OQTreeFolderItem::sortFilesInFolderBySizeInBytes()
{
    setFilesInFolder(sorted(_filesInFolder, &OQTreeFolderItem::compareSizeInBytes));
}

void OQTreeFolderItem::sortFilesInFolderByLastModifiedDate()
{
    setFilesInFolder(sorted(_filesInFolder, &OQTreeFolderItem::compareLastModifiedDate));
}

// The walks go over copies of the lists: a target may rearrange the tree while it is told.
void OQTreeFolderItem::setFilesSelected(bool isSelected)
{
    for (const OQTreeFolderItemPtr& file : filesInFolder())
        file->setIsSelected(isSelected);
}

// For each child, in turn: its own flag, then its subtree, then its files. This item's own flag
// and files are not touched.
void OQTreeFolderItem::setSubtreeSelected(bool isSelected)
{
    for (const OQTreeFolderItemPtr& child : children()) {
        child->setIsSelected(isSelected);
        child->setSubtreeSelected(isSelected);
        child->setFilesSelected(isSelected);
    }
}

void OQTreeFolderItem::checkTreeFolderItemFiles()
{
    setFilesSelected(true);
}

void OQTreeFolderItem::checkTreeFolderItemChildren()
{
    setSubtreeSelected(true);
}

void OQTreeFolderItem::checkTreeFolderItemParents()
{
    // Every ancestor up to the root becomes checked.
    for (OQTreeFolderItem* ancestor = _parent; ancestor; ancestor = ancestor->_parent)
        ancestor->setIsSelected(true);
}

void OQTreeFolderItem::checkTreeFolderItem()
{
    setIsSelected(true);
    checkTreeFolderItemChildren();
    checkTreeFolderItemFiles();
    checkTreeFolderItemParents();
}

void OQTreeFolderItem::uncheckTreeFolderItemFiles()
{
    setFilesSelected(false);
}

void OQTreeFolderItem::uncheckTreeFolderItemChildren()
{
    setSubtreeSelected(false);
}

void OQTreeFolderItem::uncheckTreeFolderItemParents()
{
    const auto anyChecked = [](const OQTreeFolderItemList& items) {
        return std::any_of(
            items.cbegin(), items.cend(), [](const OQTreeFolderItemPtr& item) { return item->isSelected(); });
    };
    // Stops at the first ancestor that still has a checked child or file; that ancestor and all
    // above it stay checked. Example: unchecking c in a/b/c while b has another checked file stops
    // at b, so a stays checked. This item was cleared first, so it never counts as checked here.
    for (OQTreeFolderItem* ancestor = _parent; ancestor; ancestor = ancestor->_parent) {
        if (anyChecked(ancestor->children()) || anyChecked(ancestor->filesInFolder()))
            return;
        ancestor->setIsSelected(false);
    }
}

void OQTreeFolderItem::uncheckTreeFolderItem()
{
    setIsSelected(false);
    uncheckTreeFolderItemChildren();
    uncheckTreeFolderItemFiles();
    uncheckTreeFolderItemParents();
}

OQTreeFolderItemPtr OQTreeFolderItem::firstCheckedChild() const
{
    for (const OQTreeFolderItemPtr& child : children())
        if (child->isSelected())
            return child;
    return nullptr;
}

// Examples: "/a/b/" gives "b", "b" gives "b", "/" and "///" give "/", and "" gives "". For
// "/a/b/": end becomes 4, the last slash before it is at 2, and mid(3, 1) gives "b".
QString OQTreeFolderItem::lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    if (end == 0)
        return QString();
    if (end == 1 && path.at(0) == u'/')
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// Example: "/Users/" joined with "docs/" makes "/Users//docs/", which collapses to "/Users/docs/"
// and then "/Users/docs". "/" joined with "" stays "/". An empty path gives the component alone.
QString OQTreeFolderItem::appendingPathComponent(const QString& path, const QString& component)
{
    const QString joined = path.isEmpty() ? component : path + u'/' + component;
    // One slash between components, none at the end (except for the root itself).
    QString clean;
    clean.reserve(joined.size());
    for (const QChar c : joined)
        if (c != u'/' || !clean.endsWith(u'/'))
            clean += c;
    if (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean;
}
