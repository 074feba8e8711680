#pragma once

#include "platform/OQWindowController.h"

#include <QByteArray>

class OQPasswordPanelController;
class QLineEdit;

// Told how the password panel closed.
class OQPasswordPanelTarget {
public:
    virtual ~OQPasswordPanelTarget() = default;
    // Before the panel closes: with changes, the password hashed once (the form a plan carries); without
    // (Cancel), an empty one.
    virtual void passwordPanel(
        OQPasswordPanelController* panel, bool willCloseWithChanges, const QByteArray& hashedPassword)
        = 0;
    // After a password was given and the panel has closed.
    virtual void passwordPanelDidClose(OQPasswordPanelController*) { }
};

// Asks for the password of an encrypted destination, typed twice. The typed text is hashed at once and
// the fields are cleared; only the hash leaves the panel, and neither is ever logged.
class OQPasswordPanelController final : public OQWindowController {
    Q_OBJECT

public:
    // Runs the panel as a sheet on the window, or as a window of its own without one. The target must
    // outlive the panel (a sheet goes with its window).
    static OQPasswordPanelController* passwordPanelOnWindow(QWidget* window, OQPasswordPanelTarget* target);

    // Both fields empty: an alert asks for a password. Equal: the target gets the hash and the panel
    // closes. Different (one of them empty included): an alert says they do not match. The panel stays
    // open after an alert.
    void onOk();
    // Cancel, Escape and the window's close button: the target gets no password.
    void onCancel();
    void onHelp();

    bool windowShouldClose() override;

private:
    explicit OQPasswordPanelController(OQPasswordPanelTarget* target);

    void clearFields();

    QLineEdit* _enterPasswordField;
    QLineEdit* _confirmPasswordField;
    OQPasswordPanelTarget* _target;
    // The target was told how the panel closes.
    bool _targetTold = false;
};
