#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Property-list values in a D-Bus a{sv}, the one conversion every D-Bus peer of ours uses.
// Going out: dates become double seconds since the Unix epoch, 64-bit numbers stay x/t, data stays
// ay, maps and lists are converted recursively, and values D-Bus cannot carry (null values, other
// types, nesting beyond a sane depth) are left out. Coming in: what Qt D-Bus hands over
// (QDBusArgument for nested maps and arrays, QDBusVariant, object paths, signatures) becomes plain
// QVariantMap / QVariantList trees again, with the same depth limit against hostile peers.
class OQDBusPropertyList final {
public:
    static constexpr int maximumDepth = 64;

    // The keys (at any depth) whose values were left out are added to *droppedKeys.
    static QVariantMap toDBus(const QVariantMap& dictionary, QStringList* droppedKeys = nullptr);
    static QVariantList toDBus(const QVariantList& list, QStringList* droppedKeys = nullptr);
    // One value; an invalid QVariant when it cannot travel.
    static QVariant toDBusValue(const QVariant& value);

    static QVariant valueFromDBus(const QVariant& value);
    // Anything that is not a map gives an empty map.
    static QVariantMap fromDBus(const QVariant& value);
};
