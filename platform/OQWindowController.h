#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <utility>

// The base of every panel. The controller makes the panel's window (an empty dialog that the subclass
// fills, for example with a Designer form's setupUi) and owns it. A panel is shown as a sheet on a
// parent window or as a window of its own, and owns itself while open: when its sheet ends or its
// window closes it deletes itself (deleteLater), so panels are always created with new.
// Every way of closing the window (closeWindow, the window manager's close button, Escape) asks
// windowShouldClose first; a window closed as a sheet ends the sheet.
class OQWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int OQCASCADE_X = 20;
    static constexpr int OQCASCADE_Y = 20;

    OQWindowController();
    ~OQWindowController() override;

    QDialog* window() const { return _window; }

    // Shows the window (or sheet) and brings it to the front.
    virtual void showWindow();

    // The panel pattern: begins the window as a sheet on the parent window, or shows it as a window of
    // its own when there is none.
    void showAsSheetOrWindow(QWidget* parentWindow);
    void beginSheet(QWidget* parentWindow);
    bool isSheet() const;

    // Answers true; panels override it to veto closing.
    virtual bool windowShouldClose();

    // Asks windowShouldClose and, when it agrees, ends the sheet or closes the window.
    void closeWindow();

    // Runs the window application-modal until it closes or the run is stopped (OQApplicationModal);
    // answers the run's code. The panel may already be deleted when this returns.
    int runModal();

protected:
    // Called once the sheet has ended and its window is hidden, just before the panel releases itself.
    virtual void sheetDidEnd(int returnCode);
    // Called when a window that is not a sheet closes, before it is hidden and the panel releases itself.
    virtual void windowWillClose();

    // Places the window's top-left corner OQCASCADE_X right of and OQCASCADE_Y below that of the other
    // window's frame, or centres it on the screen when there is no other window.
    void placeWindowCascadingRelativeTo(QWidget* otherWindow);

private:
    class Window;

    // The window's close event was accepted: the panel goes once the event is over.
    void standaloneWindowClosing();
    void sheetEnded(int returnCode);

    QPointer<QDialog> _window;
    bool _closed = false;
    // closeWindow has asked windowShouldClose already.
    bool _closeAgreed = false;
};

// The one panel of its kind: made by `make` on first use, brought to the front when asked for again
// while it is open, forgotten when it closes (the panel deletes itself, which clears `shared`).
// `make` answers a new panel or null when it cannot be made.
template <typename Panel, typename Make> Panel* oqSinglePanel(QPointer<Panel>& shared, Make&& make)
{
    if (shared)
        shared->showWindow();
    else
        shared = std::forward<Make>(make)();
    return shared;
}
