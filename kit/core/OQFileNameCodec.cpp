/*
 * Turns Linux file name bytes into a QString and back without loss. Valid UTF-8 is decoded as
 * usual, and every other byte from 0x80 up becomes one lone surrogate between U+DC80 and U+DCFF,
 * which encodeName turns back into that byte. displayName and hasKeptBytes find those surrogates
 * with the same test that encoding uses.
 */
#include "kit/core/OQFileNameCodec.h"

#include <algorithm>

namespace {

constexpr char16_t keptByteBase = 0xDC00;
constexpr char16_t replacementCharacter = 0xFFFD;

// The low half of a surrogate pair can fall in the same range, so only a lone one is a kept byte.
bool isKeptByte(QStringView name, qsizetype at)
{
    const char16_t unit = name[at].unicode();
    // Bytes below 0x80 are always decoded as ASCII, so only U+DC80 to U+DCFF can hold a kept byte.
    return unit >= keptByteBase + 0x80 && unit <= keptByteBase + 0xFF && (at == 0 || !name[at - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence starting at `at` and its code point, or 0 when the bytes
// there are not one (overlong forms, encoded surrogates and values past U+10FFFF included).
int validSequence(QByteArrayView bytes, qsizetype at, char32_t* codePoint)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not valid, so its lead byte is then kept on its
    // own.
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Examples: E0 80 80 gives 0, below 0x800 (overlong); ED A0 80 gives U+D800 (a surrogate); F4
    // 90 80 80 gives 0x110000. Each of them returns 0.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

QString OQFileNameCodec::decodeName(QByteArrayView bytes)
{
    // Pure ASCII reads the same in Latin-1 and UTF-8, so it skips the loop.
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }))
        return QString::fromLatin1(bytes);
    QString name;
    // A sequence of n bytes never yields more than n UTF-16 units, so this size is enough.
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            name.append(QLatin1Char(bytes[at]));
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        if (const int length = validSequence(bytes, at, &codePoint)) {
            const char32_t units[] = { codePoint };
            name.append(QString::fromUcs4(units, 1));
            at += length;
        } else {
            // Only the lead byte is kept. Decoding goes on at the next byte, which may start a
            // valid sequence.
            name.append(QChar(char16_t(keptByteBase + lead)));
            ++at;
        }
    }
    return name;
}

QByteArray OQFileNameCodec::encodeName(QStringView name)
{
    if (!hasKeptBytes(name))
        return name.toUtf8();
    QByteArray bytes;
    // No UTF-16 unit needs more than three UTF-8 bytes.
    bytes.reserve(name.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (!isKeptByte(name, at))
            continue;
        // The valid run before the kept byte is encoded as UTF-8, then the byte itself follows:
        // U+DCFF gives back 0xFF.
        bytes.append(name.mid(runStart, at - runStart).toUtf8());
        bytes.append(char(name[at].unicode() - keptByteBase));
        runStart = at + 1;
    }
    bytes.append(name.mid(runStart).toUtf8());
    return bytes;
}

QString OQFileNameCodec::displayName(QStringView name)
{
    QString shown = name.toString();
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (isKeptByte(name, at))
            shown[at] = QChar(replacementCharacter);
    }
    return shown;
}

bool OQFileNameCodec::hasKeptBytes(QStringView name)
{
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (isKeptByte(name, at))
            return true;
    }
    return false;
}
