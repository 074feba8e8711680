/*
 * Builds filters from dictionaries and back through one static table that pairs each filter class
 * id with a constructor. instanceFromDictionary looks up the dictionary's class id, lets that
 * class read its own fields, then builds the children recursively under a depth limit and attaches
 * them. instanceForFilterClassId uses the same table with an empty dictionary and stamps a new
 * GUID. The list conversions wrap these calls: reading skips and logs bad entries instead of
 * failing the whole list, and writing skips null filters.
 */
#include "kit/core/OQFiltersFactory.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQQualifierFilter.h"
#include "kit/core/OQQuickPickFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "platform/OQException.h"

#include <QMetaType>
#include <functional>
#include <utility>

namespace {

using Maker = std::function<OQFilterPtr(const QVariantMap&)>;

// One table row per filter class: the class's FilterClassId paired with a lambda that constructs
// it from a dictionary, so each class is named only once.
template <typename Filter> std::pair<QString, Maker> entry()
{
    return { Filter::FilterClassId,
        [](const QVariantMap& dictionary) { return std::make_shared<Filter>(dictionary); } };
}

const QList<std::pair<QString, Maker>>& makers()
{
    // A function-local static is built once, on first use. Its row order is the order
    // knownFilterClassIds returns, and lookup takes the first row that matches.
    static const QList<std::pair<QString, Maker>> list {
        entry<OQDirectoryFilter>(),
        entry<OQGroupFilter>(),
        entry<OQQualifierFilter>(),
        entry<OQQuickPickFilter>(),
        entry<OQFileCategoryFilter>(),
        entry<OQFileSizeFilter>(),
        entry<OQZerevUrevoFilter>(),
        entry<OQHiddenFilesFilter>(),
        entry<OQiPhotoAlbumFilter>(),
        entry<OQiPhotoAlbumGroupFilter>(),
        entry<OQiPhotoLibraryFilter>(),
    };
    return list;
}

const Maker* makerForClassId(const QString& classId)
{
    // A linear scan with case-sensitive QString equality. The returned pointer points into the
    // static list, so it stays valid for the life of the program.
    for (const auto& [id, maker] : makers()) {
        if (id == classId)
            return &maker;
    }
    return nullptr;
}

// Filter trees in lists are a few levels deep; a deeper one is bad input, not a reason to recurse
// until the stack runs out.
constexpr int maximumDepth = 32;

OQFilterPtr filterFromDictionary(const QVariantMap& dictionary, int depth)
{
    // The root is at depth 0, so the deepest accepted node is at depth 32 (33 levels in all); a
    // node at depth 33 throws.
    if (depth > maximumDepth)
        throw OQException(OQException::NSInvalidArgumentException, QStringLiteral("Filter nested too deeply"));
    const QString classId = OQDictionaryValues::stringValue(dictionary, OQBackupFilter_ClassId);
    const Maker* maker = makerForClassId(classId);
    if (!maker)
        throw OQException(
            OQException::NSInvalidArgumentException, QStringLiteral("Unknown filter class id \"%1\"").arg(classId));
    // The class constructor reads only its own fields; the children are built below and set here,
    // not by it.
    OQFilterPtr filter = (*maker)(dictionary);
    OQFilterList children;
    // Each child goes through the same lookup at depth + 1. An exception anywhere below unwinds
    // the whole call, so no partial tree is ever returned.
    for (const QVariant& child : OQDictionaryValues::listValue(dictionary, OQBackupFilter_Children)) {
        if (child.typeId() != QMetaType::QVariantMap)
            throw OQException(OQException::NSInvalidArgumentException,
                QStringLiteral("A child of filter \"%1\" is not a dictionary").arg(filter->name()));
        children.append(filterFromDictionary(child.toMap(), depth + 1));
    }
    // Called once, after every child was built, so the filter's children are replaced only by a
    // complete list.
    filter->setChildren(children);
    return filter;
}

} // namespace

OQFilterPtr OQFiltersFactory::instanceFromDictionary(const QVariantMap& dictionary)
{
    return filterFromDictionary(dictionary, 0);
}

OQFilterPtr OQFiltersFactory::instanceForFilterClassId(const QString& classId)
{
    const Maker* maker = makerForClassId(classId);
    if (!maker)
        return nullptr;
    // An empty dictionary gives the class its defaults. The GUID is set after construction, so it
    // replaces any instance id the constructor chose.
    OQFilterPtr filter = (*maker)(QVariantMap());
    filter->setInstanceId(OQKitStrings::generateGUID());
    return filter;
}

QStringList OQFiltersFactory::knownFilterClassIds()
{
    QStringList ids;
    for (const auto& [id, maker] : makers())
        ids.append(id);
    return ids;
}

OQFilterList OQFiltersFactory::filtersFromDictionaries(const QVariantList& dictionaries)
{
    OQFilterList filters;
    for (const QVariant& dictionary : dictionaries) {
        // Entries that are not dictionaries never reach the factory. Only OQException is caught
        // below, so any other exception type propagates out of this loop.
        if (dictionary.typeId() != QMetaType::QVariantMap) {
            OQLogError(QStringLiteral("Skipping a filter that is not a dictionary"));
            continue;
        }
        try {
            filters.append(instanceFromDictionary(dictionary.toMap()));
        } catch (const OQException& exception) {
            OQLogError(exception.logText(QStringLiteral("Skipping a filter that cannot be read.")));
        }
    }
    return filters;
}

QVariantList OQFiltersFactory::dictionariesFromFilters(const OQFilterList& filters)
{
    QVariantList dictionaries;
    // The reservation is an upper bound: null filters are skipped, so the result can be shorter
    // than the input.
    dictionaries.reserve(filters.size());
    for (const OQFilterPtr& filter : filters) {
        if (filter)
            dictionaries.append(filter->dictionary());
    }
    return dictionaries;
}
