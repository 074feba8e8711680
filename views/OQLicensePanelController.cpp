/*
 * Builds a panel that shows the bundled HTML licence in a text browser with a Close button.
 * licensePanelOnWindow makes the panel and shows it as a sheet or as a window, and licenseText
 * reads the file that the panel loads.
 */
#include "views/OQLicensePanelController.h"

#include "kit/core/OQLogger.h"
#include "platform/OQBundle.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// The licence is kept as HTML: Qt's text views do not read RTF.
const QString licenseResource = QStringLiteral("License");
const QString licenseType = QStringLiteral("html");
// Files larger than one mebibyte are refused rather than read whole into memory.
constexpr qint64 largestLicense = 1024 * 1024;
}

OQLicensePanelController* OQLicensePanelController::licensePanelOnWindow(QWidget* window)
{
    auto* panel = new OQLicensePanelController;
    panel->showAsSheetOrWindow(window);
    return panel;
}

QString OQLicensePanelController::licenseText()
{
    QFile file(OQBundle::mainBundle()->pathForResource(licenseResource, licenseType));
    // A missing resource, an unreadable file or an oversized file each give an empty string, which
    // leaves the browser blank.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestLicense) {
        OQLogError(QStringLiteral("Unable to read the licence %1").arg(file.fileName()));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

OQLicensePanelController::OQLicensePanelController()
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("licensePanel"));
    panel->setWindowTitle(tr("License"));
    panel->resize(600, 520);

    auto* text = new QTextBrowser(panel);
    text->setObjectName(QStringLiteral("licenseText"));
    // Links in the licence open in the desktop browser instead of replacing the text.
    text->setOpenExternalLinks(true);
    text->setHtml(licenseText());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
    // The box's Close button emits rejected, which closes the panel.
    connect(buttons, &QDialogButtonBox::rejected, this, &OQWindowController::closeWindow);

    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(text);
    layout->addWidget(buttons);
}
