#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// The base of sub-views: the controller owns a view that its subclass builds (for example from a
// Designer form). The view usually ends up in another window's layout; whichever goes first, the
// controller or that window, takes the view with it.
class OQViewController : public QObject {
    Q_OBJECT

public:
    OQViewController();
    ~OQViewController() override;

    QWidget* view() const { return _view; }

protected:
    // Takes the view over, replacing (and deleting) any earlier one.
    void setView(QWidget* view);

private:
    QPointer<QWidget> _view;
};
