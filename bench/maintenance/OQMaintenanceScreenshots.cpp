// Pictures of the feedback panel, the update panel and the "up to date" alert for the documentation.
// The alert comes from a real check against a local server that publishes the running version.
// Run under a display and a session bus:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" oq_maintenance_screenshots docs/screenshots

#include "maintenance/OQFeedbackPanelController.h"
#include "maintenance/OQUpdateInfo.h"
#include "maintenance/OQUpdateManager.h"
#include "maintenance/OQUpdatePanelController.h"
#include "platform/OQBundle.h"
#include "platform/OQPropertyList.h"
#include "support/OQScreenshot.h"
#include "support/OQTestHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <curl/curl.h>

namespace {

} // namespace

int main(int argc, char** argv)
{
    // HOME and the three XDG directories are pointed into a temporary directory before the
    // application object or any panel exists, so every later part sees the temporary home instead
    // of the user's. HOME gets the bare path, for example /tmp/x, and each XDG variable gets a
    // subfolder named after itself, such as /tmp/x/XDG_CONFIG_HOME.
    QTemporaryDir home;
    for (const char* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(
            variable, home.path().toLocal8Bit() + (qstrcmp(variable, "HOME") == 0 ? "" : "/" + QByteArray(variable)));
    // libcurl's global setup is done once, before any transfer. It is undone at the end of main,
    // after the update check has finished.
    curl_global_init(CURL_GLOBAL_ALL);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrelquorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel Quorvane"));
    QApplication::setWindowIcon(
        QIcon(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png"))));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // The default QLocale is en_US, so numbers and dates in the pictures are formatted the same on
    // every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The first argument names the output folder and defaults to the current one. mkpath creates
    // any missing parents. Its result is not checked, so a folder that cannot be made shows up
    // only as failed saves.
    const QString output = application.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(output);

    OQFeedbackPanelController* feedback = OQFeedbackPanelController::displayFeedbackPanel();
    // The form fields are found by their object names and filled, so the picture shows a completed
    // message rather than an empty form.
    feedback->window()->findChild<QLineEdit*>(QStringLiteral("subject"))->setText(QStringLiteral("Restore window"));
    feedback->window()->findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral("ann@example.org"));
    feedback->window()
        ->findChild<QPlainTextEdit*>(QStringLiteral("message"))
        ->setPlainText(QStringLiteral("It would help to see the size of each version before restoring it."));
    oqSettle();
    bool saved = oqSavePicture(feedback->window()->grab(), output + QStringLiteral("/feedback-panel.png"));
    feedback->closeWindow();

    // The inline XML describes a version 1.2.0 with a description, a download URL and a language.
    // The update panel is built from the parsed result.
    const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithData(
        "<update><versioncurrent><number>1.2.0</number><description>Restores of large folders are faster, and "
        "plans can be paused for a set time.</description><url>https://example.org/download</url><lang>en</lang>"
        "</versioncurrent></update>");
    OQUpdatePanelController* update = OQUpdatePanelController::updatePanelWithUpdateInfo(*info);
    update->showWindow();
    oqSettle();
    // The save is written before `&& saved`, so it still runs after an earlier picture has failed.
    // Only the combined result is kept.
    saved = oqSavePicture(update->window()->grab(), output + QStringLiteral("/update-panel.png")) && saved;
    update->closeWindow();

    // A check the user asks for, answered with the running version.
    OQTestHttpServer server;
    // A copy of the bundle's Info.plist is written with OQUpdateURL set to the local server. The
    // bundle's resource path is then switched to that copy before the manager is created. The real
    // path is kept in bundlePath and put back only after the check is over.
    QTemporaryDir resources;
    QVariantMap infoDictionary = OQBundle::mainBundle()->infoDictionary();
    infoDictionary.insert(QStringLiteral("OQUpdateURL"), server.url(QStringLiteral("/update.xml")).toString());
    OQPropertyList::writeFile(infoDictionary, resources.filePath(QStringLiteral("Info.plist")));
    const QString bundlePath = OQBundle::mainBundle()->resourcePath();
    OQBundle::setResourcesPathForTesting(resources.path());
    OQUpdateManager manager;
    // The reply names manager.version() as the current version, so the check finds nothing newer
    // than the running program.
    server.setReply({ 200, "text/xml",
        "<update><versioncurrent><number>" + manager.version().toUtf8()
            + "</number><description/><url>https://example.org</url><lang>en</lang></versioncurrent></update>" });
    // The alert is modal, so it is found by polling activeModalWidget every 50 ms. Polling stops
    // at the first hit, and the alert is grabbed and then closed. The timer starts before the
    // check, so it is already running when the alert appears.
    QTimer grabAlert;
    QObject::connect(&grabAlert, &QTimer::timeout, &grabAlert, [&] {
        if (QWidget* alert = QApplication::activeModalWidget()) {
            grabAlert.stop();
            oqSettle();
            saved = oqSavePicture(alert->grab(), output + QStringLiteral("/update-up-to-date-alert.png")) && saved;
            alert->close();
        }
    });
    grabAlert.start(50);
    QEventLoop done;
    // The quit connection is made before the check starts, so a finish during the loop is not
    // missed. The exec is skipped when checkForUpdate has already ended the check, because nothing
    // would then quit the loop.
    QObject::connect(&manager, &OQUpdateManager::updateCheckFinished, &done, &QEventLoop::quit);
    manager.checkForUpdate(true, true);
    if (manager.isCheckRunning())
        done.exec();
    OQBundle::setResourcesPathForTesting(bundlePath);
    curl_global_cleanup();
    // The exit code is 0 only if every one of the three pictures was saved.
    return saved ? 0 : 1;
}
