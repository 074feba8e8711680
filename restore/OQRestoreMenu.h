#pragma once

#include "views/OQTaggedMenu.h"

#include <QCoreApplication>

class QMenu;

// The destinations a restore can go to, as a menu whose items are told apart by their tag.
class OQRestoreMenu final {
    Q_DECLARE_TR_FUNCTIONS(OQRestoreMenu)

public:
    enum Tag { RestoreTo = 0, ToOriginalLocation = 1, ToCurrentUser = 2, ToDesktop = 3, ToNewFolder = 4 };

    OQRestoreMenu() = delete;

    // With includeRestoreToTitle the first item is the pull-down's title "Restore ...".
    static QMenu* restoreMenuWithTarget(
        QObject* target, const OQTaggedMenu::Action& action, bool includeRestoreToTitle, QWidget* parent = nullptr);
};
