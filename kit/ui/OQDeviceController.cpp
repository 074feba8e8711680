/*
 * Keeps the settings given last and writes the view's values over them on read. It checks them
 * through settingsProblem, alerting when they fail, and builds the shared encrypt checkbox.
 */
#include "kit/ui/OQDeviceController.h"

#include "platform/OQAlert.h"

#include <QCheckBox>

void OQDeviceController::setDeviceSettings(const QVariantMap& settings)
{
    _settings = settings;
    showSettings(settings);
}

QVariantMap OQDeviceController::deviceSettings() const
{
    // Starting from the stored map keeps keys the view does not edit. readSettings then writes the
    // view's values over that map.
    QVariantMap settings = _settings;
    readSettings(settings);
    return settings;
}

bool OQDeviceController::validateSettings()
{
    const std::optional<Problem> problem = settingsProblem();
    if (!problem)
        return true;
    // A missing or hidden view gives a null window, so the alert appears on its own rather than as
    // a sheet.
    QWidget* shownIn = view() && view()->isVisible() ? view()->window() : nullptr;
    OQAlert(problem->message, problem->informativeText, { tr("OK") }).beginSheetModalForWindow(shownIn, [](int) {});
    return false;
}

QCheckBox* OQDeviceController::makeEncryptCheckBox(QWidget* parent) const
{
    auto* encrypt = new QCheckBox(tr("Encrypt this backup"), parent);
    encrypt->setObjectName(QStringLiteral("encryptCheckBox"));
    encrypt->setToolTip(tr("The backup is encrypted with a password you choose next. Without that password "
                           "the backup cannot be restored."));
    return encrypt;
}
