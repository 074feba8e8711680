#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// An alert: a message in bold, an informative text below it and buttons, shown application-modal (runModal) or as a
// sheet on a window. The answer is the clicked button's position: NSAlertFirstButtonReturn for the first button added,
// then 1001, 1002... The first button is the default one and sits at the right end; Escape answers a button titled
// "Cancel", or the only button when there is one.
// While an OQAlertResponder is installed, alerts are answered by it and nothing is shown.
class OQAlert final {
    Q_DECLARE_TR_FUNCTIONS(OQAlert)

public:
    enum NSAlertStyle { NSWarningAlertStyle = 0, NSInformationalAlertStyle = 1, NSCriticalAlertStyle = 2 };

    static constexpr int NSAlertFirstButtonReturn = 1000;
    static constexpr int NSAlertSecondButtonReturn = 1001;
    static constexpr int NSAlertThirdButtonReturn = 1002;

    explicit OQAlert(QString messageText, QString informativeText = {}, QStringList buttonTitles = {},
        NSAlertStyle alertStyle = NSWarningAlertStyle);

    const QString& messageText() const { return _messageText; }
    const QString& informativeText() const { return _informativeText; }
    NSAlertStyle alertStyle() const { return _alertStyle; }

    void addButtonWithTitle(const QString& title) { _buttonTitles.append(title); }
    // The titles in order; an alert given no button has one, "OK".
    QStringList buttonTitles() const;

    int runModal();

    // Shows the alert window-modal on the window (its top-level window) and returns at once; completion
    // receives the answer when the sheet ends. With no window the alert runs application-modal and
    // completion is called before this returns. If the window is destroyed first, completion is not called.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int returnCode)> completion);

private:
    QString _messageText;
    QString _informativeText;
    QStringList _buttonTitles;
    NSAlertStyle _alertStyle = NSWarningAlertStyle;
};
