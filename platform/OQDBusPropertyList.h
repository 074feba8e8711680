#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// Property-list values in a D-Bus a{sv}. Going out, dates become double seconds since the Unix epoch and
// types D-Bus lacks take the nearest one it has; coming in, what QtDBus hands over (QDBusArgument for nested
// maps and arrays, QDBusVariant, object paths) becomes plain QVariantMap / QVariantList trees again.
class OQDBusPropertyList final {
public:
    // Empty, with the reason in *error, when a value has no D-Bus form.
    static std::optional<QVariantMap> toDBus(const QVariantMap& dictionary, QString* error = nullptr);
    static QVariantMap fromDBus(const QVariant& value);
};
