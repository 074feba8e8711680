#include "kit/core/OQRecordCodec.h"

#include "kit/core/OQLogger.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QMetaType>

namespace {

// Records nest a few levels (plan → filters → children); anything deeper is bad input.
constexpr int maximumDepth = 64;

QVariant encode(const QVariant& value, int depth);
QVariant decode(const QVariant& value, int depth);

QVariantMap encodeMap(const QVariantMap& dictionary, int depth)
{
    QVariantMap encoded;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        QVariant value = encode(it.value(), depth + 1);
        if (value.isValid())
            encoded.insert(it.key(), value);
        else
            OQLogWarning(QStringLiteral("Dropping the value of key %1: it cannot be sent over D-Bus").arg(it.key()));
    }
    return encoded;
}

QVariantList encodeList(const QVariantList& list, int depth)
{
    QVariantList encoded;
    encoded.reserve(list.size());
    for (const QVariant& element : list) {
        QVariant value = encode(element, depth + 1);
        if (value.isValid())
            encoded.append(value);
    }
    return encoded;
}

QVariant encode(const QVariant& value, int depth)
{
    if (depth > maximumDepth)
        return {};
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
        return value;
    case QMetaType::Long:
        return QVariant::fromValue(static_cast<qint64>(value.toLongLong()));
    case QMetaType::ULong:
        return QVariant::fromValue(static_cast<quint64>(value.toULongLong()));
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? QVariant(OQRecordCodec::dateToSeconds(date)) : QVariant();
    }
    case QMetaType::QVariantMap:
        return encodeMap(value.toMap(), depth);
    case QMetaType::QVariantList:
        return encodeList(value.toList(), depth);
    default:
        return {};
    }
}

QVariant decodeArgument(const QDBusArgument& argument, int depth)
{
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return decode(argument.asVariant(), depth + 1);
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QString key = argument.asVariant().toString();
            QVariant value = decode(argument.asVariant(), depth + 1);
            argument.endMapEntry();
            if (value.isValid())
                map.insert(key, value);
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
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
                list.append(value);
        }
        argument.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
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
    if (depth > maximumDepth)
        return {};
    const int type = value.typeId();
    if (type == qMetaTypeId<QDBusArgument>())
        return decodeArgument(value.value<QDBusArgument>(), depth);
    if (type == qMetaTypeId<QDBusVariant>())
        return decode(value.value<QDBusVariant>().variant(), depth + 1);
    if (type == QMetaType::QVariantMap) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), decode(it.value(), depth + 1));
        return map;
    }
    if (type == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant& element : value.toList())
            list.append(decode(element, depth + 1));
        return list;
    }
    return value;
}

} // namespace

QVariantMap OQRecordCodec::toDBus(const QVariantMap& dictionary)
{
    return encodeMap(dictionary, 0);
}

QVariantList OQRecordCodec::toDBus(const QVariantList& list)
{
    return encodeList(list, 0);
}

QVariant OQRecordCodec::toDBusValue(const QVariant& value)
{
    return encode(value, 0);
}

QVariantMap OQRecordCodec::fromDBus(const QVariant& value)
{
    return decode(value, 0).toMap();
}

QVariantList OQRecordCodec::listFromDBus(const QVariant& value)
{
    const QVariant decoded = decode(value, 0);
    return decoded.typeId() == QMetaType::QStringList || decoded.typeId() == QMetaType::QVariantList ? decoded.toList()
                                                                                                     : QVariantList();
}

QVariant OQRecordCodec::valueFromDBus(const QVariant& value)
{
    return decode(value, 0);
}

QDateTime OQRecordCodec::dateFromValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double seconds = value.toDouble();
        // Beyond a few hundred thousand years is not a date any record carries.
        if (!(seconds > -1e13 && seconds < 1e13))
            return {};
        return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
    }
    default:
        return {};
    }
}

double OQRecordCodec::dateToSeconds(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

QVariantMap OQRecordCodec::withDates(const QVariantMap& dictionary, const QStringList& dateKeys)
{
    QVariantMap result = dictionary;
    for (const QString& key : dateKeys) {
        auto it = result.find(key);
        if (it == result.end())
            continue;
        const QDateTime date = dateFromValue(it.value());
        if (date.isValid())
            it.value() = date;
        else
            result.erase(it);
    }
    return result;
}
