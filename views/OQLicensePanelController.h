#pragma once

#include "platform/OQWindowController.h"

// The program's licence text.
class OQLicensePanelController final : public OQWindowController {
    Q_OBJECT

public:
    // Shows the licence as a sheet on the window, or as a window of its own when there is none.
    // The panel goes away when it is closed.
    static OQLicensePanelController* licensePanelOnWindow(QWidget* window);

    // The licence as the panel shows it (HTML); empty when the bundle has none.
    static QString licenseText();

private:
    OQLicensePanelController();
};
