/*
 * Implements what every backup filter shares: its dictionary form, deep copies, parent and child
 * links, scope by directory, kit equality and atomic tally counters. Concrete classes supply
 * classId, matchesItem and copyWithoutChildren, plus their own keys and paths, which the base
 * calls from clone, dictionary and expandTildeInPath. The scope directory is worked out again
 * whenever the directory or the relative path changes.
 */
#include "kit/core/OQFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPathUtils.h"
#include "platform/OQException.h"

using namespace OQDictionaryValues;

namespace {

// What a filter is, without what the user toggles or reads: the basis of kit equality.
QVariantMap definitionOf(QVariantMap dictionary)
{
    // The flags and texts dropped here are what isEqual ignores; the instance id, the inclusion
    // flag and the class keys stay.
    for (const QString& key : { OQBackupFilter_IsActive, OQBackupFilter_IsEditable, OQBackupFilter_IsVisible,
             OQBackupFilter_Name, OQBackupFilter_LongDescription }) {
        dictionary.remove(key);
    }
    auto children = dictionary.find(OQBackupFilter_Children);
    if (children != dictionary.end()) {
        QVariantList definitions;
        // Children are stripped the same way, so two trees that differ only in a child's name are
        // still equal.
        for (const QVariant& child : children.value().toList())
            definitions.append(definitionOf(child.toMap()));
        children.value() = definitions;
    }
    return dictionary;
}

} // namespace

OQFilter::OQFilter(const QVariantMap& dictionary)
    : _instanceId(stringValue(dictionary, OQBackupFilter_InstanceId))
    , _name(stringValue(dictionary, OQBackupFilter_Name))
    , _longDescription(stringValue(dictionary, OQBackupFilter_LongDescription))
    , _isActive(boolValue(dictionary, OQBackupFilter_IsActive, true))
    , _isInclusion(boolValue(dictionary, OQBackupFilter_IsInclusion, true))
    , _isEditable(boolValue(dictionary, OQBackupFilter_IsEditable, true))
    , _isVisible(boolValue(dictionary, OQBackupFilter_IsVisible, true))
    , _directory(stringValue(dictionary, OQBackupFilter_Directory))
    , _relativePath(stringValue(dictionary, OQBackupFilter_RelativePath))
{
    // The scope must be derived here as well, because the fields above are set without going
    // through setDirectory or setRelativePath.
    updateScopeDirectory();
}

OQFilter::OQFilter(const OQFilter& other)
    : std::enable_shared_from_this<OQFilter>()
    , _instanceId(other._instanceId)
    , _name(other._name)
    , _longDescription(other._longDescription)
    , _isActive(other.isActive())
    , _isInclusion(other._isInclusion)
    , _isEditable(other._isEditable)
    , _isVisible(other._isVisible)
    , _directory(other._directory)
    , _relativePath(other._relativePath)
    , _scopeDirectory(other._scopeDirectory)
    , _fileTallyNoOfFiles(other.fileTallyNoOfFiles())
    , _fileTallyTotalSize(other.fileTallyTotalSize())
{
}

OQFilter::~OQFilter() = default;

OQFilterPtr OQFilter::clone() const
{
    // The copy comes back in a shared pointer, which addChild needs for weak_from_this before it
    // can adopt the cloned children.
    OQFilterPtr copy = copyWithoutChildren();
    for (const OQFilterPtr& child : _children)
        copy->addChild(child->clone());
    return copy;
}

QVariantMap OQFilter::dictionary() const
{
    QVariantMap dictionary {
        { OQBackupFilter_ClassId, classId() },
        { OQBackupFilter_InstanceId, _instanceId },
        { OQBackupFilter_Name, _name },
        { OQBackupFilter_IsActive, isActive() },
        { OQBackupFilter_IsInclusion, _isInclusion },
        { OQBackupFilter_IsEditable, _isEditable },
        { OQBackupFilter_IsVisible, _isVisible },
    };
    if (!_longDescription.isEmpty())
        dictionary.insert(OQBackupFilter_LongDescription, _longDescription);
    if (!_directory.isEmpty())
        dictionary.insert(OQBackupFilter_Directory, _directory);
    if (!_relativePath.isEmpty())
        dictionary.insert(OQBackupFilter_RelativePath, _relativePath);
    if (!_children.isEmpty()) {
        QVariantList children;
        for (const OQFilterPtr& child : _children)
            children.append(child->dictionary());
        dictionary.insert(OQBackupFilter_Children, children);
    }
    addDefinitionToDictionary(dictionary);
    return dictionary;
}

void OQFilter::addDefinitionToDictionary(QVariantMap&) const { }

void OQFilter::setChildren(const OQFilterList& children)
{
    // Old children are released from this parent first, so none keeps pointing at a filter that no
    // longer lists it.
    for (const OQFilterPtr& child : std::as_const(_children))
        child->_parent.reset();
    _children.clear();
    for (const OQFilterPtr& child : children)
        addChild(child);
}

