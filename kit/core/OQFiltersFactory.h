#pragma once

#include "kit/core/OQFilter.h"

#include <QStringList>
#include <QVariantList>

// Makes filters from their dictionaries (ZerevUrevo lists, the exclusions resource, plan files,
// the service's records) and fresh filters of a class.
class OQFiltersFactory final {
public:
    // Throws OQException for an unknown class id or a dictionary its class refuses (a predicate
    // that does not parse, a size that is not a number), children included.
    static OQFilterPtr instanceFromDictionary(const QVariantMap& dictionary);
    // A new filter of the class with a new instance id, or nullptr for an unknown class id.
    static OQFilterPtr instanceForFilterClassId(const QString& classId);
    static QStringList knownFilterClassIds();

    // The filters of a list of dictionaries; entries that are not dictionaries or that the factory
    // refuses are left out and logged.
    static OQFilterList filtersFromDictionaries(const QVariantList& dictionaries);
    static QVariantList dictionariesFromFilters(const OQFilterList& filters);
};
