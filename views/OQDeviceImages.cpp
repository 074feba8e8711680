/*
 * Treats every destination class except the folder class as having its own picture.
 */
#include "views/OQDeviceImages.h"

#include "kit/core/OQDevicesFactory.h"

bool OQDeviceImages::hasCustomImage(const OQGenericDevice& device)
{
    return device.classId() != OQDevicesFactory::FolderDeviceClassId;
}
