/*
 * Turns "major.minor.third" text into three ints and compares two versions through the defaulted
 * ordering of OQVersionValue.
 */
#include "maintenance/OQVersionValue.h"

#include "platform/OQException.h"

#include <QStringList>
#include <limits>

namespace {

// The leading integer of a part, as strtol reads it, clamped to the range of an int.
int leadingInteger(const QString& part)
{
    qsizetype at = 0;
    while (at < part.size() && part[at].isSpace())
        ++at;
    bool negative = false;
    if (at < part.size() && (part[at] == QLatin1Char('-') || part[at] == QLatin1Char('+')))
        negative = part[at++] == QLatin1Char('-');
    qint64 value = 0;
    for (; at < part.size() && part[at] >= QLatin1Char('0') && part[at] <= QLatin1Char('9'); ++at)
        value = std::min<qint64>(value * 10 + (part[at].unicode() - '0'), qint64(std::numeric_limits<int>::max()) + 1);
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::optional<OQVersionValue> OQVersionValue::fromString(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    return OQVersionValue { leadingInteger(parts[0]), leadingInteger(parts[1]), leadingInteger(parts[2]) };
}

int compareVersions(const OQVersionValue* first, const OQVersionValue* second)
{
    OQAssertWithText(first != nullptr && second != nullptr, "first != NULL && second != NULL");
    // The defaulted comparison orders by majorNumber, then minorNumber, then thirdNumber, in
    // declaration order.
    const auto order = *first <=> *second;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
