/*
 * Decides whether an automatic update check is due from the calendar time between the last check
 * and now. Both counters first order the two times and convert them to local time, so they never
 * return a negative count. shouldCheck picks the counter that the interval needs and logs the
 * reason for its decision.
 */
#include "maintenance/OQUpdateSchedule.h"

#include "kit/core/OQLogger.h"

namespace {
// The earlier and the later of two times, in local time.
std::pair<QDateTime, QDateTime> ordered(const QDateTime& first, const QDateTime& second)
{
    const QDateTime a = first.toLocalTime();
    const QDateTime b = second.toLocalTime();
    return a <= b ? std::pair { a, b } : std::pair { b, a };
}
}

qint64 OQUpdateSchedule::wholeDaysBetween(const QDateTime& from, const QDateTime& to)
{
    const auto [earlier, later] = ordered(from, to);
    qint64 days = earlier.date().daysTo(later.date());
    // Example: from 22:00 on 1 March to 08:00 on 2 March, daysTo gives 1. The later time of day is
    // earlier, so the result is 0 whole days.
    if (days > 0 && later.time() < earlier.time())
        --days;
    return days;
}

qint64 OQUpdateSchedule::wholeMonthsBetween(const QDateTime& from, const QDateTime& to)
{
    const auto [earlier, later] = ordered(from, to);
    qint64 months
        = (later.date().year() - earlier.date().year()) * 12LL + later.date().month() - earlier.date().month();
    // A month is whole once the same day and time of the day came round again (or the month ended first).
    const QDateTime anniversary = earlier.addMonths(int(months));
    // Examples: from 15 January 12:00 to 15 February 11:00, months is 1, but the anniversary at
    // 12:00 lies after the later time, so the result is 0. From 31 January 10:00 to 28 February
    // 10:00 in a non-leap year, addMonths clamps to 28 February, so 1 month counts.
    if (months > 0 && anniversary > later)
        --months;
    return months;
}

bool OQUpdateSchedule::shouldCheck(bool autoCheck, qint64 interval, const QDateTime& lastCheck, const QDateTime& now)
{
    if (!autoCheck) {
        OQLogDebug(QStringLiteral("Update check will not be done because autocheck is not set"));
        return false;
    }
    if (!lastCheck.isValid()) {
        OQLogDebug(QStringLiteral("Update check will done because there is not last update check timestamp"));
        return true;
    }
    const qint64 days = wholeDaysBetween(lastCheck, now);
    const qint64 months = wholeMonthsBetween(lastCheck, now);
    switch (interval) {
    case Daily:
    case Weekly: {
        // Daily needs 1 whole day and Weekly needs 7.
        const qint64 needed = interval == Daily ? 1 : 7;
        if (days >= needed) {
            OQLogDebug(QStringLiteral("Update should be checked because %1 days passed").arg(days));
            return true;
        }
        OQLogDebug(
            QStringLiteral("Update will not be checked because only %1 days passed since the last check").arg(days));
        return false;
    }
    case Monthly:
        if (months >= 1) {
            OQLogDebug(QStringLiteral("Update should be checked because %1 months passed").arg(months));
            return true;
        }
        OQLogDebug(QStringLiteral("Update will not be checked because only %1 months passed since the last check")
                       .arg(months));
        return false;
    // Due at every start whatever the elapsed time, once autocheck is on.
    case AtEveryStart:
        return true;
    // An unknown interval never triggers a check.
    default:
        return false;
    }
}
