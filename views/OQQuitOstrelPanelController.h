#pragma once

#include "platform/OQWindowController.h"

// The notice shown when the program quits: the backups go on without it. Its check box sets
// "dontShowQuitMessage", which keeps the notice from showing again.
class OQQuitOstrelPanelController final : public OQWindowController {
    Q_OBJECT

public:
    // The user default that keeps the notice from showing.
    static inline const QString DontShowQuitMessage = QStringLiteral("dontShowQuitMessage");

    // Runs the notice modally unless the user asked not to see it; returns once it is closed.
    static void showQuitOstrelPanelController();

private:
    OQQuitOstrelPanelController();
};
