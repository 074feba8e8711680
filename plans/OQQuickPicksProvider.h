#pragma once

#include "kit/core/OQFilter.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// The installed quick picks: bundles ("*.quickpick", see OQQuickPickBundleReader) in a folder for all users
// and one for the current user, remembered in two lists of known quick picks so that a quick pick stays
// offered (and recognised in plans) after its bundle went. Each quick pick's instance id comes from its
// name, so the same name always gives the same id.
//
// Folders: AllUsersFolder (system-wide data) and the user's data folder, ostrel/QuickPicks under
// $XDG_DATA_HOME (~/.local/share). The known lists are property lists of filter dictionaries in the kit's
// imported-quick-picks folder. A bundle or a known entry that cannot be used is left out with one warning.
// Main thread.
class OQQuickPicksProvider final {
public:
    static inline const QString AllUsersFolder = QStringLiteral("/usr/share/ostrel/QuickPicks");
    static inline const QString AllUsersQuickPicks = QStringLiteral("AllUsersQuickPicks.plist");
    static inline const QString CurrentUserQuickPicks = QStringLiteral("CurrentUserQuicks.plist");
    // Bundles looked at per folder; a folder with more is bad input, not a reason to read them all.
    static constexpr int MaxBundlesPerFolder = 256;

    // The provider of the standard folders; made on first use, never destroyed.
    static OQQuickPicksProvider* sharedInstance();
    OQQuickPicksProvider(QString allUsersFolder, QString currentUserFolder, QString knownQuickPicksFolder);

    // The quick picks to offer beside the given SmartPick filters: the known and found ones for all
    // users, then the current user's that are not among them, without those equal to a SmartPick.
    // Newly found quick picks are added to the known lists.
    OQFilterList installedQuickPicks(const OQFilterList& smartPicks) const;
    // The quick pick filters of the bundles in the folder, inactive, in name order.
    OQFilterList quickPickFiltersFromPath(const QString& folder) const;
    // The bundle's merged dictionary, or nothing (the reason is logged).
    std::optional<QVariantMap> dictionaryFromQuickPickAtPath(const QString& bundlePath) const;

    // 8-4-4-4-12 upper-case hexadecimal from chained CRC-64s of the name's UTF-8 bytes.
    static QString instanceIdFromName(const QString& name);

    const QString& allUsersFolder() const { return _allUsersFolder; }
    const QString& currentUserFolder() const { return _currentUserFolder; }

private:
    OQFilterList knownQuickPicks(const QString& fileName) const;
    // The known list followed by the found quick picks it lacks; written back when it grew.
    OQFilterList mergedQuickPicks(const QString& folder, const QString& knownFileName) const;

    QString _allUsersFolder;
    QString _currentUserFolder;
    QString _knownQuickPicksFolder;
};
