/*
 * Answers desktop questions with Qt and OQDesktopApplications. Icons are tried in order: a desktop
 * entry's own icon, Qt's file icon provider for existing paths, the icon theme by MIME type, then
 * the style's standard icons. Files and URLs open through QDesktopServices. The single instance
 * emits willPowerOff both from a system-bus power-off monitor, when a bus exists, and from the
 * session manager's commit-data request.
 */
#include "platform/OQWorkspace.h"

#include "platform/OQDesktopApplications.h"
#include "platform/OQPowerOffMonitor.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>
#include <pwd.h>
#include <unistd.h>

namespace {
// Connecting to a system bus that is not there makes Qt complain; a container or a build machine has none.
bool systemBusExists()
{
    return qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")
        || QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket"))
        || QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"));
}

// An empty icon name gives a null icon, and so does an absolute icon path whose file is missing;
// any other name is looked up in the icon theme.
QIcon iconOfEntry(const QString& entryPath)
{
    const QString icon = OQDesktopApplications::iconOfEntry(entryPath);
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo::exists(icon) ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}
}

OQWorkspace* OQWorkspace::sharedWorkspace()
{
    // A function-local static, so it is built once on first call and never deleted.
    static OQWorkspace* const workspace = new OQWorkspace;
    return workspace;
}

OQWorkspace::OQWorkspace()
{
    // Without a system bus no monitor is made, and only the session manager can raise
    // willPowerOff.
    if (systemBusExists()) {
        auto* monitor = new OQPowerOffMonitor(QDBusConnection::systemBus(), this);
        connect(monitor, &OQPowerOffMonitor::willPowerOff, this, &OQWorkspace::willPowerOff);
    }
#ifndef QT_NO_SESSIONMANAGER
    // With a monitor as well, one shutdown can emit willPowerOff twice.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &OQWorkspace::willPowerOff);
#endif
}

QIcon OQWorkspace::iconForFile(const QString& path) const
{
    // A desktop entry whose icon cannot be resolved falls through to the icon of the entry file
    // itself.
    if (path.endsWith(QLatin1String(".desktop"))) {
        const QIcon applicationIcon = iconOfEntry(path);
        if (!applicationIcon.isNull())
            return applicationIcon;
    }
    const QFileInfo file(path);
    // A path that is not there still looks like what its name says it is.
    return file.exists() ? _iconProvider.icon(file) : iconForFileType(file.suffix());
}

QIcon OQWorkspace::iconForFileType(const QString& fileType) const
{
    const QMimeDatabase mimeDatabase;
    // A slash marks a MIME name. Otherwise "mp3" becomes "file.mp3", matched by extension alone,
    // so nothing is read from disk.
    const QMimeType mimeType = fileType.contains(QLatin1Char('/'))
        ? mimeDatabase.mimeTypeForName(fileType)
        : mimeDatabase.mimeTypeForFile(QStringLiteral("file.") + fileType, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mimeType.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mimeType.genericIconName());
    // The last fallback tells folders from everything else only by the MIME name
    // "inode/directory".
    if (icon.isNull()) {
        const bool isFolder = mimeType.name() == QLatin1String("inode/directory");
        icon = QApplication::style()->standardIcon(isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    return icon;
}

QIcon OQWorkspace::iconForApplication(const QString& application) const
{
    const QString path = fullPathForApplication(application);
    // An uninstalled application gives an empty path and so a null icon, never the generic file
    // icon.
    return path.isEmpty() ? QIcon() : iconForFile(path);
}

QString OQWorkspace::fullPathForApplication(const QString& application) const
{
    return OQDesktopApplications::pathForApplication(application);
}

bool OQWorkspace::openFile(const QString& path) const
{
    // A relative path is resolved against the current directory before it becomes a file URL.
    return QFileInfo::exists(path)
        && QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool OQWorkspace::openURL(const QUrl& url) const
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

QString OQWorkspace::consoleUserName()
{
    // The real user's password entry is used first; the USER variable only when the uid has no
    // entry.
    if (const passwd* entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}
