#pragma once

#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QObject;
class QWidget;

// Menus whose items are told apart by a tag, their index in the menu's list of titles: the first
// title is the menu's own title item (tag 0). Every item runs the one action, which reads the tag.
class OQTaggedMenu final {
public:
    using Action = std::function<void(QAction* sender)>;

    OQTaggedMenu() = delete;

    // titles are already translated. Without the title item the tags start at 1. The action runs
    // in the target's thread, and only while the target lives.
    static QMenu* menuWithTitles(
        const QStringList& titles, QObject* target, const Action& action, bool includeTitle, QWidget* parent);
    static int tag(const QAction* item);
};