void OQFilter::addChild(const OQFilterPtr& child)
{
    OQAssert(child);
    OQAssertWithText(!weak_from_this().expired(), "a parent filter is held by a shared pointer");
    // Walks from this filter up through its ancestors, since adding any of them as a child would
    // make a loop.
    for (const OQFilter* ancestor = this; ancestor; ancestor = ancestor->_parent.lock().get())
        OQAssertWithText(ancestor != child.get(), "a filter is not its own descendant");
    child->_parent = weak_from_this();
    _children.append(child);
}

void OQFilter::expandTildeInPath()
{
    setDirectory(OQKitStrings::expandTilde(_directory));
    expandOwnPaths();
    for (const OQFilterPtr& child : std::as_const(_children))
        child->expandTildeInPath();
}

void OQFilter::expandOwnPaths() { }

void OQFilter::setDirectory(const QString& directory)
{
    _directory = directory;
    updateScopeDirectory();
}

void OQFilter::setRelativePath(const QString& relativePath)
{
    _relativePath = relativePath;
    updateScopeDirectory();
}

void OQFilter::updateScopeDirectory()
{
    // A relative path without a directory is ignored, and an empty scope means the filter looks
    // everywhere. Example: the directory "/home/u" with the relative path "Docs" is cleaned from
    // "/home/u/Docs".
    if (_directory.isEmpty())
        _scopeDirectory.clear();
    else if (_relativePath.isEmpty())
        _scopeDirectory = OQPathUtils::cleanPath(_directory);
    else
        _scopeDirectory = OQPathUtils::cleanPath(_directory + QLatin1Char('/') + _relativePath);
}

bool OQFilter::itemIsInScope(const OQBackupFilterItem& item) const
{
    return _scopeDirectory.isEmpty() || OQPathUtils::cleanPathIsInsideFolder(item.path(), _scopeDirectory);
}

QStringList OQFilter::rootDirectories() const
{
    // A filter with its own scope walks just that folder; otherwise the roots of all its children
    // are merged through OQPathUtils::unionOfDirectories.
    if (!_scopeDirectory.isEmpty())
        return { _scopeDirectory };
    QStringList roots;
    for (const OQFilterPtr& child : _children)
        roots.append(child->rootDirectories());
    return OQPathUtils::unionOfDirectories(roots, false);
}

bool OQFilter::isEqual(const OQFilter& other) const
{
    if (this == &other)
        return true;
    // Both sides go through dictionary(), so any key a class adds takes part. The tally counts,
    // which dictionary() never writes, do not.
    return classId() == other.classId() && definitionOf(dictionary()) == definitionOf(other.dictionary());
}

bool OQFilter::fileTallyAcceptsItem(const OQBackupFilterItem& item) const
{
    // An inclusion answers with its rule alone, active or not. For an exclusion, only being active
    // and matching rejects the item: an active exclusion of "*.tmp" rejects a.tmp and accepts
    // a.txt.
    if (_isInclusion)
        return matchesItem(item);
    return !isActive() || !matchesItem(item);
}

void OQFilter::fileTallyReset()
{
    // Relaxed order is enough, because the counters are plain totals and no other data is
    // published through them.
    _fileTallyNoOfFiles.store(0, std::memory_order_relaxed);
    _fileTallyTotalSize.store(0, std::memory_order_relaxed);
}

void OQFilter::fileTallyIncrementNoOfFiles()
{
    _fileTallyNoOfFiles.fetch_add(1, std::memory_order_relaxed);
}

void OQFilter::fileTallyIncreaseTotalSize(quint64 bytes)
{
    _fileTallyTotalSize.fetch_add(bytes, std::memory_order_relaxed);
}

QString OQFilter::description() const
{
    return QStringLiteral("%1 (%2, %3)").arg(_name, classId(), _instanceId);
}

bool OQFiltersAreEqual(const OQFilterList& first, const OQFilterList& second)
{
    if (first.size() != second.size())
        return false;
    for (qsizetype index = 0; index < first.size(); ++index) {
        const OQFilterPtr& left = first.at(index);
        const OQFilterPtr& right = second.at(index);
        // The same pointer, including two nulls, counts as equal; a null against a filter does
        // not.
        if (left == right)
            continue;
        if (!left || !right || !left->isEqual(*right))
            return false;
    }
    return true;
}

OQFilterList OQFiltersCopy(const OQFilterList& filters)
{
    OQFilterList copies;
    copies.reserve(filters.size());
    for (const OQFilterPtr& filter : filters) {
        // Null entries are dropped, so the copy can be shorter than the list.
        if (filter)
            copies.append(filter->clone());
    }
    return copies;
}

OQFilterList OQFiltersCopyExpandingTilde(const OQFilterList& filters)
{
    OQFilterList copies = OQFiltersCopy(filters);
    // Expansion runs on the copies, so the given filters keep their tilde paths.
    for (const OQFilterPtr& filter : copies)
        filter->expandTildeInPath();
    return copies;
}
