/*
 * Finds quick pick bundles in the all-users and current-user folders, turns each into an inactive
 * filter, and keeps them in two known lists on disk so a quick pick stays offered after its bundle
 * is gone. installedQuickPicks drives it: mergedQuickPicks reads a known list, appends the newly
 * found filters from quickPickFiltersFromPath, and writes the list back when it grew. Sameness
 * between filters is decided by OQFilter::isEqual, and each filter's instance id is derived from
 * its name alone.
 */
#include "plans/OQQuickPicksProvider.h"

#include "kit/core/OQCrc64.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQQuickPickFilter.h"
#include "plans/OQQuickPickBundleReader.h"
#include "platform/OQException.h"
#include "platform/OQPropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QStandardPaths>

namespace {

const QString quickPickExtension = QStringLiteral("quickpick");

// The low 32 bits of the CRC-64 of the text's UTF-8 bytes, as eight lower-case hexadecimal digits.
QString crcWord(const QString& text)
{
    // Only the low half of the 64-bit CRC is kept; width 8, base 16 and fill 0 pad it, so 0x1A2B
    // becomes 00001a2b.
    const quint32 low = quint32(crc_64(QByteArrayView(text.toUtf8())) & 0xFFFFFFFFu);
    return QStringLiteral("%1").arg(low, 8, 16, QLatin1Char('0'));
}

bool contains(const OQFilterList& filters, const OQFilter& filter)
{
    return std::any_of(
        filters.cbegin(), filters.cend(), [&](const OQFilterPtr& known) { return known->isEqual(filter); });
}

// Whether the entry is a link that leads out of the folder it is listed in.
bool leadsOutOf(const QFileInfo& entry, const QString& folder)
{
    // Only links are checked; an entry that is not a link counts as inside.
    if (!entry.isSymLink())
        return false;
    const QString target = entry.canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // An empty canonical path, from a broken link or an unreadable folder, counts as leading out.
    // The added slash keeps /data/QuickPicks2 from passing as inside /data/QuickPicks, and a link
    // to the folder itself is refused too.
    return target.isEmpty() || root.isEmpty() || !target.startsWith(root + QLatin1Char('/'));
}

} // namespace

OQQuickPicksProvider* OQQuickPicksProvider::sharedInstance()
{
    // A function-local static is built once, on the first call, even with concurrent callers; the
    // object is never deleted.
    static OQQuickPicksProvider* const instance = new OQQuickPicksProvider(AllUsersFolder,
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ostrel/QuickPicks"),
        OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserImportedQuickPicksFolder()));
    return instance;
}

OQQuickPicksProvider::OQQuickPicksProvider(
    QString allUsersFolder, QString currentUserFolder, QString knownQuickPicksFolder)
    : _allUsersFolder(std::move(allUsersFolder))
    , _currentUserFolder(std::move(currentUserFolder))
    , _knownQuickPicksFolder(std::move(knownQuickPicksFolder))
{
}

QString OQQuickPicksProvider::instanceIdFromName(const QString& name)
{
    // crc64_init runs before any of the crc_64 calls below.
    crc64_init();
    // Each word is the CRC of the previous word's text, so one name always yields the same four
    // words. They are laid out as a, b split 4 and 4, c split 4 and 4, then d after c's tail,
    // giving 8-4-4-4-12 digits, upper-cased.
    const QString a = crcWord(name);
    const QString b = crcWord(a);
    const QString c = crcWord(b);
    const QString d = crcWord(c);
    return QStringLiteral("%1-%2-%3-%4-%5%6").arg(a, b.left(4), b.mid(4), c.left(4), c.mid(4), d).toUpper();
}

std::optional<QVariantMap> OQQuickPicksProvider::dictionaryFromQuickPickAtPath(const QString& bundlePath) const
{
    QString reason;
    std::optional<QVariantMap> info = OQQuickPickBundleReader::dictionaryFromQuickPickAtPath(bundlePath, &reason);
    if (!info)
        OQLogWarning(QStringLiteral("Cannot parse quick pick file at path %1: %2").arg(bundlePath, reason));
    return info;
}

