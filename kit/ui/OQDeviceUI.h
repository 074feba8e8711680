#pragma once

#include "kit/core/OQGenericDevice.h"

#include <QImage>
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
    // The bundle image named after the device's type when one is shipped, else an icon of the desktop's
    // theme that fits the type; 64 points.
    static QImage imageForDevice(const OQGenericDevice& device);

    // The controller used while a plan is made: the same object on every call, made on the first.
    OQDeviceController* newDeviceController();
    // The controller used while a plan's settings are changed: the same object on every call.
    OQDeviceController* changeDeviceController();

private:
    std::unique_ptr<OQDeviceController> makeDeviceController() const;

    OQGenericDevicePtr _device;
    CommandsSource _commands;
    std::unique_ptr<OQDeviceController> _newDeviceController;
    std::unique_ptr<OQDeviceController> _changeDeviceController;
};
