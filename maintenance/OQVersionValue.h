#pragma once

#include <QString>
#include <compare>
#include <optional>

// A version of three numbers, "major.minor.third", compared number by number as signed integers.
struct OQVersionValue final {
    int majorNumber = 0;
    int minorNumber = 0;
    int thirdNumber = 0;

    // Only a text of exactly three parts separated by dots converts; each part gives its leading integer
    // (white space and a sign allowed before it, 0 when there are no digits).
    static std::optional<OQVersionValue> fromString(const QString& version);

    friend constexpr auto operator<=>(const OQVersionValue&, const OQVersionValue&) = default;
};

// -1 when the first is smaller, 1 when larger, 0 when equal. Both must be there.
int compareVersions(const OQVersionValue* first, const OQVersionValue* second);
