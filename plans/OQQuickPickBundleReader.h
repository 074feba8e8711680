#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// Reads a quick pick bundle: a folder "<name>.quickpick" holding
//   Contents/Versions/<version>/Resources/DefinitionPlist.strings          the definition
//   Contents/Versions/<version>/Resources/English.lproj/InfoPlist.strings  the display texts
// where <version> is the first version folder by name. Both files are property-list dictionaries; the
// result holds the display entries, then the definition's (which win on a shared key).
//
// Bundles come from anyone who may write in a quick picks folder, so everything is checked: no link is
// followed inside a bundle, only regular files of at most MaxFileBytes are read, and the merged
// dictionary must have the shape a quick pick filter expects. It keeps only what the filter uses:
//   Name          text, 1 to 200 characters, no control characters
//   Description   text up to 2000 characters (optional)
//   Paths         1 to 64 absolute or "~" paths, each up to 4096 characters, no control characters
//   Extensions    up to 256 extensions of 1 to 32 characters, without "/" or control characters (optional)
// Any thread; it keeps no state.
class OQQuickPickBundleReader final {
public:
    OQQuickPickBundleReader() = delete;

    static constexpr qint64 MaxFileBytes = 64 * 1024;
    static constexpr int MaxVersions = 256;

    // The bundle's merged dictionary, or nothing with the reason in *reason.
    static std::optional<QVariantMap> dictionaryFromQuickPickAtPath(const QString& bundlePath, QString* reason);
    // The same from the two files' contents.
    static std::optional<QVariantMap> quickPickInfo(
        const QByteArray& definition, const QByteArray& display, QString* reason);
};
