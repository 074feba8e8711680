#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// File extensions matched without regard to case: a file's extension is in the set when its lower-case
// form is the lower-case form of one of them. Filters build it once from their definition, so that a
// scan tests each file in place instead of making lower-case copies of its extension.
class OQExtensionSet final {
public:
    OQExtensionSet() = default;
    // The extensions exactly as they are to be compared: no "*." or "." is taken off.
    explicit OQExtensionSet(const QStringList& extensions);

    bool isEmpty() const { return _lowercaseExtensions.isEmpty(); }
    // Whether the extension of the file name (as OQPathExtension gives it, empty when there is none)
    // is one of the set.
    bool containsExtensionOf(QStringView fileName) const;

private:
    // Without repeats. A list, not a hash: filters hold a handful of extensions, and comparing a few
    // short strings costs less than hashing one.
    QStringList _lowercaseExtensions;
};
