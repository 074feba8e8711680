/*
 * Converts between QVariant trees and property lists in XML or binary form through libplist. read
 * checks the size, runs the format's guard, parses into libplist nodes, and Reader walks them into
 * QVariant values. write goes the other way with Writer and then serialises the root. Both walkers
 * stop at the first unsupported or out-of-range value, record a reason through setError and return
 * nothing, so no partial result is handed out. Helpers work around libplist gaps for large
 * unsigned integers and pre-2001 dates by passing single nodes through XML or binary form.
 */
#include "platform/OQPropertyList.h"

#include "platform/OQPropertyListGuard.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the reference date of property-list dates.
constexpr qint64 referenceDateMSecs = 978307200000;
constexpr QByteArrayView binaryMagic = "bplist00";

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Always returns false, so callers can write return setError(...) or chain it after ||.
bool setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// libplist keeps one unsigned 64-bit integer type and marks values above INT64_MAX by their width, which
// its API does not expose; the XML it writes tells a negative value from a large unsigned one.
bool isNegativeInteger(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    // Serialising a copy leaves the caller's node, which may sit inside a larger tree, untouched.
    PlistPtr copy(plist_copy(node));
    plist_to_xml(copy.get(), &xml, &length);
    const bool negative = xml && QByteArrayView(xml, length).contains("<integer>-");
    plist_to_xml_free(xml);
    return negative;
}

// The public API only makes signed-width integers; parsing gives the unsigned width for large values.
plist_t newLargeUnsigned(quint64 value)
{
    // For example, 18446744073709551615 is written as XML text and parsed back as an
    // unsigned-width node. On a parse failure node stays null.
    const QByteArray xml = "<plist><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

// plist_get_date_val drops the sign of the fraction of dates before 2001 (-0.5 s reads as +0.5 s), so the
// exact value is taken from the node's binary form: marker 0x33, then a big-endian double.
std::optional<qint64> dateMSecsSinceEpoch(plist_t node)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    const PlistPtr copy(plist_copy(node));
    plist_to_bin(copy.get(), &bytes, &length);
    const std::unique_ptr<char, void (*)(char*)> owner(bytes, plist_to_bin_free);
    // The header takes 8 bytes, so the date object starts at offset 8 and needs 1 marker byte plus
    // 8 value bytes: at least 17 bytes in all.
    constexpr uint32_t objectOffset = binaryMagic.size();
    if (!bytes || length < objectOffset + 9 || uchar(bytes[objectOffset]) != 0x33)
        return std::nullopt;
    const double seconds = qFromBigEndian<double>(bytes + objectOffset + 1);
    // Far beyond any real date, and well inside what qint64 milliseconds hold.
    constexpr double maxSeconds = 1e12;
    if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds)
        return std::nullopt;
    // A value of -0.5 seconds becomes llround(-500) = -500 ms, one half-second before the
    // reference date.
    return referenceDateMSecs + qint64(std::llround(seconds * 1000));
}

class Reader final {
public:
    Reader(int maxDepth, QString* error)
        : _maxDepth(maxDepth)
        , _error(error)
    {
    }

