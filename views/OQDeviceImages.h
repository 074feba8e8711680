#pragma once

#include <QImage>

class OQGenericDevice;

// The pictures of the destination types. A type's picture is the bundle image named after the
// device's imageName when one is shipped, else an icon of the desktop's theme that fits the type.
class OQDeviceImages final {
public:
    OQDeviceImages() = delete;

    static QImage deviceImage(const OQGenericDevice& device);
    // Whether the type always shows its own picture. Only a folder or disk does not: it is shown
    // with the icon the desktop gives its folder.
    static bool hasCustomImage(const OQGenericDevice& device);
};
