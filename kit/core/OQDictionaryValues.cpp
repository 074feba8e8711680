/*
 * Reads typed values out of a QVariantMap without trusting the stored type. numberKind sorts a
 * QVariant's type into signed, unsigned, floating or none. signedNumber and unsignedNumber turn
 * any numeric kind into a 64-bit value when it fits, and the narrower readers add their own range
 * checks on top. Strings, byte arrays, maps and lists are returned only when stored in exactly
 * that type, and an empty value is returned otherwise.
 */
#include "kit/core/OQDictionaryValues.h"

#include "kit/core/OQRecordCodec.h"

#include <QMetaType>
#include <cmath>
#include <limits>
#include <optional>

namespace OQDictionaryValues {

namespace {

    enum class NumberKind { Signed, Unsigned, Floating, None };

    NumberKind numberKind(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return NumberKind::Signed;
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return NumberKind::Unsigned;
        case QMetaType::Float:
        case QMetaType::Double:
            return NumberKind::Floating;
        // Bool and every non-numeric type fall to None, strings of digits included.
        default:
            return NumberKind::None;
        }
    }

    std::optional<qint64> signedNumber(const QVariant& value)
    {
        switch (numberKind(value)) {
        case NumberKind::Signed:
            return value.toLongLong();
        case NumberKind::Unsigned: {
            const quint64 number = value.toULongLong();
            // An unsigned value above the qint64 maximum has no signed form and is refused.
            if (number > static_cast<quint64>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return static_cast<qint64>(number);
        }
        case NumberKind::Floating: {
            // Fractions are cut toward zero, so 3.9 becomes 3 and -2.5 becomes -2. The bounds stay
            // inside the qint64 range, which keeps the cast defined. NaN fails both comparisons
            // and is refused.
            const double number = std::trunc(value.toDouble());
            if (!(number >= -9.2e18 && number <= 9.2e18))
                return std::nullopt;
            return static_cast<qint64>(number);
        }
        case NumberKind::None:
            break;
        }
        return std::nullopt;
    }

    std::optional<quint64> unsignedNumber(const QVariant& value)
    {
        switch (numberKind(value)) {
        case NumberKind::Unsigned:
            return value.toULongLong();
        case NumberKind::Signed: {
            const qint64 number = value.toLongLong();
            if (number < 0)
                return std::nullopt;
            return static_cast<quint64>(number);
        }
        case NumberKind::Floating: {
            const double number = std::trunc(value.toDouble());
            // 1.8e19 stays under 2^64. A value of -0.5 truncates to -0, which passes the check and
            // becomes 0.
            if (!(number >= 0 && number <= 1.8e19))
                return std::nullopt;
            return static_cast<quint64>(number);
        }
        case NumberKind::None:
            break;
        }
        return std::nullopt;
    }

} // namespace

bool boolValue(const QVariantMap& dictionary, const QString& key, bool defaultValue)
{
    const QVariant value = dictionary.value(key);
    // A bool is taken as is. Any number is true when not zero, so 0.0 is false and 2 is true.
    // Strings give the default.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (numberKind(value) != NumberKind::None)
        return value.toDouble() != 0;
    return defaultValue;
}

qint64 int64Value(const QVariantMap& dictionary, const QString& key, qint64 defaultValue)
{
    return signedNumber(dictionary.value(key)).value_or(defaultValue);
}

quint64 uint64Value(const QVariantMap& dictionary, const QString& key, quint64 defaultValue)
{
    return unsignedNumber(dictionary.value(key)).value_or(defaultValue);
}

int intValue(const QVariantMap& dictionary, const QString& key, int defaultValue)
{
    const std::optional<qint64> number = signedNumber(dictionary.value(key));
    // Values outside int's range give the default rather than a wrapped number.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(*number);
}

uint uintValue(const QVariantMap& dictionary, const QString& key, uint defaultValue)
{
    const std::optional<quint64> number = unsignedNumber(dictionary.value(key));
    // A negative or too-large value gives the default.
    if (!number || *number > std::numeric_limits<uint>::max())
        return defaultValue;
    return static_cast<uint>(*number);
}

double doubleValue(const QVariantMap& dictionary, const QString& key, double defaultValue)
{
    const QVariant value = dictionary.value(key);
    // Bools are not numbers here, so a bool stored under the key gives the default.
    if (numberKind(value) == NumberKind::None)
        return defaultValue;
    const double number = value.toDouble();
    // Infinities and NaN give the default.
    return std::isfinite(number) ? number : defaultValue;
}

QString stringValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    // These readers take no default: a missing or mistyped value gives an empty object.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QByteArray dataValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QDateTime dateValue(const QVariantMap& dictionary, const QString& key)
{
    return OQRecordCodec::dateFromValue(dictionary.value(key));
}

QVariantMap mapValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    // A QVariantHash or any other map type is not accepted.
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantList listValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    // A QStringList is accepted too and comes back as a list of string variants.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {};
}

QStringList stringListValue(const QVariantMap& dictionary, const QString& key)
{
    QStringList strings;
    for (const QVariant& element : listValue(dictionary, key)) {
        if (element.typeId() == QMetaType::QString)
            strings.append(element.toString());
    }
    return strings;
}

} // namespace OQDictionaryValues
