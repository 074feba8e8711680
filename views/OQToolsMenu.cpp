/*
 * Builds the tools menu through OQTaggedMenu; the order of the titles must follow
 * OQToolsMenu::Tag, so Share Photos Online gets tag 2.
 */
#include "views/OQToolsMenu.h"

QMenu* OQToolsMenu::toolsMenuWithTarget(
    QObject* target, const OQTaggedMenu::Action& action, bool includeToolsTitle, QWidget* parent)
{
    return OQTaggedMenu::menuWithTitles({ tr("Tools"), tr("Create Backup Plan"), tr("Share Photos Online") }, target,
        action, includeToolsTitle, parent);
}