OQFilterList OQQuickPicksProvider::quickPickFiltersFromPath(const QString& folder) const
{
    // System lists broken links too, so they reach the check below and are reported; QDir::Name
    // sorts the entries, so the cap keeps the first bundles by name.
    const QFileInfoList entries = QDir(folder).entryInfoList({ QStringLiteral("*.") + quickPickExtension },
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    if (entries.size() > MaxBundlesPerFolder) {
        OQLogWarning(QStringLiteral("%1 holds %2 quick picks; only the first %3 are read")
                         .arg(folder)
                         .arg(entries.size())
                         .arg(MaxBundlesPerFolder));
    }
    OQFilterList filters;
    for (const QFileInfo& entry : entries.mid(0, MaxBundlesPerFolder)) {
        // Without QDir::CaseSensitive the name filter also matches names such as Foo.QUICKPICK;
        // only the exact suffix is read.
        if (entry.suffix() != quickPickExtension)
            continue;
        if (leadsOutOf(entry, folder)) {
            OQLogWarning(QStringLiteral("Cannot parse quick pick file at path %1: it is a link out of %2")
                             .arg(entry.filePath(), folder));
            continue;
        }
        // A link inside the folder is read where it leads; the bundle itself follows no link.
        const std::optional<QVariantMap> info
            = dictionaryFromQuickPickAtPath(entry.isSymLink() ? entry.canonicalFilePath() : entry.filePath());
        if (!info)
            continue;
        // The id is set after the info because it is derived from the name that setQuickPickInfo
        // gives the filter.
        auto filter = std::make_shared<OQQuickPickFilter>();
        filter->setQuickPickInfo(*info);
        filter->setIsActive(false);
        filter->setInstanceId(instanceIdFromName(filter->name()));
        filters.append(filter);
    }
    return filters;
}

OQFilterList OQQuickPicksProvider::knownQuickPicks(const QString& fileName) const
{
    const QString path = QDir(_knownQuickPicksFolder).filePath(fileName);
    // A missing list, as on a first run, is not logged.
    if (!QFileInfo::exists(path))
        return {};
    OQPropertyListLimits limits;
    // A known list holds many filters, so it gets wider limits than a bundle file: 4 MiB and depth
    // 16.
    limits.maxBytes = 4 * 1024 * 1024;
    limits.maxDepth = 16;
    QString error;
    const std::optional<QVariant> list = OQPropertyList::readFile(path, &error, limits);
    if (!list || list->typeId() != QMetaType::QVariantList) {
        OQLogWarning(QStringLiteral("The known quick picks %1 cannot be read: %2")
                         .arg(path, list ? QStringLiteral("not a list") : error));
        return {};
    }
    OQFilterList known;
    int refused = 0;
    // A bad entry is skipped rather than failing the list: any OQException while building one
    // counts it, and one warning reports the count.
    for (const QVariant& entry : list->toList()) {
        try {
            if (entry.typeId() != QMetaType::QVariantMap)
                throw OQException(OQException::NSInvalidArgumentException, QStringLiteral("not a dictionary"));
            OQFilterPtr filter = OQFiltersFactory::instanceFromDictionary(entry.toMap());
            if (filter->classId() != OQQuickPickFilter::FilterClassId || filter->name().isEmpty())
                throw OQException(OQException::NSInvalidArgumentException, QStringLiteral("not a quick pick"));
            filter->setIsActive(false);
            known.append(filter);
        } catch (const OQException&) {
            ++refused;
        }
    }
    if (refused > 0)
        OQLogWarning(QStringLiteral("%1 entries of the known quick picks %2 cannot be used").arg(refused).arg(path));
    return known;
}

OQFilterList OQQuickPicksProvider::mergedQuickPicks(const QString& folder, const QString& knownFileName) const
{
    const OQFilterList known = knownQuickPicks(knownFileName);
    OQFilterList merged = known;
    for (const OQFilterPtr& found : quickPickFiltersFromPath(folder)) {
        // A found filter equal to a known one is dropped, so the known entry keeps its place and
        // its stored form.
        if (!contains(merged, *found))
            merged.append(found);
    }
    // Only growth triggers a write, so a known list is never shortened when bundles disappear; a
    // failed write is logged and the merged list is still returned.
    if (merged.size() > known.size()) {
        QString error;
        QDir().mkpath(_knownQuickPicksFolder);
        if (!OQPropertyList::writeFile(OQFiltersFactory::dictionariesFromFilters(merged),
                QDir(_knownQuickPicksFolder).filePath(knownFileName), OQPropertyList::Format::Xml, &error))
            OQLogWarning(QStringLiteral("The known quick picks cannot be written: %1").arg(error));
    }
    return merged;
}

OQFilterList OQQuickPicksProvider::installedQuickPicks(const OQFilterList& smartPicks) const
{
    OQFilterList result = mergedQuickPicks(_allUsersFolder, AllUsersQuickPicks);
    // Current-user quick picks equal to an all-users one are left out.
    for (const OQFilterPtr& mine : mergedQuickPicks(_currentUserFolder, CurrentUserQuickPicks)) {
        if (!contains(result, *mine))
            result.append(mine);
    }
    for (const OQFilterPtr& smartPick : smartPicks) {
        // For each SmartPick only the first equal quick pick is removed.
        const auto equal = std::find_if(
            result.begin(), result.end(), [&](const OQFilterPtr& quickPick) { return quickPick->isEqual(*smartPick); });
        if (equal != result.end())
            result.erase(equal);
    }
    return result;
}
