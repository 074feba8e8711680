/*
 * Asks for a new encryption password typed twice and answers the target once. OK checks that a
 * password was typed and that both fields match, then hashes it once and sends it to the target.
 * Cancel and the window's close button go through windowShouldClose, which sends no change unless
 * OK already answered. The fields are cleared on both paths, before the target is told.
 */
#include "plans/OQPasswordPanelController.h"

#include "kit/core/OQPasswordUtils.h"
#include "plans/OQPasswordHash.h"
#include "plans/OQUserGuide.h"
#include "platform/OQAlert.h"
#include "platform/OQException.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

OQPasswordPanelController* OQPasswordPanelController::passwordPanelOnWindow(
    QWidget* window, OQPasswordPanelTarget* target)
{
    // The check stops before the panel is built, so the panel never holds a null target.
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget respondsToSelector:@selector(passwordPanel:willCloseWithChanges:hashedPassword:)]");
    auto* panel = new OQPasswordPanelController(target);
    panel->showAsSheetOrWindow(window);
    return panel;
}

OQPasswordPanelController::OQPasswordPanelController(OQPasswordPanelTarget* target)
    : _target(target)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("passwordPanel"));
    panel->setWindowTitle(tr("Encryption Password"));

    auto* title = new QLabel(tr("Choose the password that encrypts this backup"), panel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* explanation = new QLabel(tr("Your files are encrypted before they are stored. You need this password to "
                                      "restore them or to reattach the backup on another computer: keep it safe, "
                                      "it cannot be recovered."),
        panel);
    explanation->setWordWrap(true);

    _enterPasswordField = new QLineEdit(panel);
    _enterPasswordField->setObjectName(QStringLiteral("enterPasswordField"));
    _confirmPasswordField = new QLineEdit(panel);
    _confirmPasswordField->setObjectName(QStringLiteral("confirmPasswordField"));
    for (QLineEdit* field : { _enterPasswordField, _confirmPasswordField }) {
        // Both fields hide what is typed, so the two entries can be compared only by this code,
        // not by eye.
        field->setEchoMode(QLineEdit::Password);
        field->setMinimumWidth(240);
    }
    auto* fields = new QFormLayout;
    fields->addRow(tr("Password:"), _enterPasswordField);
    fields->addRow(tr("Confirm password:"), _confirmPasswordField);

    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, panel);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OQPasswordPanelController::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &OQPasswordPanelController::onCancel);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &OQPasswordPanelController::onHelp);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // The width is fixed at 440 and the height follows the layout's own size hint.
    panel->resize(440, panel->sizeHint().height());
}

void OQPasswordPanelController::onOk()
{
    const QString entered = _enterPasswordField->text();
    const QString confirmed = _confirmPasswordField->text();
    // A single empty field falls through to the mismatch check below: "abc" and "" give the
    // mismatch alert, not this one.
    if (entered.isEmpty() && confirmed.isEmpty()) {
        OQAlert(tr("You must type a password"),
            tr("In order to be able to encrypt your data you must supply a password."), { tr("OK") })
            .runModal();
        return;
    }
    if (entered != confirmed) {
        OQAlert(tr("Password mismatch"), tr("The passwords you entered do not match. Please try again."), { tr("OK") })
            .runModal();
        return;
    }
    // The typed text is first turned into the password form, then hashed one round; on failure the
    // alert tells the user and the panel stays open with both fields kept.
    const std::optional<QByteArray> password
        = OQPasswordHash::hashedOnceMore(OQPasswordUtils::passwordWithPlainText(entered));
    if (!password) {
        OQAlert(tr("The password could not be protected"),
            tr("There is not enough memory to protect the password now. Close other programs and try again."),
            { tr("OK") })
            .runModal();
        return;
    }
    clearFields();
    // The flag is set before the window is closed, so that windowShouldClose, which answers with
    // no change while the flag is false, does not answer a second time.
    _targetTold = true;
    _target->passwordPanel(this, true, *password);
    closeWindow();
    // The target hears that the panel closed only after the window has been closed.
    _target->passwordPanelDidClose(this);
}

void OQPasswordPanelController::onCancel()
{
    closeWindow();
}

bool OQPasswordPanelController::windowShouldClose()
{
    // Reached from Cancel, Escape or the close button before OK succeeded: the fields are cleared
    // and the target gets no change with an empty password.
    if (!_targetTold) {
        _targetTold = true;
        clearFields();
        _target->passwordPanel(this, false, QByteArray());
    }
    // Closing is never refused.
    return true;
}

void OQPasswordPanelController::onHelp()
{
    OQUserGuide::open();
}

void OQPasswordPanelController::clearFields()
{
    _enterPasswordField->clear();
    _confirmPasswordField->clear();
}
