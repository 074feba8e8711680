#pragma once

#include "kit/ui/OQDeviceController.h"

// The settings of a photo service (Flickr, Shutterfly): none in this view. The account is authorised while
// a photo plan is set up, so the view only says so and the settings are always usable.
class OQAccountDeviceController final : public OQDeviceController {
    Q_OBJECT

public:
    explicit OQAccountDeviceController(const QString& serviceName);

    std::optional<Problem> settingsProblem() const override { return std::nullopt; }

protected:
    void showSettings(const QVariantMap&) override { }
    void readSettings(QVariantMap&) const override { }
};
