#pragma once

class OQGenericDevice;

// How the destination types are pictured (their pictures are OQDeviceUI::imageForDevice).
class OQDeviceImages final {
public:
    OQDeviceImages() = delete;

    // Whether the type always shows its own picture. Only a folder or disk does not: it is shown
    // with the icon the desktop gives its folder.
    static bool hasCustomImage(const OQGenericDevice& device);
};
