/*
 * Turns durations, byte counts and dates into short display text. Each date function drops the
 * seconds in local time, then relativeDay sorts the date against the given now into today,
 * yesterday or another day, using differenceFrom's split of the gap. The text comes from
 * calendarFormat's fixed specifiers or from the user's locale styles. An invalid date gives an
 * empty string.
 */
#include "kit/core/OQConversionUtilities.h"

#include <QLocale>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

enum class RelativeDay { Today, Yesterday, Other };

// Dates are compared at minute precision in local time: the seconds of the date are dropped.
QDateTime reducedToWholeMinutes(const QDateTime& date)
{
    // The result is built in local time, so later date and hour checks read wall-clock values.
    const QDateTime local = date.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()), Qt::LocalTime);
}

// The difference from `from` to `to` as whole calendar days, then hours, minutes and seconds; every part
// carries the sign of the difference.
struct Difference {
    qint64 days;
    qint64 hours;
    qint64 minutes;
    qint64 seconds;
};

Difference differenceFrom(const QDateTime& from, const QDateTime& to)
{
    const bool forward = from <= to;
    const QDateTime& earlier = forward ? from : to;
    const QDateTime& later = forward ? to : from;
    // Whole days are counted by date and then taken back one at a time while stepping the earlier
    // time forward overshoots. Example: from 23:00 to 01:00 the next day, daysTo gives 1, but
    // 23:00 the next day is past 01:00. So days becomes 0, and the 7200 seconds left give 2 hours.
    qint64 days = earlier.date().daysTo(later.date());
    QDateTime shifted = earlier.addDays(days);
    while (days > 0 && shifted > later)
        shifted = earlier.addDays(--days);
    const qint64 rest = shifted.secsTo(later);
    const qint64 sign = forward ? 1 : -1;
    // rest is never negative here, so it splits cleanly before the sign is applied.
    return { sign * days, sign * (rest / 3600), sign * (rest % 3600 / 60), sign * (rest % 60) };
}

RelativeDay relativeDay(const QDateTime& reduced, const QDateTime& now)
{
    const QDateTime localNow = now.toLocalTime();
    const Difference difference = differenceFrom(reduced, localNow);
    // Today needs several things: no whole day between the date and now, the same day of the year,
    // and no negative part, so the date is not after now. The hours since the date must also be no
    // more than now's hour.
    if (difference.days == 0 && localNow.date().dayOfYear() == reduced.date().dayOfYear()
        && localNow.time().hour() >= difference.hours && difference.hours >= 0 && difference.minutes >= 0
        && difference.seconds >= 0)
        return RelativeDay::Today;
    // Any time on the local calendar day before now's date counts as yesterday.
    if (difference.days >= 0 && reduced.date() == localNow.date().addDays(-1))
        return RelativeDay::Yesterday;
    return RelativeDay::Other;
}

// Calendar-format text of the specifiers used here: %B full month name, %e day without padding,
// %Y year, %I zero-padded 12-hour hour, %M zero-padded minute, %p AM/PM, %% a percent sign.
QString calendarFormat(const QDateTime& date, QStringView format)
{
    const QLocale locale;
    const QTime time = date.time();
    QString text;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        switch (format[++i].unicode()) {
        case 'B':
            text += locale.monthName(date.date().month(), QLocale::LongFormat);
            break;
        case 'e':
            text += QString::number(date.date().day());
            break;
        case 'Y':
            text += QString::number(date.date().year());
            break;
        case 'I':
            // Maps hour 0 to 12, 12 to 12 and 13 to 1: (13 + 11) % 12 + 1 = 1.
            text += QStringLiteral("%1").arg((time.hour() + 11) % 12 + 1, 2, 10, QLatin1Char('0'));
            break;
        case 'M':
            text += QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
            break;
        case 'p':
            text += time.hour() < 12 ? locale.amText() : locale.pmText();
            break;
        // Any other specifier, %% among them, yields the character after the percent sign.
        default:
            text += format[i];
            break;
        }
    }
    return text;
}

// The user's long date and short time styles; in US English those of the classic desktop:
// "January 5, 2009" (no weekday) and "3:45 PM".
bool usesClassicEnglishStyles(const QLocale& locale)
{
    // AnyTerritory lets English without a territory take the US styles as well.
    return locale.language() == QLocale::English
        && (locale.territory() == QLocale::UnitedStates || locale.territory() == QLocale::AnyTerritory);
}

QString longDateText(const QDateTime& date)
{
    const QLocale locale;
    return usesClassicEnglishStyles(locale) ? calendarFormat(date, u"%B %e, %Y")
                                            : locale.toString(date.date(), QLocale::LongFormat);
}

