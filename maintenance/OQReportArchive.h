#pragma once

#include <QDate>
#include <QString>

// Saves a report that could not be sent as a zip archive on the user's Desktop (the XDG desktop folder),
// named "Ostrel-<yyyy-MM-dd>.txt.zip", or "Ostrel-<yyyy-MM-dd>(<n>).txt.zip" with the first n from 1 up
// that is free, holding the one text file "Ostrel-<...>.txt" in UTF-8. The text never lies on the Desktop
// outside the archive, and no file already there is replaced. Any thread.
class OQReportArchive final {
public:
    OQReportArchive() = delete;

    static QString desktopFolder();
    // The text file's path whose archive (that path + ".zip") does not exist yet in the folder.
    static QString textFilePath(const QString& folder, const QDate& date);
    // The archive's path, or empty when it could not be written (logged).
    static QString saveOnDesktop(const QString& report, const QDate& date = QDate::currentDate());
};
