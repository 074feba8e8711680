#include "platform/OQWindowController.h"

#include "platform/OQApplicationModal.h"
#include "platform/OQSheet.h"

#include <QCloseEvent>
#include <QDialog>
#include <QScreen>

// The panel's window sends every request to close (the window manager's close button, close(), the
// Escape key's reject, accept) through the controller, so that none of them bypasses windowShouldClose.
class OQWindowController::Window final : public QDialog {
public:
    explicit Window(OQWindowController* controller)
        : _controller(controller)
    {
    }

    void done(int) override { _controller->closeWindow(); }

protected:
    // A window of its own closes as any window does once the controller agrees, so that the application
    // quits when it was its last window; a sheet's window ends its sheet instead.
    void closeEvent(QCloseEvent* event) override
    {
        if (_controller->_closed) {
            event->accept();
        } else if (_controller->isSheet()) {
            event->ignore();
            _controller->closeWindow();
        } else if (_controller->_closeAgreed || _controller->windowShouldClose()) {
            _controller->standaloneWindowClosing();
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    OQWindowController* _controller;
};

OQWindowController::OQWindowController()
    : _window(new Window(this))
{
    // A window destroyed from outside (a sheet goes with its parent window) takes the panel with it.
    connect(_window, &QObject::destroyed, this, [this] {
        _closed = true;
        deleteLater();
    });
}

OQWindowController::~OQWindowController()
{
    if (_window) {
        disconnect(_window, nullptr, this, nullptr);
        delete _window.data();
    }
}

void OQWindowController::showWindow()
{
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void OQWindowController::showAsSheetOrWindow(QWidget* parentWindow)
{
    if (parentWindow)
        beginSheet(parentWindow);
    else
        showWindow();
}

void OQWindowController::beginSheet(QWidget* parentWindow)
{
    OQSheet::beginSheet(_window, parentWindow, [this](int returnCode) { sheetEnded(returnCode); });
}

bool OQWindowController::isSheet() const
{
    return OQSheet::isSheet(_window);
}

bool OQWindowController::windowShouldClose()
{
    return true;
}

void OQWindowController::closeWindow()
{
    if (_closed || !windowShouldClose())
        return;
    if (isSheet()) {
        OQSheet::endSheet(_window, OQApplicationModal::NSRunStoppedResponse);
    } else {
        _closeAgreed = true;
        _window->close();
    }
}

int OQWindowController::runModal()
{
    return OQApplicationModal::runModalForWindow(_window);
}

void OQWindowController::sheetDidEnd(int) { }

void OQWindowController::windowWillClose() { }

void OQWindowController::placeWindowCascadingRelativeTo(QWidget* otherWindow)
{
    _window->ensurePolished();
    if (!_window->testAttribute(Qt::WA_Resized))
        _window->adjustSize();
    if (otherWindow) {
        _window->move(otherWindow->window()->frameGeometry().topLeft() + QPoint(OQCASCADE_X, OQCASCADE_Y));
    } else {
        QRect frame = _window->frameGeometry();
        frame.moveCenter(_window->screen()->availableGeometry().center());
        _window->move(frame.topLeft());
    }
}

void OQWindowController::standaloneWindowClosing()
{
    _closed = true;
    windowWillClose();
    deleteLater();
}

void OQWindowController::sheetEnded(int returnCode)
{
    _closed = true;
    sheetDidEnd(returnCode);
    deleteLater();
}
