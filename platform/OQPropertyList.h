#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// Bounds applied to every property list that is read. Property lists come from outside (bundles, caches,
// other programs), so a file that is too big, nests too deep or expands into too many values is refused
// before it can exhaust memory or the stack.
struct OQPropertyListLimits {
    qint64 maxBytes = 16 * 1024 * 1024;
    // Arrays and dictionaries inside each other; a top-level dictionary is depth 1.
    int maxDepth = 128;
    // Values after expansion: a binary property list may reference one object from many places.
    qint64 maxValues = 4 * 1024 * 1024;
};

// Converts property lists (XML and binary) to and from QVariant trees:
//   dictionary <-> QVariantMap, array <-> QVariantList, string <-> QString, boolean <-> bool,
//   integer <-> qint64 (quint64 for values above INT64_MAX), real <-> double,
//   date <-> QDateTime in UTC, data <-> QByteArray.
// Writing also accepts the other Qt integer types, float, QStringList and QVariantHash.
// Dates range from December 1932 to January 2069 (a 32-bit second count around 2001); XML keeps them to the
// second, binary to the millisecond. A keyed-archive reference reads as the dictionary {"CF$UID": n}.
// Every failure is an empty result with a reason in *error, never a crash.
class OQPropertyList final {
public:
    enum class Format { Xml, Binary };

    static std::optional<QVariant> read(
        const QByteArray& data, QString* error = nullptr, const OQPropertyListLimits& limits = {});
    static std::optional<QVariant> readFile(
        const QString& path, QString* error = nullptr, const OQPropertyListLimits& limits = {});

    // Values nesting deeper than the default read limits, or serialising larger, are refused, so that
    // everything written can be read back.
    static std::optional<QByteArray> write(
        const QVariant& value, Format format = Format::Xml, QString* error = nullptr);
    // Replaces the file atomically: readers see the old or the new contents, never a part.
    static bool writeFile(
        const QVariant& value, const QString& path, Format format = Format::Xml, QString* error = nullptr);

    // The value as reading it back after writing would give it (qint64 for int, QVariantMap for QVariantHash,
    // UTC dates...), or empty when it cannot be written.
    static std::optional<QVariant> normalized(const QVariant& value, QString* error = nullptr);
};
