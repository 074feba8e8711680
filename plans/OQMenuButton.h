#pragma once

#include <QMenu>
#include <QPointer>
#include <QPushButton>

// A button that pulls down a menu when clicked. As in a pull-down menu, the menu's first item is its
// title and is not offered. The menu opens 3 pixels left of the button and 3 pixels below it.
class OQMenuButton final : public QPushButton {
    Q_OBJECT

public:
    explicit OQMenuButton(QWidget* parent = nullptr);
    explicit OQMenuButton(const QString& text, QWidget* parent = nullptr);

    // The menu is not owned.
    void setPullDownMenu(QMenu* menu);
    QMenu* pullDownMenu() const { return _menu; }

private:
    void popUpMenu();

    QPointer<QMenu> _menu;
};