QString shortTimeText(const QDateTime& date)
{
    const QLocale locale;
    return usesClassicEnglishStyles(locale) ? locale.toString(date.time(), QStringLiteral("h:mm AP"))
                                            : locale.toString(date.time(), QLocale::ShortFormat);
}

} // namespace

QString OQConversionUtilities::timeToString(double seconds)
{
    // The unit is chosen from the raw seconds. 90 seconds gives 1.5 minutes, shown as 1 minutes.
    // 3600 seconds gives 60 minutes, which moves on to 1 hours.
    double value = seconds;
    const char* unit = QT_TR_NOOP("seconds");
    if (seconds >= 60) {
        value = seconds / 60;
        unit = QT_TR_NOOP("minutes");
        if (value >= 60) {
            value = seconds / 60 / 60;
            unit = QT_TR_NOOP("hours");
        }
    }
    constexpr double largest = std::numeric_limits<quint32>::max();
    // NaN, zero and negative values show as 0. Values at or above the quint32 range show its
    // largest value, and anything else is truncated toward zero by the cast.
    const quint32 whole = std::isnan(value) || value <= 0 ? 0 : value >= largest ? quint32(largest) : quint32(value);
    return QStringLiteral("%1 %2").arg(whole).arg(tr(unit));
}

QString OQConversionUtilities::dataSizeToString(double bytes)
{
    // KB and MB need more than 1024 of the unit below, but GB needs 1024 MB or more. So 1024 bytes
    // stays 1024.0 bytes, and 1536 bytes is 1.5 KB.
    double value = bytes;
    const char* unit = QT_TR_NOOP("bytes");
    if (bytes > 1024) {
        value = bytes / 1024;
        unit = QT_TR_NOOP("KB");
        if (value > 1024) {
            value /= 1024;
            unit = QT_TR_NOOP("MB");
            if (value >= 1024) {
                value /= 1024;
                unit = QT_TR_NOOP("GB");
            }
        }
    }
    // The C library's rounding (half to even on exact binary values), not Qt's own number formatting.
    char number[DBL_MAX_10_EXP + 16];
    // The buffer fits %.1f of the largest finite double: 309 integer digits, a sign, the point,
    // one decimal and the terminator.
    std::snprintf(number, sizeof number, "%.1f", value);
    return QString::fromLatin1(number) + QLatin1Char(' ') + tr(unit);
}

// The time and long date follow the user's locale styles here, while the overload without a prefix
// uses fixed formats.
QString OQConversionUtilities::convertDateToCompactedString(
    const QDateTime& date, const QString& prefix, const QDateTime& now)
{
    if (!date.isValid())
        return QString();
    const QDateTime reduced = reducedToWholeMinutes(date);
    const QString timeText = shortTimeText(reduced);
    switch (relativeDay(reduced, now)) {
    case RelativeDay::Today:
        return prefix + tr("today") + tr(" at ") + timeText;
    case RelativeDay::Yesterday:
        return prefix + tr("yesterday") + tr(" at ") + timeText;
    case RelativeDay::Other:
        break;
    }
    return prefix + tr(" on ") + longDateText(reduced) + tr(" at ") + timeText;
}

QString OQConversionUtilities::convertDateToCompactedString(const QDateTime& date, const QDateTime& now)
{
    if (!date.isValid())
        return QString();
    const QDateTime reduced = reducedToWholeMinutes(date);
    const QString timeText = calendarFormat(reduced, u"%I:%M %p");
    switch (relativeDay(reduced, now)) {
    case RelativeDay::Today:
        return tr("Today") + tr(" at ") + timeText;
    case RelativeDay::Yesterday:
        return tr("Yesterday") + tr(" at ") + timeText;
    case RelativeDay::Other:
        break;
    }
    // Another day gets the date and time joined by one space, without " at ".
    return QStringLiteral("%1 %2").arg(calendarFormat(reduced, u"%B %e, %Y"), timeText);
}

QString OQConversionUtilities::dateDescriptionFromDate(const QDateTime& date, const QDateTime& now)
{
    if (!date.isValid())
        return QString();
    const QDateTime reduced = reducedToWholeMinutes(date);
    switch (relativeDay(reduced, now)) {
    case RelativeDay::Today:
        return tr("Today");
    case RelativeDay::Yesterday:
        return tr("Yesterday");
    case RelativeDay::Other:
        break;
    }
    return calendarFormat(reduced, u"%B %e, %Y");
}

QString OQConversionUtilities::timeDescriptionFromTime(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    return calendarFormat(reducedToWholeMinutes(date), u"%I:%M %p");
}
