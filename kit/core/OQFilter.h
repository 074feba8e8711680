#pragma once

#include "kit/core/OQBackupFilterItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

class OQFilter;
using OQFilterPtr = std::shared_ptr<OQFilter>;
using OQFilterList = QList<OQFilterPtr>;

// A backup filter: one rule of what a plan takes (an inclusion) or leaves out (an exclusion).
// Filters form trees (groups, ZerevUrevo with their sub-selections); a parent owns its children and
// a child knows its parent weakly. Filters are shared between lists and threads (a tally job counts
// into the filter objects the user interface shows), so they live in shared pointers and their
// tally counters are atomic. Make them with OQFiltersFactory.
class OQFilter : public std::enable_shared_from_this<OQFilter> {
public:
    virtual ~OQFilter();
    OQFilter& operator=(const OQFilter&) = delete;

    virtual QString classId() const = 0;

    // A deep copy: the children are copied too and the copy has no parent. Tally counts are copied.
    OQFilterPtr clone() const;
    // The dictionary form that OQFiltersFactory::instanceFromDictionary turns back into an equal filter.
    QVariantMap dictionary() const;

    const QString& instanceId() const { return _instanceId; }
    void setInstanceId(const QString& instanceId) { _instanceId = instanceId; }
    const QString& name() const { return _name; }
    void setName(const QString& name) { _name = name; }
    const QString& longDescription() const { return _longDescription; }
    void setLongDescription(const QString& description) { _longDescription = description; }
    // Atomic: the user toggles it while a tally thread reads it.
    bool isActive() const { return _isActive.load(std::memory_order_relaxed); }
    void setIsActive(bool active) { _isActive.store(active, std::memory_order_relaxed); }
    bool isInclusion() const { return _isInclusion; }
    void setIsInclusion(bool inclusion) { _isInclusion = inclusion; }
    bool isEditable() const { return _isEditable; }
    void setIsEditable(bool editable) { _isEditable = editable; }
    bool isVisible() const { return _isVisible; }
    void setIsVisible(bool visible) { _isVisible = visible; }

    // The folder the filter looks in (a tilde path until expandTildeInPath), and a path below it
    // that narrows it further; both may be empty.
    const QString& directory() const { return _directory; }
    void setDirectory(const QString& directory);
    const QString& relativePath() const { return _relativePath; }
    void setRelativePath(const QString& relativePath);

    const OQFilterList& children() const { return _children; }
    // Adopts the children: each one's parent becomes this filter (which must be held by a shared pointer).
    void setChildren(const OQFilterList& children);
    void addChild(const OQFilterPtr& child);
    OQFilterPtr parent() const { return _parent.lock(); }

    // Replaces a leading "~" by the home folder in every path of this filter and its descendants.
    void expandTildeInPath();

    // The folders a scan must walk to see every file this filter can take: the directory joined with
    // the relative path when there is a directory, else the union of the children's roots. Absolute,
    // cleaned and tilde-expanded.
    virtual QStringList rootDirectories() const;

    // Kit equality: same class, instance id, inclusion flag, definition and children (pairwise).
    // The active, visible and editable flags, the texts and the counts do not take part.
    bool isEqual(const OQFilter& other) const;

    // Whether the filter's rule holds for the item, whatever the filter's role.
    virtual bool matchesItem(const OQBackupFilterItem& item) const = 0;
    // For an inclusion: the item belongs to it. For an exclusion: the item is let through (an
    // inactive exclusion lets everything through).
    bool fileTallyAcceptsItem(const OQBackupFilterItem& item) const;

    void fileTallyReset();
    void fileTallyIncrementNoOfFiles();
    void fileTallyIncreaseTotalSize(quint64 bytes);
    quint64 fileTallyNoOfFiles() const { return _fileTallyNoOfFiles.load(std::memory_order_relaxed); }
    quint64 fileTallyTotalSize() const { return _fileTallyTotalSize.load(std::memory_order_relaxed); }

    // "name (class id, instance id)", for logs.
    QString description() const;

protected:
    OQFilter() = default;
    // Reads the keys every filter has; throws OQException for a dictionary it cannot use.
    explicit OQFilter(const QVariantMap& dictionary);
    // Copies the fields and counts, not the children or the parent.
    OQFilter(const OQFilter& other);

    // The copy of the concrete class (without children), for clone().
    virtual OQFilterPtr copyWithoutChildren() const = 0;
    // The class's own keys, added to the common ones by dictionary().
    virtual void addDefinitionToDictionary(QVariantMap& dictionary) const;
    // The class's own paths, expanded by expandTildeInPath().
    virtual void expandOwnPaths();

    // The directory joined with the relative path, expanded and cleaned; empty without a directory.
    const QString& scopeDirectory() const { return _scopeDirectory; }
    // True when the filter has no directory or the item lies under scopeDirectory().
    bool itemIsInScope(const OQBackupFilterItem& item) const;

private:
    void updateScopeDirectory();

    QString _instanceId;
    QString _name;
    QString _longDescription;
    std::atomic<bool> _isActive { true };
    bool _isInclusion = true;
    bool _isEditable = true;
    bool _isVisible = true;
    QString _directory;
    QString _relativePath;
    QString _scopeDirectory;
    OQFilterList _children;
    std::weak_ptr<OQFilter> _parent;
    std::atomic<quint64> _fileTallyNoOfFiles { 0 };
    std::atomic<quint64> _fileTallyTotalSize { 0 };
};

// Element-wise kit equality of two filter lists.
bool OQFiltersAreEqual(const OQFilterList& first, const OQFilterList& second);
// Deep copies of every filter of the list.
OQFilterList OQFiltersCopy(const OQFilterList& filters);
// Deep copies with every leading "~" of their paths expanded, as a plan sent to the service holds them.
OQFilterList OQFiltersCopyExpandingTilde(const OQFilterList& filters);
