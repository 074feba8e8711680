#pragma once

// The user guide of the bundle ("OstrelQuorvaneUserGuide.htm"), which the Help buttons of the plan
// panels open in the desktop's browser.
class OQUserGuide final {
public:
    OQUserGuide() = delete;

    // False, with an error in the log, when the guide is missing or cannot be opened.
    static bool open();
};
