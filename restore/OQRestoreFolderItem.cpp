/*
 * Models one file or folder row of the restore tree. Rarely needed state lives in an Extras block
 * that is made only on demand, so most rows hold just the base fields, a version number and a date
 * in milliseconds. That state covers the origin, a non-numeric version id and the lists filtered
 * for deleted items. The origin (plan id and filter) is stored only by the root constructor, and
 * descendants find it by walking up their parents. When deleted items are hidden, children and
 * files come from filtered lists that are kept in step with the full lists through adds, clears
 * and sorts.
 */
#include "restore/OQRestoreFolderItem.h"

#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitStrings.h"
#include "restore/OQFileIconProvider.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <algorithm>

namespace {

// Marks a row with no date. Because it is the smallest qint64, undated rows sort before every
// dated row in an ascending date sort.
constexpr qint64 noDate = std::numeric_limits<qint64>::min();

const OQRestoreFolderItem& restoreItem(const OQTreeFolderItem& item)
{
    // Valid only when item really is an OQRestoreFolderItem; the comparison methods below rely on
    // both rows being of this type.
    return static_cast<const OQRestoreFolderItem&>(item);
}

// Digits only, without a leading zero, and small enough for a qint64: what QString::number gives back.
bool isPlainNumber(const QString& text)
{
    // A qint64 holds up to about 9.2e18, so any 18-digit value fits. The digit and leading-zero
    // rules guarantee a round trip: "42" is stored as 42 and read back as "42", while "042" or
    // "4a" stays a string.
    constexpr qsizetype digitsThatAlwaysFit = 18;
    if (text.isEmpty() || text.size() > digitsThatAlwaysFit || (text.size() > 1 && text.front() == u'0'))
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isShownWhenDeletedHidden(const OQTreeFolderItemPtr& item)
{
    // Anything that is not a restore folder item is also left out of the filtered list.
    const auto* restore = dynamic_cast<const OQRestoreFolderItem*>(item.get());
    return restore && !restore->isDeleted();
}

template <typename Less> void sortItems(OQTreeFolderItemList& items, Less less)
{
    // A stable sort keeps equal items in their current order, so rows of equal size stay in their
    // earlier name order.
    std::stable_sort(items.begin(), items.end(),
        [&less](const OQTreeFolderItemPtr& a, const OQTreeFolderItemPtr& b) { return less(*a, *b); });
}

} // namespace

OQRestoreFolderItem::OQRestoreFolderItem(const QString& path, OQTreeFolderItem* parent, const QString& backupPlanId,
    bool isRootItem, const OQFilterPtr& backupFilter)
    : OQTreeFolderItem(path, parent)
    , _isRootItem(isRootItem)
{
    // Only this constructor records an origin. Items made with the two-argument constructor have
    // no Extras and inherit their origin from an ancestor.
    extras().origin = std::make_shared<const Origin>(Origin { backupPlanId, backupFilter });
}

OQRestoreFolderItem::OQRestoreFolderItem(const QString& path, OQRestoreFolderItem* parent)
    : OQTreeFolderItem(path, parent)
{
}

OQRestoreFolderItem::~OQRestoreFolderItem() = default;

std::shared_ptr<OQRestoreFolderItem> OQRestoreFolderItem::rootItemForBackupPlanWithId(
    const QString& backupPlanId, const OQFilterPtr& backupFilter)
{
    // Marked as a root item, so its full path is its relative path, "/".
    return std::make_shared<OQRestoreFolderItem>(QStringLiteral("/"), nullptr, backupPlanId, true, backupFilter);
}

OQFilterPtr OQRestoreFolderItem::directoryFilterWithDirectory(const QString& path)
{
    // Each call makes a distinct inclusion filter with a fresh GUID and uses the path as both its
    // directory and its name.
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setInstanceId(OQKitStrings::generateGUID());
    filter->setDirectory(path);
    filter->setName(path);
    filter->setIsInclusion(true);
    return filter;
}

const OQRestoreFolderItem::Origin& OQRestoreFolderItem::origin() const
{
    // The nearest restore ancestor, this item included, that holds an origin wins; ancestors of
    // other types are skipped.
    for (const OQTreeFolderItem* node = this; node; node = node->parent()) {
        const auto* item = dynamic_cast<const OQRestoreFolderItem*>(node);
        if (item && item->_extras && item->_extras->origin)
            return *item->_extras->origin;
    }
    // When no origin is found, a shared empty Origin keeps the returned references valid: an empty
    // plan id and a null filter.
    static const Origin none;
    return none;
}

const QString& OQRestoreFolderItem::backupPlanId() const
{
    return origin().backupPlanId;
}

const OQFilterPtr& OQRestoreFolderItem::backupFilter() const
{
    return origin().backupFilter;
}

QString OQRestoreFolderItem::versionId() const
{
    // Numeric ids live in _versionNumber; setVersionId("7") stores 7, and this returns "7".
    if (_versionNumber != noVersionNumber)
        return QString::number(_versionNumber);
    return _extras ? _extras->versionId : QString();
}

void OQRestoreFolderItem::setVersionId(const QString& versionId)
{
    // A non-numeric id is kept as text in Extras. Extras is created only when there is text to
    // keep, or when it already exists and an earlier text id must be cleared, as when "7" follows
    // "abc".
    _versionNumber = isPlainNumber(versionId) ? versionId.toLongLong() : noVersionNumber;
    const QString kept = _versionNumber == noVersionNumber ? versionId : QString();
    if (_extras || !kept.isEmpty())
        extras().versionId = kept;
}

QString OQRestoreFolderItem::versionName() const
{
    // A negative count means the row is not a version choice. A value of 2 gives "2 versions ago".
    if (_versionsAgo < 0)
        return QString();
    if (_versionsAgo == 0)
        return tr("latest backup");
    return (_versionsAgo == 1 ? tr("%1 version ago") : tr("%1 versions ago")).arg(_versionsAgo);
}

QDateTime OQRestoreFolderItem::lastModifiedDate() const
{
    return _lastModifiedMsecs == noDate ? QDateTime() : QDateTime::fromMSecsSinceEpoch(_lastModifiedMsecs, Qt::UTC);
}

void OQRestoreFolderItem::setLastModifiedDate(const QDateTime& date)
{
    _lastModifiedMsecs = date.isValid() ? date.toMSecsSinceEpoch() : noDate;
}

// Root items report their relative path (for example "/" or a filter's root directory) instead of
// the path the base class builds.
QString OQRestoreFolderItem::fullPath() const
{
    return _isRootItem ? relativePath() : OQTreeFolderItem::fullPath();
}

OQRestoreFolderItem::Extras& OQRestoreFolderItem::extras() const
{
    if (!_extras)
        _extras = std::make_unique<Extras>();
    return *_extras;
}

const OQTreeFolderItemList& OQRestoreFolderItem::notDeletedChildren() const
{
    Extras& lists = extras();
    // Children are only ever added or reordered here; a changed count means the list is stale.
    if (lists.childrenCounted != _children.size()) {
        lists.notDeletedChildren.clear();
        std::copy_if(_children.cbegin(), _children.cend(), std::back_inserter(lists.notDeletedChildren),
            isShownWhenDeletedHidden);
        lists.childrenCounted = _children.size();
    }
    return lists.notDeletedChildren;
}

OQTreeFolderItemList OQRestoreFolderItem::children() const
{
    // A row with no children answers from the full list without creating Extras.
    if (showDeletedFiles() || _children.isEmpty())
        return _children;
    return notDeletedChildren();
}

qsizetype OQRestoreFolderItem::numberOfChildren() const
{
    if (showDeletedFiles() || _children.isEmpty())
        return _children.size();
    return notDeletedChildren().size();
}

OQTreeFolderItemPtr OQRestoreFolderItem::childAtIndex(qsizetype index) const
{
    if (showDeletedFiles() || _children.isEmpty())
        return OQTreeFolderItem::childAtIndex(index);
    const OQTreeFolderItemList& shown = notDeletedChildren();
    // An index outside the filtered list gives null.
    return index >= 0 && index < shown.size() ? shown.at(index) : nullptr;
}

OQTreeFolderItemList OQRestoreFolderItem::filesInFolder() const
{
    // Until a deleted file has been added, the full list is also the shown list, so no filtered
    // copy exists.
    if (showDeletedFiles() || !_extras || !_extras->hasDeletedFiles)
        return _filesInFolder;
    return _extras->notDeletedFilesInFolder;
}

void OQRestoreFolderItem::addFileInFolder(const OQTreeFolderItemPtr& file)
{
    // Adding A, then deleted B, then C: A needs nothing; B copies [A] into the filtered list and
    // sets the flag; C is appended, giving [A, C]. The copy is taken before the base add, so B is
    // never in it.
    if (file->isDeleted() && !(_extras && _extras->hasDeletedFiles)) {
        // Until the first deleted file, every file is shown.
        extras().notDeletedFilesInFolder = _filesInFolder;
        _extras->hasDeletedFiles = true;
    } else if (!file->isDeleted() && _extras && _extras->hasDeletedFiles) {
        _extras->notDeletedFilesInFolder.append(file);
    }
    OQTreeFolderItem::addFileInFolder(file);
}

void OQRestoreFolderItem::removeAllContents()
{
    // Clears both full lists, then the filtered ones. The count of -1 forces notDeletedChildren to
    // rebuild, and the row is marked not loaded.
    setChildren({});
    setFilesInFolder({});
    if (_extras) {
        _extras->notDeletedFilesInFolder.clear();
        _extras->notDeletedChildren.clear();
        _extras->childrenCounted = -1;
        _extras->hasDeletedFiles = false;
    }
    _isLoaded = false;
}

QString OQRestoreFolderItem::sizeDescription() const
{
    return OQConversionUtilities::dataSizeToString(double(_sizeInBytes));
}

QString OQRestoreFolderItem::lastModifiedDateDescription(const QDateTime& now) const
{
    const QDateTime date = lastModifiedDate();
    if (!date.isValid())
        return QStringLiteral("--");
    // To the minute, in local time.
    QDateTime shown = date.toLocalTime();
    shown.setTime(QTime(shown.time().hour(), shown.time().minute()));
    const QDateTime localNow = now.toLocalTime();
    QString day;
    // A date later than now, even on the same day, falls through to the full date. At 10:00, a
    // file from 09:30 today gives "today at …", and one from 23:50 the day before gives "yesterday
    // at …".
    if (shown <= localNow && shown.date() == localNow.date())
        day = tr("today");
    else if (shown <= localNow && shown.date() == localNow.date().addDays(-1))
        day = tr("yesterday");
    else
        day = QLocale().toString(shown.date(), QStringLiteral("MMMM d, yyyy"));
    return day + tr(" at ") + OQConversionUtilities::timeDescriptionFromTime(shown);
}

std::weak_ordering OQRestoreFolderItem::compareSizeInBytes(const OQTreeFolderItem& other) const
{
    return _sizeInBytes <=> restoreItem(other)._sizeInBytes;
}

std::weak_ordering OQRestoreFolderItem::compareLastModifiedDate(const OQTreeFolderItem& other) const
{
    return _lastModifiedMsecs <=> restoreItem(other)._lastModifiedMsecs;
}

// Writing 0 <=> x reverses the order: when this row is smaller, the result is greater, so larger
// sizes sort first.
std::weak_ordering OQRestoreFolderItem::compareSizeInBytesDescending(const OQTreeFolderItem& other) const
{
    return 0 <=> compareSizeInBytes(other);
}

std::weak_ordering OQRestoreFolderItem::compareLastModifiedDateDescending(const OQTreeFolderItem& other) const
{
    return 0 <=> compareLastModifiedDate(other);
}

void OQRestoreFolderItem::sortFilesInFolderByRelativePath()
{
    // Sorts only this folder's files; passing null for folders leaves sub-folders in place.
    sortRecursive(&OQTreeFolderItem::compareRelativePaths, nullptr, false);
}

void OQRestoreFolderItem::sortFilesInFolderBySizeInBytes()
{
    sortRecursive(&OQTreeFolderItem::compareSizeInBytes, nullptr, false);
}

void OQRestoreFolderItem::sortFilesInFolderByLastModifiedDate()
{
    sortRecursive(&OQTreeFolderItem::compareLastModifiedDate, nullptr, false);
}

void OQRestoreFolderItem::sortFilesInFolderByRelativePathRecursive(bool recursive, bool descending)
{
    const Comparison byName
        = descending ? &OQTreeFolderItem::compareRelativePathsDescending : &OQTreeFolderItem::compareRelativePaths;
    // Only the name sort reorders sub-folders as well.
    sortRecursive(byName, byName, recursive);
}

void OQRestoreFolderItem::sortFilesInFolderBySizeInBytesRecursive(bool recursive, bool descending)
{
    sortRecursive(descending ? static_cast<Comparison>(&OQRestoreFolderItem::compareSizeInBytesDescending)
                             : &OQTreeFolderItem::compareSizeInBytes,
        nullptr, recursive);
}

void OQRestoreFolderItem::sortFilesInFolderByLastModifiedDateRecursive(bool recursive, bool descending)
{
    sortRecursive(descending ? static_cast<Comparison>(&OQRestoreFolderItem::compareLastModifiedDateDescending)
                             : &OQTreeFolderItem::compareLastModifiedDate,
        nullptr, recursive);
}

// Files, shown or not, are sorted with `files`; sub-folders with `folders` when given (sizes and dates
// leave folders in their order).
void OQRestoreFolderItem::sortRecursive(Comparison files, Comparison folders, bool recursive)
{
    // Turns a member three-way comparison into the strict less-than that std::stable_sort needs.
    const auto less = [](Comparison comparison) {
        return [comparison](const OQTreeFolderItem& a, const OQTreeFolderItem& b) { return (a.*comparison)(b) < 0; };
    };
    sortItems(_filesInFolder, less(files));
    // The filtered file list is sorted the same way, so hidden-deleted views show the same order.
    if (_extras && _extras->hasDeletedFiles)
        sortItems(_extras->notDeletedFilesInFolder, less(files));
    if (folders) {
        sortItems(_children, less(folders));
        // Reordering keeps the child count the same, so notDeletedChildren would not notice it on
        // its own. Setting -1 forces a rebuild in the new order.
        if (_extras)
            _extras->childrenCounted = -1;
    }
    if (!recursive)
        return;
    // Recursion reaches only children that are restore folder items.
    for (const OQTreeFolderItemPtr& child : _children)
        if (auto* folder = dynamic_cast<OQRestoreFolderItem*>(child.get()))
            folder->sortRecursive(files, folders, true);
}

QImage OQRestoreFolderItem::imageForItem() const
{
    OQFileIconProvider* icons = OQFileIconProvider::sharedInstance();
    if (!_isFile)
        return icons->image16ForFolder();
    const QString name = lastPathComponent(relativePath());
    const qsizetype dot = name.lastIndexOf(u'.');
    // The text after the last dot, lowercased, picks the icon: "a.TAR.GZ" gives "gz". A name
    // starting with its only dot, such as ".profile", has no type.
    return icons->image16ForFileType(dot > 0 ? name.mid(dot + 1).toLower() : QString());
}

QImage OQRestoreFolderItem::image32ForItem() const
{
    // Looks the path up on the local disk. An existing item gets its own icon; otherwise a generic
    // file or folder icon is used.
    const QFileInfo info(fullPath());
    QIcon icon = info.exists() ? QFileIconProvider().icon(info) : QIcon();
    if (icon.isNull())
        icon = QFileIconProvider().icon(_isFile ? QFileIconProvider::File : QFileIconProvider::Folder);
    return icon.pixmap(32, 32).toImage().scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
