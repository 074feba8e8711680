/*
 * Converts property-list trees to and from the forms Qt D-Bus carries. encode walks outgoing maps
 * and lists: scalars stay as they are, platform-sized and small types widen to 64-bit or double,
 * and dates become seconds. It returns an invalid QVariant for anything else so that the caller
 * drops it. decode unpacks what arrives (QDBusArgument streams, QDBusVariant wrappers, object
 * paths, signatures) into plain maps and lists. Both count one level per nesting step and give up
 * past maximumDepth, and both map paths share withValuesConverted so that maps of plain scalars
 * are returned without being rebuilt.
 */
#include "platform/OQDBusPropertyList.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>

namespace {

// Declared ahead because encodeMap and encodeList call back into it.
QVariant encode(const QVariant& value, int depth, QStringList* droppedKeys);

// Whether a value travels as it is: a map of such values is passed on whole rather than built anew,
// which is most of the cost of a large batch of records.
bool travelsAsItIs(const QVariant& value, int depth)
{
    // Past the depth limit nothing travels, not even a scalar, so encode gives an invalid value
    // and the key is dropped.
    if (depth > OQDBusPropertyList::maximumDepth)
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The map with each value that does not travel as it is handed to `convert`, which replaces or removes
// it: the map stays shared with `dictionary` until a value changes and is copied once then, which costs
// much less than building it anew, key by key, for each of a large batch of records.
template <typename Convert>
QVariantMap withValuesConverted(const QVariantMap& dictionary, int depth, const Convert& convert)
{
    // QVariantMap is implicitly shared: copying it here copies no element until the first insert
    // or remove detaches it.
    QVariantMap converted = dictionary;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // Values sit one level below their map, so they are tested at depth + 1. A plain value
        // past the limit therefore goes to convert, which drops it on the way out.
        if (!travelsAsItIs(it.value(), depth + 1))
            convert(converted, it.key(), it.value());
    }
    return converted;
}

QVariantMap encodeMap(const QVariantMap& dictionary, int depth, QStringList* droppedKeys)
{
    return withValuesConverted(
        dictionary, depth, [depth, droppedKeys](QVariantMap& map, const QString& key, const QVariant& value) {
            // An invalid result means the value cannot travel. The key is removed from the copy
            // and reported, and nested maps report their own keys through the same list.
            QVariant encoded = encode(value, depth + 1, droppedKeys);
            if (encoded.isValid()) {
                map.insert(key, std::move(encoded));
                return;
            }
            map.remove(key);
            if (droppedKeys)
                droppedKeys->append(key);
        });
}

QVariantList encodeList(const QVariantList& list, int depth, QStringList* droppedKeys)
{
    QVariantList encoded;
    encoded.reserve(list.size());
    for (const QVariant& element : list) {
        QVariant value = encode(element, depth + 1, droppedKeys);
        // List elements that cannot travel are left out without a report, since they have no key;
        // for example [1, invalid date, 2] becomes [1, 2].
        if (value.isValid())
            encoded.append(std::move(value));
    }
    return encoded;
}

QVariant encode(const QVariant& value, int depth, QStringList* droppedKeys)
{
    if (depth > OQDBusPropertyList::maximumDepth)
        return {};
    if (travelsAsItIs(value, depth))
        return value;
    switch (value.typeId()) {
    case QMetaType::SChar:
    case QMetaType::Long:
        // Long and signed char go out as qint64 (D-Bus x), so the wire type does not depend on the
        // platform's long; ULong likewise goes out as quint64 (t).
        return QVariant::fromValue(static_cast<qint64>(value.toLongLong()));
    case QMetaType::ULong:
        return QVariant::fromValue(static_cast<quint64>(value.toULongLong()));
    case QMetaType::Float:
        // Float widens to double, the only floating type D-Bus has.
        return QVariant(value.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // Milliseconds are divided by 1000.0 so fractions survive: 1500 ms after the epoch becomes
        // 1.5. An invalid date gives an invalid value and is dropped.
        return date.isValid() ? QVariant(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0) : QVariant();
    }
    case QMetaType::QVariantMap:
    // A hash is converted through toMap, so it goes out as an ordinary map.
    case QMetaType::QVariantHash:
        return encodeMap(value.toMap(), depth, droppedKeys);
    case QMetaType::QVariantList:
        return encodeList(value.toList(), depth, droppedKeys);
    default:
        // Any other type, including an invalid QVariant, cannot travel.
        return {};
    }
}

QVariant decode(const QVariant& value, int depth);

QVariant decodeArgument(const QDBusArgument& argument, int depth)
{
    // Each case reads exactly the element it handles, so the stream stays aligned for the caller's
    // loop.
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return decode(argument.asVariant(), depth + 1);
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // Keys are decoded like values and then made strings. An entry whose value is invalid
            // is skipped, but both halves are still read, so the stream advances.
            const QString key = decode(argument.asVariant(), depth + 1).toString();
            QVariant value = decode(argument.asVariant(), depth + 1);
            argument.endMapEntry();
            if (value.isValid())
                map.insert(key, std::move(value));
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        // A byte array arrives as an array of bytes and is read whole into a QByteArray rather
        // than as one variant per byte.
        if (argument.currentSignature() == QLatin1String("ay")) {
            QByteArray bytes;
            argument >> bytes;
            return bytes;
        }
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariant value = decode(argument.asVariant(), depth + 1);
            if (value.isValid())
                list.append(std::move(value));
        }
        argument.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
        // Structures become lists of their fields. Unlike array elements, invalid fields are kept,
        // so each field keeps its position.
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(decode(argument.asVariant(), depth + 1));
        argument.endStructure();
        return fields;
    }
    case QDBusArgument::MapEntryType:
    case QDBusArgument::UnknownType:
        break;
    }
    return {};
}

