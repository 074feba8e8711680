/*
 * Converts record dictionaries to and from their D-Bus form through OQDBusPropertyList, logging
 * each key whose value could not be encoded. It also turns stored dates between QDateTime and
 * seconds since the epoch.
 */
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

QVariantMap OQRecordCodec::fromDBus(const QVariant& value)
{
    return OQDBusPropertyList::fromDBus(value);
}

std::optional<QVariantMap> OQRecordCodec::recordFromDBus(const QVariantMap& wire)
{
    QVariantMap record = fromDBus(QVariant::fromValue(wire));
    // An empty decoded map, whether from an empty record or from a value that is not a map,
    // becomes nullopt.
    if (record.isEmpty())
        return std::nullopt;
    return record;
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
        // Seconds become rounded milliseconds in UTC: 1.5 gives 1500 ms after the epoch.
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
