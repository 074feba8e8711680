#pragma once

#include "platform/OQViewController.h"

#include <QString>
#include <QVariantMap>
#include <optional>

class QCheckBox;

// The settings of one destination while a plan is made or changed: the view in which the user enters
// them, the settings as device info keys, and their check before they are used. Keys the view does not
// edit (those a wizard seeds, those a plan already had) are kept and handed back with the view's own.
// Main thread only.
class OQDeviceController : public OQViewController {
    Q_OBJECT

public:
    // Why settings cannot be used, as the alert that says so shows it.
    struct Problem {
        QString message;
        QString informativeText;
    };

    void setDeviceSettings(const QVariantMap& settings);
    // The settings given last, with what the view holds now.
    QVariantMap deviceSettings() const;
    QWidget* settingsView() const { return view(); }

    // Whether the settings can be used. When not, an alert says why: a sheet on the window that shows the
    // view, or an alert of its own when the view is in no visible window.
    bool validateSettings();
    // The first reason the current settings cannot be used, or nothing.
    virtual std::optional<Problem> settingsProblem() const = 0;

protected:
    OQDeviceController() = default;

    // Shows the settings in the view.
    virtual void showSettings(const QVariantMap& settings) = 0;
    // Writes what the view holds over the settings.
    virtual void readSettings(QVariantMap& settings) const = 0;

    // The "Encrypt this backup" choice, which sets OQDeviceIsSecure; its object name is "encryptCheckBox".
    QCheckBox* makeEncryptCheckBox(QWidget* parent) const;

private:
    QVariantMap _settings;
};
