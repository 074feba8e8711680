/*
 * Pops up a menu, which the button does not own, when the button is clicked. The first action is
 * hidden again at every click, and the menu opens just below the button's lower left corner.
 */
#include "plans/OQMenuButton.h"

OQMenuButton::OQMenuButton(QWidget* parent)
    : OQMenuButton(QString(), parent)
{
}

OQMenuButton::OQMenuButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    connect(this, &QPushButton::clicked, this, &OQMenuButton::popUpMenu);
}

void OQMenuButton::setPullDownMenu(QMenu* menu)
{
    _menu = menu;
}

void OQMenuButton::popUpMenu()
{
    // Once the menu has been deleted the pointer reads null and a click does nothing.
    if (!_menu)
        return;
    const QList<QAction*> actions = _menu->actions();
    // The first action is hidden at every click, so an action added first after the menu was set
    // is hidden too.
    if (!actions.isEmpty())
        actions.first()->setVisible(false);
    _menu->popup(mapToGlobal(QPoint(-3, height() + 3)));
}
