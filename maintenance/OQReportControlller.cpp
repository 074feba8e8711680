/*
 * Builds a read-only report viewer: a fixed-width, unwrapped text view above an OK button, laid
 * out on the dialog the base window controller provides. The constructor is private, so the static
 * factory is the only way to create one; it shows the panel as a sheet or as a window, and OK
 * closes it through the base controller.
 */
#include "maintenance/OQReportControlller.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

OQReportControlller* OQReportControlller::displayRaportSheetOnWindow(QWidget* parentWindow, const QString& report)
{
    auto* panel = new OQReportControlller(report);
    panel->showAsSheetOrWindow(parentWindow);
    return panel;
}

OQReportControlller::OQReportControlller(const QString& report)
    : _text(new QPlainTextEdit)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("reportPanel"));
    panel->setWindowTitle(tr("Configuration Report"));
    _text->setObjectName(QStringLiteral("reportText"));
    _text->setReadOnly(true);
    _text->setLineWrapMode(QPlainTextEdit::NoWrap);
    _text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    _text->setPlainText(report);
    // Puts the cursor back at the start so the view opens on the report's first line.
    _text->moveCursor(QTextCursor::Start);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, panel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OQReportControlller::onOK);

    auto* layout = new QVBoxLayout(panel);
    // Adding the text view to the layout reparents it to the dialog, which owns it from then on;
    // the stretch factor gives it all the extra height.
    layout->addWidget(_text, 1);
    layout->addWidget(buttons);
    panel->resize(640, 480);
}

void OQReportControlller::onOK()
{
    closeWindow();
}

QString OQReportControlller::report() const
{
    return _text->toPlainText();
}
