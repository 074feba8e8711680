/*
 * Builds the restore-destination menu from five titles, listed in the order of the Tag values 0 to
 * 4, and names it "restoreToMenu" so it can be found by object name.
 */
#include "restore/OQRestoreMenu.h"

#include <QMenu>

QMenu* OQRestoreMenu::restoreMenuWithTarget(
    QObject* target, const OQTaggedMenu::Action& action, bool includeRestoreToTitle, QWidget* parent)
{
    const QStringList titles { tr("Restore ..."), tr("to original location"), tr("to current user location"),
        tr("to my desktop"), tr("to a new folder") };
    QMenu* menu = OQTaggedMenu::menuWithTitles(titles, target, action, includeRestoreToTitle, parent);
    menu->setObjectName(QStringLiteral("restoreToMenu"));
    return menu;
}
