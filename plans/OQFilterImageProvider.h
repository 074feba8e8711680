#pragma once

#include "kit/core/OQFilter.h"

#include <QIcon>
#include <QString>

// Where the icon of a filter comes from: the outcome of the provider's rules, before any image is loaded.
struct OQFilterImageSource {
    enum class Kind {
        None,
        // The desktop's icon for the folder at `value` (tilde expanded); the generic folder icon when
        // the folder is not there.
        Folder,
        // The icon of the file type with the extension `value`.
        FileType,
        // The icon of the application whose desktop entry is at `value`.
        Application,
        // The image file at `value`, scaled to fit 128 x 128.
        Thumbnail,
        GenericFolder,
    };

    Kind kind = Kind::None;
    QString value;

    bool operator==(const OQFilterImageSource&) const = default;
};

// Chooses the icon every list of inclusions shows for a filter: by the filter's instance id (the
// bundle's ZerevUrevo and the known quick picks), by its class (iPhoto albums, quick picks, folders) and
// from the desktop's icons for folders, file types and applications. Nothing is cached: each call looks
// the icon up again, so an application installed meanwhile shows at once. Main thread only.
class OQFilterImageProvider final {
public:
    // Created on first use, never destroyed.
    static OQFilterImageProvider* sharedInstance();

    // The icon, or a null icon for no filter or when no rule gives one.
    QIcon imageForFilter(const OQFilter* filter) const;
    // The rule that gives the filter's icon; a lookup that finds nothing (an application that is not
    // installed, an album without a thumbnail) passes on to the next rule.
    OQFilterImageSource imageSourceForFilter(const OQFilter* filter) const;

    // The desktop entry of the application with this bundle id (looked up as a desktop id) or, failing
    // that, with this name; empty when neither is installed. Linux applications have no creator code,
    // so `creator` finds nothing.
    QString pathForApplicationWithInfo(const QString& creator, const QString& bundleId, const QString& name) const;

private:
    OQFilterImageProvider() = default;

    OQFilterImageSource applicationSource(const QString& bundleId, const QString& name = {}) const;
};
