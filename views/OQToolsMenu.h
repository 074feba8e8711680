#pragma once

#include "views/OQTaggedMenu.h"

#include <QCoreApplication>

// The commands that make new plans: 1 a backup plan, 2 a plan sharing photos online; 0 is the title
// item "Tools".
class OQToolsMenu final {
    Q_DECLARE_TR_FUNCTIONS(OQToolsMenu)

public:
    enum Tag { ToolsTitle = 0, CreateBackupPlan = 1, SharePhotosOnline = 2 };

    OQToolsMenu() = delete;

    static QMenu* toolsMenuWithTarget(
        QObject* target, const OQTaggedMenu::Action& action, bool includeToolsTitle, QWidget* parent = nullptr);
};
