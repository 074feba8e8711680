#pragma once

#include "views/OQTaggedMenu.h"

#include <QCoreApplication>

// The commands on one plan: 1 change its items, 2 change its settings, 3 show its log, 4 verify it,
// 5 remove it; 0 is the title item "Settings".
class OQSettingsMenu final {
    Q_DECLARE_TR_FUNCTIONS(OQSettingsMenu)

public:
    enum Tag {
        SettingsTitle = 0,
        ChangeBackupItems = 1,
        ChangeBackupSettings = 2,
        ShowBackupLog = 3,
        VerifyBackup = 4,
        RemoveBackup = 5
    };

    OQSettingsMenu() = delete;

    static QMenu* settingsMenuWithTarget(
        QObject* target, const OQTaggedMenu::Action& action, bool includeSettingsTitle, QWidget* parent = nullptr);
};
