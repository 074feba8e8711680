#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

// Durations, byte counts and dates as the short texts shown throughout the windows. Stateless; every
// word goes through the translation table with the English text as key. The date operations take
// "now" as an argument that defaults to the current time, so that callers with a fixed clock (and
// tests) get the same relative wording.
class OQConversionUtilities final {
    Q_DECLARE_TR_FUNCTIONS(OQConversionUtilities)

public:
    OQConversionUtilities() = delete;

    // "59 seconds", "1 minutes", "2 hours": always the plural unit, value truncated toward zero.
    static QString timeToString(double seconds);
    // "1023.0 bytes", "1.5 KB", "1.0 GB": one decimal, GB is the largest unit.
    static QString dataSizeToString(double bytes);

    // prefix + "today"/"yesterday" + " at " + short time, or prefix + " on " + long date + " at " + short time.
    static QString convertDateToCompactedString(
        const QDateTime& date, const QString& prefix, const QDateTime& now = QDateTime::currentDateTime());
    // "Today at 03:45 PM", "Yesterday at 11:50 PM" or "January 5, 2009 03:45 PM".
    static QString convertDateToCompactedString(
        const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
    // "Today", "Yesterday" or "January 5, 2009".
    static QString dateDescriptionFromDate(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
    // "03:45 PM".
    static QString timeDescriptionFromTime(const QDateTime& date);
};
