#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// Turns record dictionaries into values a D-Bus a{sv} carries without loss, and back.
// On the bus: dates are doubles (seconds since the Unix epoch), 64-bit numbers stay qint64/quint64
// (x/t), data stays QByteArray (ay), maps and lists are encoded recursively. Null values and types
// D-Bus cannot carry are left out (logged). Records read dates with dateFromValue, so a record built
// from a decoded dictionary gets its dates back without further work.
class OQRecordCodec final {
public:
    static QVariantMap toDBus(const QVariantMap& dictionary);

    // What arrives from the bus (QDBusArgument, QDBusVariant, nested) as plain QVariantMap,
    // QVariantList and basic values. Anything that is not a map gives an empty map.
    static QVariantMap fromDBus(const QVariant& value);
    // A record from the service, where an empty dictionary stands for "none".
    static std::optional<QVariantMap> recordFromDBus(const QVariantMap& wire);

    // A date stored in a dictionary: a QDateTime, or seconds since the epoch as a number. Anything
    // else (or a missing value) gives an invalid date.
    static QDateTime dateFromValue(const QVariant& value);
    static double dateToSeconds(const QDateTime& date);
    // The dictionary with the values of dateKeys turned back into QDateTime.
    static QVariantMap withDates(const QVariantMap& dictionary, const QStringList& dateKeys);
};
