#pragma once

#include "platform/OQWindowController.h"

// The preferences window.
class OQPreferencesPanelController final : public OQWindowController {
public:
    OQPreferencesPanelController() = delete;

    // The one preferences window, made on first use; none when it cannot be made.
    static OQPreferencesPanelController* preferencesPanelController();
};
