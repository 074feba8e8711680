#pragma once

#include <QString>

// The name a wizard offers for a new plan: a format such as "%1's Backup" filled with the user's name,
// cut short so that the whole stays within the longest name a plan may have.
class OQDefaultPlanName final {
public:
    OQDefaultPlanName() = delete;

    // The user name is cut to (maxLength + 1 − the format's length) characters when the whole would be
    // longer than maxLength, never inside a character.
    static QString nameFromFormat(const QString& format, const QString& userName, int maxLength);
};
