#pragma once

#include "kit/core/OQFilter.h"

#include <QCoreApplication>
#include <QString>

// Turns what the user typed into an exclusion row into an exclusion filter: files larger or smaller than a
// size, or files with one of a list of extensions. Each call makes a new filter with a new instance id.
// Text that does not make a rule makes no filter and says why.
class OQExclusionRule final {
    Q_DECLARE_TR_FUNCTIONS(OQExclusionRule)

public:
    struct Result {
        OQFilterPtr filter;
        QString problem;
    };

    OQExclusionRule() = delete;

    // The size, spaces trimmed, must be a whole decimal number of zero or more (digits with an optional
    // sign, fraction and exponent); the rule keeps the trimmed text and the unit's title. Named
    // "Size less than 10MB" or "Size greater than 10MB".
    static Result sizeRule(const QString& sizeText, bool sizeIsLess, const QString& unit);
    // The extensions, separated by commas, each trimmed of spaces and none empty; kept as typed, in order.
    // Named "*.jpg, *.png".
    static Result extensionRule(const QString& extensionsText);
};
