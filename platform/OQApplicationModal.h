#pragma once

class QWidget;

// Application-modal runs of a window: while a run lasts, the window is the only one of the application
// that takes input, and runModalForWindow does not return. Runs nest; stopModal and its variants end
// the innermost one.
class OQApplicationModal final {
public:
    OQApplicationModal() = delete;

    static constexpr int NSRunStoppedResponse = -1000;
    static constexpr int NSRunAbortedResponse = -1001;

    // Shows the window application-modal and runs the event loop until the run is stopped, or until the
    // window is closed (hidden) or destroyed, which ends it with NSRunStoppedResponse. Answers the code
    // the run was stopped with. The window's previous modality is restored afterwards.
    static int runModalForWindow(QWidget* window);

    // End the innermost run once control returns to its event loop; without a run they do nothing.
    // The first stop of a run decides its code.
    static void stopModal();
    static void stopModalWithCode(int returnCode);
    static void abortModal();

    // The window of the innermost run, or nullptr.
    static QWidget* modalWindow();
};
