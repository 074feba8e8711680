#include "platform/OQApplicationModal.h"

#include "platform/OQException.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {
// One run: its event loop, the code it ends with, and the watch on its window that ends it when the
// window goes away, so that a closed window can never leave the application in an endless loop.
class OQModalSession final : public QObject {
public:
    explicit OQModalSession(QWidget* window)
        : window(window)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { stop(OQApplicationModal::NSRunStoppedResponse); });
    }

    void stop(int returnCode)
    {
        if (stopped)
            return;
        stopped = true;
        code = returnCode;
        loop.exit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Hide && !event->spontaneous())
            stop(OQApplicationModal::NSRunStoppedResponse);
        return false;
    }

    QPointer<QWidget> window;
    QEventLoop loop;
    bool stopped = false;
    int code = OQApplicationModal::NSRunStoppedResponse;
};

// Innermost run last. Windows are main-thread objects, and so are the runs.
std::vector<OQModalSession*> sessions;

void setModality(QWidget* window, Qt::WindowModality modality)
{
    if (window->windowModality() == modality)
        return;
    // Qt applies a new modality only when the window is shown again.
    const bool visible = window->isVisible();
    if (visible)
        window->hide();
    window->setWindowModality(modality);
    if (visible)
        window->show();
}
}

int OQApplicationModal::runModalForWindow(QWidget* window)
{
    OQAssert(window != nullptr);
    QWidget* modalWindow = window->window();
    const Qt::WindowModality previousModality = modalWindow->windowModality();
    setModality(modalWindow, Qt::ApplicationModal);
    modalWindow->show();
    modalWindow->raise();
    modalWindow->activateWindow();

    OQModalSession session(modalWindow);
    sessions.push_back(&session);
    session.loop.exec(QEventLoop::DialogExec);
    sessions.erase(std::find(sessions.begin(), sessions.end(), &session));

    if (session.window) {
        session.window->removeEventFilter(&session);
        setModality(session.window, previousModality);
    }
    return session.code;
}

void OQApplicationModal::stopModal()
{
    stopModalWithCode(NSRunStoppedResponse);
}

void OQApplicationModal::stopModalWithCode(int returnCode)
{
    if (!sessions.empty())
        sessions.back()->stop(returnCode);
}

void OQApplicationModal::abortModal()
{
    stopModalWithCode(NSRunAbortedResponse);
}

QWidget* OQApplicationModal::modalWindow()
{
    return sessions.empty() ? nullptr : sessions.back()->window.data();
}
