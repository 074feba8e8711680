/*
 * Parses the leading dot-separated numbers of a version text, reads the kernel release through
 * QSysInfo::kernelVersion, and prints a version as three numbers.
 */
#include "platform/OQSystemVersion.h"

#include <QSysInfo>

std::optional<OQSystemVersion> OQSystemVersion::fromString(QStringView text)
{
    const auto isDigitAt = [text](qsizetype at) {
        return at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9');
    };
    int components[3] = { 0, 0, 0 };
    qsizetype position = 0;
    for (int index = 0; index < 3; ++index) {
        if (index > 0) {
            // The version ends at the first part that is not ".<digits>", as in "6.1-rc2" or "6.x".
            if (position >= text.size() || text[position] != QLatin1Char('.') || !isDigitAt(position + 1))
                break;
            ++position;
        }
        const qsizetype start = position;
        while (isDigitAt(position))
            ++position;
        bool converted = false;
        // An empty run of digits, as when the text starts with a letter, or a number beyond int
        // makes toInt fail; "6.1-rc2" stops after the 1 and gives 6.1.0.
        components[index] = text.mid(start, position - start).toInt(&converted);
        if (!converted)
            return std::nullopt;
    }
    return OQSystemVersion(components[0], components[1], components[2]);
}

std::optional<OQSystemVersion> OQSystemVersion::current()
{
    return fromString(QSysInfo::kernelVersion());
}

QString OQSystemVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(_major).arg(_minor).arg(_patch);
}
