/*
 * Keeps a set of file extensions lowercased and without duplicates, in the order first seen. It
 * tells whether a file name's extension is among them, ignoring case. Short ASCII extensions are
 * lowered into a stack buffer and compared in place, so those lookups build no new string.
 */
#include "kit/core/OQExtensionSet.h"

#include "kit/core/OQPredicate.h"

#include <algorithm>
#include <array>

namespace {

// Extensions longer than this, which hardly occur, are lowered into a new string.
constexpr qsizetype longestLoweredInPlace = 32;

} // namespace

OQExtensionSet::OQExtensionSet(const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        const QString lowercase = extension.toLower();
        if (!_lowercaseExtensions.contains(lowercase))
            _lowercaseExtensions.append(lowercase);
    }
}

bool OQExtensionSet::containsExtensionOf(QStringView fileName) const
{
    const QStringView extension = OQPathExtensionView(fileName);
    const bool isAscii
        = std::all_of(extension.begin(), extension.end(), [](QChar character) { return character.unicode() < 0x80; });
    if (!isAscii || extension.size() > longestLoweredInPlace)
        return _lowercaseExtensions.contains(extension.toString().toLower());
    // Only A to Z change when ASCII text is lowered, whatever the case mapping.
    std::array<QChar, longestLoweredInPlace> lowered;
    std::transform(extension.begin(), extension.end(), lowered.begin(), [](QChar character) {
        const char16_t unit = character.unicode();
        return QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit);
    });
    const QStringView loweredExtension(lowered.data(), extension.size());
    return std::any_of(
        _lowercaseExtensions.cbegin(), _lowercaseExtensions.cend(), [loweredExtension](const QString& candidate) {
            // Sizes are compared first, so std::equal never reads past the shorter text. An empty
            // extension matches only a stored empty one.
            return candidate.size() == loweredExtension.size()
                && std::equal(candidate.cbegin(), candidate.cend(), loweredExtension.cbegin());
        });
}
