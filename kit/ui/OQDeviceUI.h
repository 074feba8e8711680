#pragma once

#include "kit/core/OQGenericDevice.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

class OQDaemonCommands;
class OQDeviceController;

// The user's side of one destination device: its name, picture, description and rank (lists show devices
// by rank, then by name), and the controllers of its settings view, one while a plan is made and one while
// a plan's settings are changed. Every device type the devices factory knows has one. Main thread only.
class OQDeviceUI final {
public:
    // The service's commands as they are when asked, for the devices whose settings the service takes part
    // in (the Flickr account's authorisation); none where no service is reached.
    using CommandsSource = std::function<OQDaemonCommands*()>;

    explicit OQDeviceUI(OQGenericDevicePtr device, CommandsSource commands = {});
    ~OQDeviceUI();
    OQDeviceUI(const OQDeviceUI&) = delete;
    OQDeviceUI& operator=(const OQDeviceUI&) = delete;

    const OQGenericDevicePtr& device() const { return _device; }

    int deviceRank() const { return _device->deviceRank(); }
    QString name() const { return _device->name(); }
    QString deviceDescription() const { return _device->deviceDescription(); }
    QImage deviceImage() const { return imageForDevice(*_device); }
    QPixmap devicePixmap(int side, qreal devicePixelRatio) const
    {
        return pixmapForDevice(*_device, side, devicePixelRatio);
    }
    // The bundle image named after the device's type when one is shipped, else an icon of the desktop's
    // theme that fits the type (else of the style); 64 points.
    static QImage imageForDevice(const OQGenericDevice& device);
    // The same picture, `side` points square for a screen of that pixel ratio: drawn from the smallest of
    // the picture's sizes that is at least as large, so that it stays sharp.
    static QPixmap pixmapForDevice(const OQGenericDevice& device, int side, qreal devicePixelRatio);
    // The order of device lists: by rank, then by name.
    static bool precedes(const OQDeviceUI& first, const OQDeviceUI& second);

    // The controller used while a plan is made: the same object on every call, made on the first.
    OQDeviceController* newDeviceController();
    // The controller used while a plan's settings are changed: the same object on every call.
    OQDeviceController* changeDeviceController();

private:
    static QIcon iconForDevice(const OQGenericDevice& device);
    std::unique_ptr<OQDeviceController> makeDeviceController() const;

    OQGenericDevicePtr _device;
    CommandsSource _commands;
    std::unique_ptr<OQDeviceController> _newDeviceController;
    std::unique_ptr<OQDeviceController> _changeDeviceController;
};
