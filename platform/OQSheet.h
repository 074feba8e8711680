#pragma once

#include <functional>

class QWidget;

// Sheets: a window attached to a parent window that blocks only that parent until the sheet ends.
// Built on window-modal Qt windows; the sheet becomes a dialog child of the parent's top-level window,
// shown at the top centre of it.
class OQSheet final {
public:
    OQSheet() = delete;

    // Attaches the sheet to the parent window and shows it. didEnd runs once, from endSheet, after the
    // sheet has been hidden. A sheet destroyed before it ends (for example with its parent window) never
    // calls didEnd.
    static void beginSheet(QWidget* sheet, QWidget* parentWindow, std::function<void(int returnCode)> didEnd);

    // Hides the sheet, detaches it from its parent's modality and calls its end handler with returnCode.
    // Ending a window that is not an attached sheet does nothing.
    static void endSheet(QWidget* sheet, int returnCode);

    static bool isSheet(const QWidget* window);
};
