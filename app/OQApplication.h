#pragma once

#include <QApplication>

// The client's application object. An exception that escapes a slot or an event handler is the last
// thing the event loop may see: it is logged here and the event counts as unhandled, so that one failed
// command never takes the client down with it.
class OQApplication final : public QApplication {
    Q_OBJECT

public:
    OQApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