QVariant decode(const QVariant& value, int depth)
{
    if (depth > OQDBusPropertyList::maximumDepth)
        return {};
    const int type = value.typeId();
    // Qt D-Bus hands over containers it has no registered type for as a QDBusArgument inside the
    // variant; they are demarshalled here.
    if (type == qMetaTypeId<QDBusArgument>())
        return decodeArgument(value.value<QDBusArgument>(), depth);
    if (type == qMetaTypeId<QDBusVariant>())
        return decode(value.value<QDBusVariant>().variant(), depth + 1);
    if (type == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    if (type == QMetaType::QVariantMap) {
        // An already demarshalled map may still hold wrapped values, so only its non-scalar values
        // are decoded. Unlike on the way out, the results are stored even when they are invalid.
        return withValuesConverted(
            value.toMap(), depth, [depth](QVariantMap& map, const QString& key, const QVariant& value) {
                map.insert(key, decode(value, depth + 1));
            });
    }
    if (type == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant& element : value.toList())
            list.append(decode(element, depth + 1));
        return list;
    }
    // Every other value, scalars included, is returned as it came.
    return value;
}

} // namespace

QVariantMap OQDBusPropertyList::toDBus(const QVariantMap& dictionary, QStringList* droppedKeys)
{
    return encodeMap(dictionary, 0, droppedKeys);
}

QVariantList OQDBusPropertyList::toDBus(const QVariantList& list, QStringList* droppedKeys)
{
    return encodeList(list, 0, droppedKeys);
}

QVariant OQDBusPropertyList::toDBusValue(const QVariant& value)
{
    return encode(value, 0, nullptr);
}

QVariant OQDBusPropertyList::valueFromDBus(const QVariant& value)
{
    return decode(value, 0);
}

QVariantMap OQDBusPropertyList::fromDBus(const QVariant& value)
{
    // toMap of a value that is not a map gives an empty map.
    return decode(value, 0).toMap();
}
