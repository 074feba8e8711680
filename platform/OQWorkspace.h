#pragma once

#include <QFileIconProvider>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QUrl>

class OQPowerOffMonitor;

// The desktop around the application: icons of files, file types and applications, opening files and
// URLs with the user's default applications, and the notice that the computer powers off.
// Main thread only.
class OQWorkspace final : public QObject {
    Q_OBJECT

public:
    // Created on first use, never destroyed.
    static OQWorkspace* sharedWorkspace();

    // The icon the desktop shows for the file or folder; for an application's desktop entry, the
    // application's icon; for a path that does not exist, the icon of its extension's type.
    QIcon iconForFile(const QString& path) const;
    // The icon of a file type given as a file name extension ("mp3") or a MIME type ("image/png");
    // the generic document icon for unknown types.
    QIcon iconForFileType(const QString& fileType) const;
    // The icon of the application with this desktop id or name; a null icon when it is not installed.
    QIcon iconForApplication(const QString& application) const;
    // The desktop entry file of the application with this desktop id or name (OQDesktopApplications);
    // empty when it is not installed.
    QString fullPathForApplication(const QString& application) const;

    // Open with the user's default application; false when the file does not exist or nothing could be started.
    bool openFile(const QString& path) const;
    bool openURL(const QUrl& url) const;

    // The user this session belongs to: the name of the process's real user.
    static QString consoleUserName();

signals:
    // The computer powers off or restarts (logind), or the desktop session ends (the session manager).
    void willPowerOff();

private:
    OQWorkspace();

    QFileIconProvider _iconProvider;
};