    // depth counts the containers enclosing node. The root is converted at 0, and each array or
    // dictionary passes depth + 1 to its items.
    std::optional<QVariant> convert(plist_t node, int depth = 0)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return QVariant(value != 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // libplist keeps -1 as 0xFFFFFFFFFFFFFFFF. The XML shows -1, so it is cast to qint64
            // and read as -1. A true 2^64 - 1 shows no minus sign and stays a quint64.
            if (value > uint64_t(std::numeric_limits<qint64>::max()) && !isNegativeInteger(node))
                return QVariant(quint64(value));
            return QVariant(qint64(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return QVariant(value);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The text is cut at the first NUL within the reported length. A null pointer gives an
            // empty string.
            return QVariant(text ? QString::fromUtf8(text, qsizetype(qstrnlen(text, size_t(length)))) : QString());
        }
        case PLIST_DATE: {
            const auto msecs = dateMSecsSinceEpoch(node);
            if (!msecs) {
                setError(_error, QStringLiteral("property list holds a date out of range"));
                return std::nullopt;
            }
            return QVariant(QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return QVariant(QByteArray(bytes, qsizetype(length)));
        }
        case PLIST_UID: {
            // Written back, the dictionary is an ordinary one holding an integer: read the number as one.
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            const QVariant number = value > uint64_t(std::numeric_limits<qint64>::max()) ? QVariant(quint64(value))
                                                                                         : QVariant(qint64(value));
            // The result is a one-key map, so writing it back gives a dictionary, not a UID.
            return QVariant(QVariantMap { { QStringLiteral("CF$UID"), number } });
        }
        case PLIST_ARRAY:
            return convertArray(node, depth + 1);
        case PLIST_DICT:
            return convertDictionary(node, depth + 1);
        case PLIST_KEY:
        case PLIST_NONE:
            break;
        }
        setError(_error, QStringLiteral("property list holds a value of unknown type"));
        return std::nullopt;
    }

private:
    // With a maxDepth of 2, an array in an array passes at depths 1 and 2, but a third nested
    // array at depth 3 fails.
    bool checkDepth(int depth)
    {
        return depth <= _maxDepth
            || setError(_error, QStringLiteral("property list nests deeper than %1 levels").arg(_maxDepth));
    }

    std::optional<QVariant> convertArray(plist_t node, int depth)
    {
        if (!checkDepth(depth))
            return std::nullopt;
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        // count comes from the parsed data, which the guard checked before parsing.
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = convert(plist_array_get_item(node, i), depth);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return QVariant(std::move(list));
    }

    std::optional<QVariant> convertDictionary(plist_t node, int depth)
    {
        if (!checkDepth(depth))
            return std::nullopt;
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // libplist allocates the iterator and each key with malloc, so both are released with
        // free, on error returns too.
        const std::unique_ptr<void, void (*)(void*)> iteratorOwner(iterator, free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            const std::unique_ptr<char, void (*)(void*)> keyOwner(key, free);
            // A null item marks the end of the dictionary.
            if (!item)
                break;
            auto value = convert(item, depth);
            if (!value)
                return std::nullopt;
            map.insert(QString::fromUtf8(key), std::move(*value));
        }
        return QVariant(std::move(map));
    }

    int _maxDepth;
    QString* _error;
};

class Writer final {
public:
    explicit Writer(QString* error)
        : _error(error)
    {
    }

    PlistPtr convert(const QVariant& value, int depth = 0)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
            return PlistPtr(plist_new_bool(value.toBool()));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
            // Negative values keep their two's complement bits in the signed width.
            return PlistPtr(plist_new_uint(uint64_t(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar: {
            const quint64 number = value.toULongLong();
            // Above INT64_MAX, a plain node would read back as negative, so the unsigned width is
            // forced through newLargeUnsigned.
            if (number > quint64(std::numeric_limits<qint64>::max()))
                return PlistPtr(newLargeUnsigned(number));
            return PlistPtr(plist_new_uint(number));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return PlistPtr(plist_new_real(value.toDouble()));
        case QMetaType::QString:
            return convertString(value.toString());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return PlistPtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case QMetaType::QDateTime:
            return convertDate(value.toDateTime());
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
            // A QStringList goes through toList, so each string becomes a QString item.
            return convertArray(value.toList(), depth + 1);
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            // toMap turns a QVariantHash into a QVariantMap, so its keys are written in sorted
            // order.
            return convertDictionary(value.toMap(), depth + 1);
        default:
            break;
        }
        setError(_error,
            value.isValid() ? QStringLiteral("%1 is not a property list type").arg(QString::fromUtf8(value.typeName()))
                            : QStringLiteral("property list holds an empty value"));
        return nullptr;
    }

private:
    // libplist stores strings NUL-terminated; a string with NUL in it would come back cut short.
    PlistPtr convertString(const QString& text)
    {
        if (text.contains(QChar::Null)) {
            setError(_error, QStringLiteral("property list string contains a NUL character"));
            return nullptr;
        }
        return PlistPtr(plist_new_string(text.toUtf8().constData()));
    }

    PlistPtr convertDate(const QDateTime& date)
    {
        if (!date.isValid()) {
            setError(_error, QStringLiteral("property list holds an invalid date"));
            return nullptr;
        }
        const qint64 msecs = date.toMSecsSinceEpoch() - referenceDateMSecs;
        // Seconds are rounded toward minus infinity so the remainder stays between 0 and 999 ms.
        // For 500 ms before the reference date, msecs = -500 gives seconds = -1 and a remainder of
        // 500 ms, or 500000 µs.
        const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
        // plist_new_date takes 32-bit seconds, which bounds the dates that can be stored.
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
            setError(
                _error, QStringLiteral("date %1 is out of the property list range").arg(date.toString(Qt::ISODate)));
            return nullptr;
        }
        return PlistPtr(plist_new_date(int32_t(seconds), int32_t((msecs - seconds * 1000) * 1000)));
    }

    bool checkDepth(int depth)
    {
        // Writing always uses the default depth limit, so whatever is written passes read's
        // default check.
        const int maxDepth = OQPropertyListLimits {}.maxDepth;
        return depth <= maxDepth
            || setError(_error, QStringLiteral("property list nests deeper than %1 levels").arg(maxDepth));
    }

    PlistPtr convertArray(const QVariantList& list, int depth)
    {
        if (!checkDepth(depth))
            return nullptr;
        PlistPtr array(plist_new_array());
        for (const QVariant& item : list) {
            PlistPtr node = convert(item, depth);
            if (!node)
                return nullptr;
            // Ownership of the item passes to the array once appended. On a later failure, the
            // array's owner frees everything appended so far.
            plist_array_append_item(array.get(), node.release());
        }
        return array;
    }

    PlistPtr convertDictionary(const QVariantMap& map, int depth)
    {
        if (!checkDepth(depth))
            return nullptr;
        PlistPtr dictionary(plist_new_dict());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().contains(QChar::Null)) {
                setError(_error, QStringLiteral("property list key contains a NUL character"));
                return nullptr;
            }
            PlistPtr node = convert(it.value(), depth);
            if (!node)
                return nullptr;
            // The dictionary takes ownership of the item node.
            plist_dict_set_item(dictionary.get(), it.key().toUtf8().constData(), node.release());
        }
        return dictionary;
    }

