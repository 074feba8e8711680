#pragma once

#include <QDateTime>

// When an automatic update check is due. The interval is a choice of the user: 0 daily, 1 weekly,
// 2 monthly, 3 at every start; any other value never. The time since the last check is counted on the
// calendar in whole days and whole months, either way round (a last check in the future counts too).
class OQUpdateSchedule final {
public:
    enum Interval { Daily = 0, Weekly = 1, Monthly = 2, AtEveryStart = 3 };

    OQUpdateSchedule() = delete;

    // lastCheck invalid: never checked.
    static bool shouldCheck(bool autoCheck, qint64 interval, const QDateTime& lastCheck, const QDateTime& now);

    // Whole days and whole months from one time to a later one, in local time.
    static qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to);
    static qint64 wholeMonthsBetween(const QDateTime& from, const QDateTime& to);
};
