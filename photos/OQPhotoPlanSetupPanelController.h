#pragma once

#include "platform/OQWindowController.h"

class OQPhotoPlanSetupPanelController;

// Told when the photo plan wizard closes.
class OQPhotoPlanSetupPanelTarget {
public:
    virtual ~OQPhotoPlanSetupPanelTarget() = default;
    virtual void photoPlanSetupPanelWillClose(OQPhotoPlanSetupPanelController* panel) = 0;
};

// The wizard that creates a plan sharing photos on Flickr or Shutterfly.
class OQPhotoPlanSetupPanelController final : public OQWindowController {
public:
    OQPhotoPlanSetupPanelController() = delete;

    // The one wizard, shown cascaded relative to the window; the caller then runs it modally. None
    // when it cannot be made.
    static OQPhotoPlanSetupPanelController* showPhotoPlanSetupCascatingRelativeTo(
        QWidget* window, OQPhotoPlanSetupPanelTarget* target);
};
