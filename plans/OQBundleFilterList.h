#pragma once

#include "kit/core/OQFilter.h"

#include <QString>

// The filters of a list in the bundle's resources ("ZerevUrevo", "FlickrZerevUrevo", "Exclusions"...):
// <resources>/<name>.plist, a dictionary whose "filters" array holds filter dictionaries.
//
// A folder in a list may start with one of the user's folders, which differ from user to user and from
// language to language; they become the user's own folder, written with "~" when it is in the home folder:
//   $XDG_DESKTOP_DIR, $XDG_DOCUMENTS_DIR, $XDG_MUSIC_DIR, $XDG_PICTURES_DIR, $XDG_VIDEOS_DIR (the user's
//   folders of that kind), $XDG_CONFIG_HOME (~/.config), $XDG_DATA_HOME (~/.local/share).
// A list that is missing, unreadable, too large or of another shape gives no filter; an entry the
// filters factory refuses, or with an unknown folder name, is left out. Each is logged once, as a warning.
class OQBundleFilterList final {
public:
    OQBundleFilterList() = delete;

    static constexpr qint64 MaxListBytes = 1024 * 1024;

    static OQFilterList filtersNamed(const QString& listName);
    // The filters of a list's contents; `listName` names it in the log.
    static OQFilterList filtersFromList(const QVariant& list, const QString& listName);
    // The folder with its leading user folder name replaced; nothing for an unknown name.
    static std::optional<QString> resolvedFolder(const QString& folder);
};
