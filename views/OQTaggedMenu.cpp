/*
 * Builds menus that store each item's index among the titles as its data, and reads that tag back.
 */
#include "views/OQTaggedMenu.h"

#include <QMenu>

QMenu* OQTaggedMenu::menuWithTitles(
    const QStringList& titles, QObject* target, const Action& action, bool includeTitle, QWidget* parent)
{
    auto* menu = new QMenu(titles.value(0), parent);
    // Starting at 1 skips the title item, so three titles then give only tags 1 and 2.
    for (int tag = includeTitle ? 0 : 1; tag < titles.size(); ++tag) {
        QAction* item = menu->addAction(titles.at(tag));
        item->setData(tag);
        QObject::connect(item, &QAction::triggered, target, [item, action] { action(item); });
    }
    return menu;
}

int OQTaggedMenu::tag(const QAction* item)
{
    // A null item gives -1, which no index can be.
    return item ? item->data().toInt() : -1;
}
