#include "kit/core/OQRecordCodec.h"

#include "kit/core/OQLogger.h"

#include "platform/OQDBusPropertyList.h"

namespace {
void logDropped(const QStringList& droppedKeys)
{
    for (const QString& key : droppedKeys)
        OQLogWarning(QStringLiteral("Dropping the value of key %1: it cannot be sent over D-Bus").arg(key));
}
}

QVariantMap OQRecordCodec::toDBus(const QVariantMap& dictionary)
{
    QStringList dropped;
    QVariantMap encoded = OQDBusPropertyList::toDBus(dictionary, &dropped);
    logDropped(dropped);
    return encoded;
}

QVariantList OQRecordCodec::toDBus(const QVariantList& list)
{
    QStringList dropped;
    QVariantList encoded = OQDBusPropertyList::toDBus(list, &dropped);
    logDropped(dropped);
    return encoded;
}

QVariant OQRecordCodec::toDBusValue(const QVariant& value)
{
    return OQDBusPropertyList::toDBusValue(value);
}

QVariantMap OQRecordCodec::fromDBus(const QVariant& value)
{
    return OQDBusPropertyList::fromDBus(value);
}

QVariantList OQRecordCodec::listFromDBus(const QVariant& value)
{
    const QVariant decoded = OQDBusPropertyList::valueFromDBus(value);
    return decoded.typeId() == QMetaType::QStringList || decoded.typeId() == QMetaType::QVariantList ? decoded.toList()
                                                                                                     : QVariantList();
}

QVariant OQRecordCodec::valueFromDBus(const QVariant& value)
{
    return OQDBusPropertyList::valueFromDBus(value);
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
