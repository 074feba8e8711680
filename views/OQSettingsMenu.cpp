/*
 * Builds the settings menu for one plan through OQTaggedMenu.
 */
#include "views/OQSettingsMenu.h"

QMenu* OQSettingsMenu::settingsMenuWithTarget(
    QObject* target, const OQTaggedMenu::Action& action, bool includeSettingsTitle, QWidget* parent)
{
    // The order of the titles sets the tags, so it must follow OQSettingsMenu::Tag: index 3 is
    // Show Backup Log.
    return OQTaggedMenu::menuWithTitles({ tr("Settings"), tr("Change Backup Items"), tr("Change Backup Settings"),
                                            tr("Show Backup Log"), tr("Verify Backup"), tr("Remove Backup") },
        target, action, includeSettingsTitle, parent);
}
