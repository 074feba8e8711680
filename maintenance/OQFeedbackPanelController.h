#pragma once

// The panel that sends the user's feedback.
class OQFeedbackPanelController final {
public:
    OQFeedbackPanelController() = delete;

    static void displayFeedbackPanel();
};