    QString* _error;
};

}

std::optional<QVariant> OQPropertyList::read(const QByteArray& data, QString* error, const OQPropertyListLimits& limits)
{
    // libplist takes the length as uint32_t, so larger data is refused even when the limit would
    // allow it.
    if (data.size() > limits.maxBytes || data.size() > qsizetype(std::numeric_limits<uint32_t>::max())) {
        setError(error, QStringLiteral("property list is larger than %1 bytes").arg(limits.maxBytes));
        return std::nullopt;
    }
    const bool binary = QByteArrayView(data).startsWith(binaryMagic);
    // The guard checks the raw bytes against the limits before libplist parses them. The binary
    // check applies only when the data starts with bplist00.
    if (binary ? !OQPropertyListGuard::checkBinary(data, limits, error)
               : !OQPropertyListGuard::checkXml(data, limits, error))
        return std::nullopt;
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    // The owner frees the tree on every return. Reader only reads from it.
    const PlistPtr owner(root);
    if (!root) {
        setError(error, QStringLiteral("data is not a valid property list"));
        return std::nullopt;
    }
    return Reader(limits.maxDepth, error).convert(root);
}

std::optional<QVariant> OQPropertyList::readFile(
    const QString& path, QString* error, const OQPropertyListLimits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // Read one byte past the limit rather than trusting size(), which special files report as 0.
    const QByteArray data = file.read(limits.maxBytes + 1);
    if (data.size() > limits.maxBytes) {
        setError(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maxBytes));
        return std::nullopt;
    }
    QString reason;
    // The reason is prefixed with the path, and error receives it only on failure.
    auto value = read(data, &reason, limits);
    if (!value)
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
    return value;
}

std::optional<QByteArray> OQPropertyList::write(const QVariant& value, Format format, QString* error)
{
    const PlistPtr root = Writer(error).convert(value);
    if (!root)
        return std::nullopt;
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) {
        setError(error, QStringLiteral("the property list could not be serialised"));
        return std::nullopt;
    }
    QByteArray result(bytes, qsizetype(length));
    // Each buffer is released with the free function that matches the call that produced it.
    format == Format::Xml ? plist_to_xml_free(bytes) : plist_to_bin_free(bytes);
    // Output larger than the default read limit is refused, so anything written can be read back
    // with default limits.
    if (result.size() > OQPropertyListLimits {}.maxBytes) {
        setError(
            error, QStringLiteral("property list would be larger than %1 bytes").arg(OQPropertyListLimits {}.maxBytes));
        return std::nullopt;
    }
    return result;
}

bool OQPropertyList::writeFile(const QVariant& value, const QString& path, Format format, QString* error)
{
    const auto data = write(value, format, error);
    if (!data)
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. If a step
    // fails, commit is skipped and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit())
        return setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

// Returns the value that a write followed by a read would yield. For example, an int becomes
// qint64, a float becomes double, a QStringList becomes a QVariantList and a UID-style map stays a
// map. The round trip goes through libplist nodes without serialising to bytes.
std::optional<QVariant> OQPropertyList::normalized(const QVariant& value, QString* error)
{
    const PlistPtr root = Writer(error).convert(value);
    if (!root)
        return std::nullopt;
    return Reader(OQPropertyListLimits {}.maxDepth, error).convert(root.get());
}
