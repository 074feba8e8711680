#pragma once

#include "kit/ui/OQDeviceController.h"

class QLineEdit;

// The settings of a Shutterfly photo plan: the account's user name and password
// (OQDeviceDestinationUserName, OQDeviceDestinationPassword), which the service keeps with the plan and
// sends to Shutterfly with each upload. A user name is needed; the password is taken as typed.
class OQShutterflyDeviceController final : public OQDeviceController {
    Q_OBJECT

public:
    OQShutterflyDeviceController();

    std::optional<Problem> settingsProblem() const override;

protected:
    void showSettings(const QVariantMap& settings) override;
    void readSettings(QVariantMap& settings) const override;

private:
    QLineEdit* _userField;
    QLineEdit* _passwordField;
};
