/*
 * Redirects HOME and the XDG config, data, cache, state and runtime variables to one root,
 * creating each folder first. The constructor points them at a temporary folder, and the
 * destructor points them back under the saved HOME.
 */
#include "support/OQTemporaryHome.h"

#include <QDir>
#include <QFile>

namespace {
void pointHomeAt(const QString& root)
{
    qputenv("HOME", root.toUtf8());
    for (const auto& [variable, folder] :
        { std::pair { "XDG_CONFIG_HOME", "/.config" }, std::pair { "XDG_DATA_HOME", "/.local/share" },
            std::pair { "XDG_CACHE_HOME", "/.cache" }, std::pair { "XDG_STATE_HOME", "/.local/state" } }) {
        QDir().mkpath(root + QLatin1String(folder));
        qputenv(variable, (root + QLatin1String(folder)).toUtf8());
    }
    const QString runtime = root + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only, as the XDG base directory specification requires of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}
}

OQTemporaryHome::OQTemporaryHome()
    : _previousHome(qgetenv("HOME"))
{
    pointHomeAt(_dir.path());
}

OQTemporaryHome::~OQTemporaryHome()
{
    if (!_previousHome.isEmpty())
        pointHomeAt(QString::fromUtf8(_previousHome));
}
