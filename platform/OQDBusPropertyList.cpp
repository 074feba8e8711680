#include "platform/OQDBusPropertyList.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>

namespace {

std::optional<QVariant> outgoing(const QVariant& value, QString* error)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return value;
    case QMetaType::SChar:
    case QMetaType::Long:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
        return QVariant(value.toULongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime:
        if (value.toDateTime().isValid())
            return QVariant(double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0);
        break;
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            auto converted = outgoing(item, error);
            if (!converted)
                return std::nullopt;
            list.append(std::move(*converted));
        }
        return QVariant(std::move(list));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        auto map = OQDBusPropertyList::toDBus(value.toMap(), error);
        if (!map)
            return std::nullopt;
        return QVariant(std::move(*map));
    }
    default:
        break;
    }
    if (error)
        *error = QStringLiteral("%1 has no D-Bus form")
                     .arg(value.isValid() ? QString::fromUtf8(value.typeName()) : QStringLiteral("an empty value"));
    return std::nullopt;
}

QVariant incoming(const QVariant& value);

QVariant demarshal(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QVariant key = incoming(argument.asVariant());
            const QVariant item = incoming(argument.asVariant());
            argument.endMapEntry();
            map.insert(key.toString(), item);
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list.append(incoming(argument.asVariant()));
        argument.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(incoming(argument.asVariant()));
        argument.endStructure();
        return fields;
    }
    default:
        return incoming(argument.asVariant());
    }
}

QVariant incoming(const QVariant& value)
{
    const int type = value.userType();
    if (type == qMetaTypeId<QDBusArgument>())
        return demarshal(value.value<QDBusArgument>());
    if (type == qMetaTypeId<QDBusVariant>())
        return incoming(value.value<QDBusVariant>().variant());
    if (type == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    if (type == QMetaType::QVariantMap)
        return OQDBusPropertyList::fromDBus(value);
    if (type == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant& item : value.toList())
            list.append(incoming(item));
        return list;
    }
    return value;
}

}

std::optional<QVariantMap> OQDBusPropertyList::toDBus(const QVariantMap& dictionary, QString* error)
{
    QVariantMap result;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        auto value = outgoing(it.value(), error);
        if (!value)
            return std::nullopt;
        result.insert(it.key(), std::move(*value));
    }
    return result;
}

QVariantMap OQDBusPropertyList::fromDBus(const QVariant& value)
{
    if (value.userType() != QMetaType::QVariantMap)
        return incoming(value).toMap();
    QVariantMap result;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), incoming(it.value()));
    return result;
}
