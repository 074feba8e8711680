#pragma once

#include "kit/core/OQFilter.h"

#include <QVariantMap>

// What a Flickr plan's device info says about its inclusions, for the service's uploader: whether photo
// library albums are chosen and which (none listed: the whole library), and the folders of photos. A
// photo plan's inclusions are groups whose first child is the item the user chose (the second narrows it
// to images); the entries are derived from those first children alone, so they always agree with the
// inclusions they were made from.
class OQFlickrDeviceSettings final {
public:
    // The instance id of the one folder filter that names its folder by a directory and a path below it.
    static inline const QString PhotoFolderInstanceId = QStringLiteral("BD8AA02B-9DD4-4D13-A995-73DB59E27378");

    OQFlickrDeviceSettings() = delete;

    // The device info with its album and folder entries replaced by those of the inclusions; every other
    // entry (the photo set's name, the account) is kept.
    static QVariantMap deviceInfoForInclusions(const QVariantMap& deviceInfo, const OQFilterList& inclusions);
};
