/*
 * Shows an OQAlert as an OQAlertDialog, either run with exec by runModal or handed to OQSheet for
 * a sheet. When an OQAlertResponder is installed, both paths give the alert to it instead and
 * build no dialog. The dialog has the icon on the left, the bold message, the informative text if
 * there is one, and a button row built from the last title to the first. Each button answers
 * NSAlertFirstButtonReturn plus its position, ending the sheet or the exec run.
 */
#include "platform/OQAlert.h"

#include "platform/OQAlertResponder.h"
#include "platform/OQSheet.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {
QStyle::StandardPixmap iconOf(OQAlert::NSAlertStyle alertStyle)
{
    // NSWarningAlertStyle and any value outside the enum both fall through to the warning icon.
    switch (alertStyle) {
    case OQAlert::NSInformationalAlertStyle:
        return QStyle::SP_MessageBoxInformation;
    case OQAlert::NSCriticalAlertStyle:
        return QStyle::SP_MessageBoxCritical;
    case OQAlert::NSWarningAlertStyle:
        break;
    }
    return QStyle::SP_MessageBoxWarning;
}

QLabel* textLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    // Plain text: alert texts carry file names and server answers, which must not be read as markup.
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(360);
    return label;
}

// The alert's window. A button click answers with the button's code: it ends the sheet when the dialog
// is one, or the application-modal run otherwise.
class OQAlertDialog final : public QDialog {
public:
    explicit OQAlertDialog(const OQAlert& alert)
    {
        // Only the title hint is kept, so the window has no close button; the buttons or Escape
        // end the dialog.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        auto* layout = new QGridLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->setHorizontalSpacing(16);

        auto* icon = new QLabel(this);
        const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(iconOf(alert.alertStyle()), nullptr, this).pixmap(iconSize, iconSize));
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        layout->addWidget(icon, 0, 0, 2, 1);

        QLabel* message = textLabel(alert.messageText(), QStringLiteral("messageText"), this);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        layout->addWidget(message, 0, 1);
        if (!alert.informativeText().isEmpty())
            layout->addWidget(textLabel(alert.informativeText(), QStringLiteral("informativeText"), this), 1, 1);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        const QStringList titles = alert.buttonTitles();
        // Example: with titles "Save" and "Cancel", Cancel (1001) is added first, on the left, and
        // Save (1000) ends up rightmost as the default button.
        for (qsizetype index = titles.size() - 1; index >= 0; --index) {
            auto* button = new QPushButton(titles[index], this);
            const int returnCode = OQAlert::NSAlertFirstButtonReturn + int(index);
            connect(button, &QPushButton::clicked, this, [this, returnCode] { answer(returnCode); });
            buttons->addWidget(button);
            if (index == 0) {
                button->setDefault(true);
                button->setFocus();
            }
            // The mnemonic ampersands are dropped, and the title is compared with the translated
            // "Cancel", so "&Cancel" also matches.
            if (QString(titles[index]).remove(QLatin1Char('&')) == OQAlert::tr("Cancel"))
                _escapeCode = returnCode;
        }
        // A single button answers Escape whatever its title is.
        if (titles.size() == 1)
            _escapeCode = OQAlert::NSAlertFirstButtonReturn;
        layout->addLayout(buttons, 2, 0, 1, 2);
    }

    void reject() override
    {
        // When no button answers Escape, Escape and any other reject leave the dialog open.
        if (_escapeCode)
            answer(_escapeCode);
    }

private:
    void answer(int returnCode)
    {
        if (OQSheet::isSheet(this))
            OQSheet::endSheet(this, returnCode);
        else
            done(returnCode);
    }

    int _escapeCode = 0;
};
}

OQAlert::OQAlert(QString messageText, QString informativeText, QStringList buttonTitles, NSAlertStyle alertStyle)
    : _messageText(std::move(messageText))
    , _informativeText(std::move(informativeText))
    , _buttonTitles(std::move(buttonTitles))
    , _alertStyle(alertStyle)
{
}

QStringList OQAlert::buttonTitles() const
{
    return _buttonTitles.isEmpty() ? QStringList { tr("OK") } : _buttonTitles;
}

int OQAlert::runModal()
{
    if (OQAlertResponder* responder = OQAlertResponder::installed())
        return responder->respond({ _messageText, _informativeText, buttonTitles(), _alertStyle, false, nullptr });

    OQAlertDialog dialog(*this);
    return dialog.exec();
}

void OQAlert::beginSheetModalForWindow(QWidget* window, std::function<void(int returnCode)> completion)
{
    if (!window) {
        // With no window, the alert runs application-modal and completion is called synchronously.
        const int returnCode = runModal();
        if (completion)
            completion(returnCode);
        return;
    }

    if (OQAlertResponder* responder = OQAlertResponder::installed()) {
        const int returnCode
            = responder->respond({ _messageText, _informativeText, buttonTitles(), _alertStyle, true, window });
        // Using the window as the timer's context defers completion to the event loop, and drops
        // it if the window is destroyed first.
        QTimer::singleShot(0, window, [completion = std::move(completion), returnCode] {
            if (completion)
                completion(returnCode);
        });
        return;
    }

    // The dialog lives on the heap and is deleted later in the sheet's completion, since that
    // completion runs from the dialog's own click handling.
    auto* dialog = new OQAlertDialog(*this);
    OQSheet::beginSheet(dialog, window, [dialog, completion = std::move(completion)](int returnCode) {
        dialog->deleteLater();
        if (completion)
            completion(returnCode);
    });
}
