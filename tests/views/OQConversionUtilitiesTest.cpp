/*
 * Tests the helpers that turn durations, byte counts and dates into text shown to the user. The
 * fixture pins the process time zone and default locale for the whole suite, so expectations
 * written as New York wall-clock times in US English hold on any machine, and puts both back
 * afterwards. Most tests are tables of inputs with the exact strings expected, and each tags
 * failures with the input or a scoped trace. The date helpers take an explicit "now", so day
 * boundaries can be tested without depending on the clock; one test checks the default against the
 * real current time.
 */
#include "kit/core/OQConversionUtilities.h"

#include "support/OQTestPrinters.h"

#include <QLocale>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace {

class OQConversionUtilitiesTest : public ::testing::Test {
protected:
    // Runs once before every test in the suite. TZ is saved before it is overwritten so the
    // teardown can restore exactly what was there, including it being absent. tzset() is needed
    // after qputenv because the C library reads TZ into its own state and would otherwise keep
    // using the previous zone.
    static void SetUpTestSuite()
    {
        _previousTimeZone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    static void TearDownTestSuite()
    {
        // A null array means TZ was not set before the suite, so it is removed rather than set to
        // an empty value.
        if (_previousTimeZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", _previousTimeZone);
        tzset();
        QLocale::setDefault(QLocale::system());
    }

private:
    // TZ as it was before the suite ran; null when the variable did not exist.
    static inline QByteArray _previousTimeZone;
};

// Builds a date-time in local wall-clock time, which under the fixture is New York time.
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

TEST_F(OQConversionUtilitiesTest, TimeToStringTruncatesToAWholeNumberWithAPluralUnit)
{
    // The rows show that the value is truncated, not rounded (59.9 gives 59 seconds, 90 gives 1
    // minutes). The unit changes at 60 and 3600 and is always plural. Hours is the largest unit,
    // so three days give 72 hours. Negative input and NaN give 0 seconds, and a huge value stops
    // at a fixed largest hour count.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0 seconds" },
        { 59.9, "59 seconds" },
        { 60, "1 minutes" },
        { 90, "1 minutes" },
        { 3599, "59 minutes" },
        { 3600, "1 hours" },
        { 7199, "1 hours" },
        { 86400 * 3, "72 hours" },
        { -5, "0 seconds" },
        { 1e20, "4294967295 hours" },
        { std::numeric_limits<double>::quiet_NaN(), "0 seconds" },
    };
    // The input is streamed into the failure message so that the failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(OQConversionUtilities::timeToString(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST_F(OQConversionUtilitiesTest, DataSizeToStringStepsBy1024WithUnevenThresholds)
{
    // Binary steps with uneven thresholds. Bytes and KB move up only when the value is strictly
    // above 1024 of the unit: 1024 stays "1024.0 bytes" and MB stays "1024.0 KB". The MB-to-GB
    // step happens at exactly GB: GB-1 still prints "1024.0 MB", and GB prints "1.0 GB". There is
    // always one decimal, so 2.25 GB prints as 2.2. GB is the largest unit.
    const double KB = 1024, MB = KB * 1024, GB = MB * 1024;
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        { 0, "0.0 bytes" },
        { 1023, "1023.0 bytes" },
        { 1024, "1024.0 bytes" },
        { 1025, "1.0 KB" },
        { 1536, "1.5 KB" },
        { MB, "1024.0 KB" },
        { MB + 1, "1.0 MB" },
        { GB - 1, "1024.0 MB" },
        { GB, "1.0 GB" },
        { 2.25 * GB, "2.2 GB" },
        { GB * 1024, "1024.0 GB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OQConversionUtilities::dataSizeToString(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    // The largest sizes are written out whole.
    const QString largest = OQConversionUtilities::dataSizeToString(std::numeric_limits<double>::max());
    // DBL_MAX divided by 2^30 is about 1.67e299 GB, a number with 300 digits when written in full,
    // so a length above 290 shows that no exponent form is used.
    EXPECT_GT(largest.size(), 290);
    EXPECT_TRUE(largest.endsWith(QStringLiteral(".0 GB")));
}

TEST_F(OQConversionUtilitiesTest, DatesAreWordedRelativeToNow)
{
    // In each row, "now" is given explicitly. Calendar days decide the wording: 15:45 on the 9th
    // is "yesterday" even though it is exactly one day before 15:45:30 on the 10th. A later second
    // within the same minute still counts as today, but a later minute gets the full date. In the
    // UTC row, 03:50 UTC on March 10 is 23:50 on March 9 in New York, which is four hours behind
    // UTC on that date, so it reads "yesterday".
    const struct {
        const char* what;
        QDateTime date;
        QDateTime now;
        const char* prefixed; // with the prefix "Last update "
        const char* compacted;
        const char* description;
    } cases[] = {
        { "this very minute, seconds later than now", local(2009, 3, 10, 15, 45, 50), local(2009, 3, 10, 15, 45, 30),
            "Last update today at 3:45 PM", "Today at 03:45 PM", "Today" },
        { "midnight today", local(2009, 3, 10, 0, 0), local(2009, 3, 10, 15, 45), "Last update today at 12:00 AM",
            "Today at 12:00 AM", "Today" },
        { "two minutes in the future", local(2009, 3, 10, 15, 47, 30), local(2009, 3, 10, 15, 45, 30),
            "Last update  on March 10, 2009 at 3:47 PM", "March 10, 2009 03:47 PM", "March 10, 2009" },
        { "later today", local(2009, 3, 10, 18, 0), local(2009, 3, 10, 9, 0),
            "Last update  on March 10, 2009 at 6:00 PM", "March 10, 2009 06:00 PM", "March 10, 2009" },
        { "the evening before, just after midnight", local(2009, 3, 9, 23, 50), local(2009, 3, 10, 0, 30),
            "Last update yesterday at 11:50 PM", "Yesterday at 11:50 PM", "Yesterday" },
        { "the last evening of the year, on new year's day", local(2008, 12, 31, 23, 50), local(2009, 1, 1, 0, 30),
            "Last update yesterday at 11:50 PM", "Yesterday at 11:50 PM", "Yesterday" },
        { "exactly one day back", local(2009, 3, 9, 15, 45), local(2009, 3, 10, 15, 45, 30),
            "Last update yesterday at 3:45 PM", "Yesterday at 03:45 PM", "Yesterday" },
        { "one year and one day back", local(2008, 3, 9, 12, 0), local(2009, 3, 10, 12, 0),
            "Last update  on March 9, 2008 at 12:00 PM", "March 9, 2008 12:00 PM", "March 9, 2008" },
        { "three days back", local(2009, 1, 5, 3, 45), local(2009, 1, 8, 10, 0),
            "Last update  on January 5, 2009 at 3:45 AM", "January 5, 2009 03:45 AM", "January 5, 2009" },
        { "a date given in UTC is shown in local time", QDateTime(QDate(2009, 3, 10), QTime(3, 50), Qt::UTC),
            local(2009, 3, 10, 15, 45), "Last update yesterday at 11:50 PM", "Yesterday at 11:50 PM", "Yesterday" },
    };
    const QString prefix = QStringLiteral("Last update ");
    for (const auto& c : cases) {
        // Attaches the row's label to every failure raised in this iteration.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OQConversionUtilities::convertDateToCompactedString(c.date, prefix, c.now),
            QString::fromLatin1(c.prefixed));
        EXPECT_EQ(OQConversionUtilities::convertDateToCompactedString(c.date, c.now), QString::fromLatin1(c.compacted));
        EXPECT_EQ(OQConversionUtilities::dateDescriptionFromDate(c.date, c.now), QString::fromLatin1(c.description));
    }
}

// Seconds are dropped rather than rounded: 15:45:59 gives 03:45 PM. Midnight is 12 AM and noon is
// 12 PM.
TEST_F(OQConversionUtilitiesTest, TimeDescriptionIsAZeroPaddedTwelveHourTimeOfTheWholeMinute)
{
    EXPECT_EQ(
        OQConversionUtilities::timeDescriptionFromTime(local(2009, 3, 10, 15, 45, 59)), QStringLiteral("03:45 PM"));
    EXPECT_EQ(OQConversionUtilities::timeDescriptionFromTime(local(2009, 3, 10, 0, 5)), QStringLiteral("12:05 AM"));
    EXPECT_EQ(OQConversionUtilities::timeDescriptionFromTime(local(2009, 3, 10, 12, 0)), QStringLiteral("12:00 PM"));
}

TEST_F(OQConversionUtilitiesTest, DefaultNowIsTheCurrentTime)
{
    const QDateTime now = QDateTime::currentDateTime();
    // One second before now is used so the date can never be later than the "now" the helper reads
    // itself, a moment after this line.
    const QString description = OQConversionUtilities::dateDescriptionFromDate(now.addSecs(-1));
    // Run just after midnight the second before may be yesterday; either way it is relative.
    EXPECT_TRUE(description == QStringLiteral("Today") || description == QStringLiteral("Yesterday"))
        << description.toStdString();
}

// A default-constructed QDateTime is invalid, and every helper is expected to return empty text
// for it.
TEST_F(OQConversionUtilitiesTest, AnInvalidDateGivesEmptyTexts)
{
    EXPECT_TRUE(
        OQConversionUtilities::convertDateToCompactedString(QDateTime(), QStringLiteral("Last update ")).isEmpty());
    EXPECT_TRUE(OQConversionUtilities::convertDateToCompactedString(QDateTime()).isEmpty());
    EXPECT_TRUE(OQConversionUtilities::dateDescriptionFromDate(QDateTime()).isEmpty());
    EXPECT_TRUE(OQConversionUtilities::timeDescriptionFromTime(QDateTime()).isEmpty());
}

} // namespace
