/*
 * Fills the format's placeholder with the user name, trimmed so the result fits maxLength.
 */
#include "plans/OQDefaultPlanName.h"

QString OQDefaultPlanName::nameFromFormat(const QString& format, const QString& userName, int maxLength)
{
    QString name = userName;
    if (name.size() + format.size() - 1 > maxLength) {
        qsizetype length = std::max<qsizetype>(maxLength + 1 - format.size(), 0);
        // Backs off one so a surrogate pair is never split.
        if (length > 0 && name.at(length - 1).isHighSurrogate())
            --length;
        name.truncate(length);
    }
    return format.arg(name);
}
