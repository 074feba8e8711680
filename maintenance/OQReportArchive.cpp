/*
 * Saves a report on the user's desktop as a zip holding one text file. saveOnDesktop picks a free
 * name with textFilePath and writes the archive through a QSaveFile, so a failed write leaves no
 * partial file at the final path. It returns the archive's path, or an empty string after logging
 * if any step fails.
 */
#include "maintenance/OQReportArchive.h"

#include "kit/core/OQLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

// One deleter for both libarchive objects, picked by overload, so each unique_ptr frees its object
// on every return path.
struct ArchiveDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Writes a zip of one file to the open file; an error text, empty on success.
QString writeZip(QSaveFile& file, const QString& entryName, const QByteArray& contents)
{
    // The archive is written straight to the QSaveFile's descriptor, that is into its temporary
    // file; nothing reaches the final path until commit.
    std::unique_ptr<archive, ArchiveDeleter> writer(archive_write_new());
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK
        || archive_write_open_fd(writer.get(), file.handle()) != ARCHIVE_OK)
        return writer ? QString::fromUtf8(archive_error_string(writer.get())) : QStringLiteral("out of memory");
    std::unique_ptr<archive_entry, ArchiveDeleter> entry(archive_entry_new());
    const QByteArray name = entryName.toUtf8();
    archive_entry_set_pathname_utf8(entry.get(), name.constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), contents.size());
    archive_entry_set_mtime(entry.get(), QDateTime::currentSecsSinceEpoch(), 0);
    // A short write counts as a failure: the byte count archive_write_data returns must equal the
    // report's size.
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK
        || archive_write_data(writer.get(), contents.constData(), size_t(contents.size())) != contents.size()
        || archive_write_close(writer.get()) != ARCHIVE_OK)
        return QString::fromUtf8(archive_error_string(writer.get()));
    return {};
}

} // namespace

QString OQReportArchive::desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString OQReportArchive::textFilePath(const QString& folder, const QDate& date)
{
    const QString base = folder + QStringLiteral("/Ostrel-");
    const QString tag = date.toString(Qt::ISODate);
    QString textFile = base + tag + QStringLiteral(".txt");
    // Checks for the zip, not the text file, since only the zip is ever written. When
    // Ostrel-D.txt.zip and Ostrel-D(1).txt.zip exist, with D the date in ISO form, the loop
    // returns Ostrel-D(2).txt.
    for (int n = 1; QFileInfo::exists(textFile + QStringLiteral(".zip")); ++n)
        textFile = base + QStringLiteral("%1(%2).txt").arg(tag).arg(n);
    return textFile;
}

QString OQReportArchive::saveOnDesktop(const QString& report, const QDate& date)
{
    const QString folder = desktopFolder();
    // mkpath succeeds as well when the desktop folder already exists.
    if (!QDir().mkpath(folder)) {
        OQLogError(QStringLiteral("Unable to create the folder %1").arg(folder));
        return {};
    }
    const QString textFile = textFilePath(folder, date);
    const QString archivePath = textFile + QStringLiteral(".zip");
    QSaveFile file(archivePath);
    if (!file.open(QIODevice::WriteOnly)) {
        OQLogError(QStringLiteral("The file %1 was not written: %2").arg(archivePath, file.errorString()));
        return {};
    }
    // The entry inside the zip takes the text file's name, so unpacking gives the .txt next to
    // where the zip lies.
    const QString error = writeZip(file, QFileInfo(textFile).fileName(), report.toUtf8());
    if (!error.isEmpty()) {
        // Drops the temporary file, so the failed archive never appears at archivePath.
        file.cancelWriting();
        OQLogError(QStringLiteral("The file %1 was not written: %2").arg(archivePath, error));
        return {};
    }
    if (!file.commit()) {
        OQLogError(QStringLiteral("The file %1 was not written: %2").arg(archivePath, file.errorString()));
        return {};
    }
    return archivePath;
}
