#pragma once

#include "kit/core/OQFilter.h"

#include <functional>

class OQWindowController;

// How a panel that edits a list of filters (the items to back up, the exclusions) answers its target:
// exactly once, with the new filters when the user confirms, and with no change for every other way the
// panel closes (Cancel, Escape, the window's close button, its parent window going).
class OQFilterPanelAnswer final {
public:
    using Tell = std::function<void(bool changed, const OQFilterList& filters)>;

    explicit OQFilterPanelAnswer(Tell tell);

    // Tells the target the new filters, then closes the panel's window.
    void finish(OQWindowController* panel, const OQFilterList& filters);
    // From the panel's windowShouldClose: tells the target nothing changed unless it was told already.
    // The window may always close.
    bool windowShouldClose();

private:
    Tell _tell;
    bool _told = false;
};
