/*
 * Holds one snapshot date and turns it into local-time texts for the list, leaving the wording of
 * the date and the time to the shared conversion utilities.
 */
#include "restore/OQRestoreDateController.h"

#include "kit/core/OQConversionUtilities.h"

OQRestoreDateController::OQRestoreDateController(const QDateTime& date, const QIcon& image)
    : _date(date)
    , _image(image)
{
}

QString OQRestoreDateController::backupDate(const QDateTime& now) const
{
    return OQConversionUtilities::dateDescriptionFromDate(_date.toLocalTime(), now);
}

QString OQRestoreDateController::backupTime() const
{
    return OQConversionUtilities::timeDescriptionFromTime(_date.toLocalTime());
}
