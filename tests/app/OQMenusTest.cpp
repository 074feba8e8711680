/*
 * Builds the settings and tools menus through their factories and checks that every item is tagged
 * with its position, whether or not the title item is included. It also checks that triggering an
 * item passes that tag to the shared action callback.
 */
#include "views/OQSettingsMenu.h"
#include "views/OQToolsMenu.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace {
struct Item {
    int tag;
    QString title;
    bool operator==(const Item&) const = default;
};

QList<Item> itemsOf(const QMenu* menu)
{
    QList<Item> items;
    for (const QAction* action : menu->actions())
        items.append({ OQTaggedMenu::tag(action), action->text() });
    return items;
}
}

TEST(OQMenus, ItemsAreTaggedByPositionWithOrWithoutTheTitle)
{
    QObject target;
    QList<int> triggered;
    const OQTaggedMenu::Action action = [&](QAction* item) { triggered.append(OQTaggedMenu::tag(item)); };

    std::unique_ptr<QMenu> settings(OQSettingsMenu::settingsMenuWithTarget(&target, action, true));
    EXPECT_EQ(itemsOf(settings.get()),
        (QList<Item> { { 0, QStringLiteral("Settings") }, { 1, QStringLiteral("Change Backup Items") },
            { 2, QStringLiteral("Change Backup Settings") }, { 3, QStringLiteral("Show Backup Log") },
            { 4, QStringLiteral("Verify Backup") }, { 5, QStringLiteral("Remove Backup") } }));
    // With the title left out, the tools menu starts at tag 1, so the tags still count the missing
    // title.
    std::unique_ptr<QMenu> tools(OQToolsMenu::toolsMenuWithTarget(&target, action, false));
    EXPECT_EQ(itemsOf(tools.get()),
        (QList<Item> { { 1, QStringLiteral("Create Backup Plan") }, { 2, QStringLiteral("Share Photos Online") } }));

    // Settings index 4 carries tag 4 because its title takes index 0. Tools index 1 carries tag 2
    // because its title was left out, so the callback records 4 and then 2.
    settings->actions().at(4)->trigger();
    tools->actions().at(1)->trigger();
    EXPECT_EQ(triggered, (QList<int> { 4, 2 }));
}
