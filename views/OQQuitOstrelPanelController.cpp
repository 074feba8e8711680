/*
 * Shows a modal notice at quit time that backups go on, unless the user has turned it off. The
 * check box writes the DontShowQuitMessage default as soon as it toggles, and the next call to
 * showQuitOstrelPanelController reads that default to skip the panel.
 */
#include "views/OQQuitOstrelPanelController.h"

#include "platform/OQUserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

void OQQuitOstrelPanelController::showQuitOstrelPanelController()
{
    // Once the default is set, this returns before building any widget.
    if (OQUserDefaults::standardUserDefaults()->boolForKey(DontShowQuitMessage))
        return;
    auto* panel = new OQQuitOstrelPanelController;
    // The panel is built only when it is about to be shown.
    panel->runModal();
}

OQQuitOstrelPanelController::OQQuitOstrelPanelController()
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("quitOstrelPanel"));
    panel->setWindowTitle(tr("Quit Ostrel Quorvane"));

    auto* icon = new QLabel(panel);
    // The icon size follows the style's message box metric, so it matches standard message boxes.
    const int side = panel->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, panel);
    // The application's window icon is preferred, and the style's information icon is used when no
    // window icon is set.
    icon->setPixmap(QApplication::windowIcon().isNull()
            ? panel->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side)
            : QApplication::windowIcon().pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);

    auto* message = new QLabel(tr("Your backups go on while Quorvane is closed."), panel);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* information
        = new QLabel(tr("Ostrel Background Service keeps backing up your files as your backup plans say. "
                        "Open Ostrel Quorvane again to follow their progress, change them or restore files."),
            panel);
    information->setWordWrap(true);
    information->setMinimumWidth(360);

    auto* dontShow = new QCheckBox(tr("Do not show this message again"), panel);
    dontShow->setObjectName(DontShowQuitMessage);
    // Starts from the stored value, which is always false here, because a true value returns early
    // in showQuitOstrelPanelController.
    dontShow->setChecked(OQUserDefaults::standardUserDefaults()->boolForKey(DontShowQuitMessage));
    // Each toggle writes the default at once, so the choice holds however the panel is closed.
    connect(dontShow, &QCheckBox::toggled, this,
        [](bool checked) { OQUserDefaults::standardUserDefaults()->setBool(checked, DontShowQuitMessage); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, panel);
    connect(buttons, &QDialogButtonBox::accepted, this, &OQWindowController::closeWindow);

    auto* layout = new QGridLayout(panel);
    // The fixed-size layout keeps the dialog at its contents' size, and information's minimum
    // width sets how wide the wrapped text runs.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(10);
    // The icon spans the three text rows, and the button box below spans both columns in row 3.
    layout->addWidget(icon, 0, 0, 3, 1);
    layout->addWidget(message, 0, 1);
    layout->addWidget(information, 1, 1);
    layout->addWidget(dontShow, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
}
