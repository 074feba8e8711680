/*
 * Edits a Shutterfly plan's user name and password. The constructor builds a form of two fields
 * under a line of text and hands it to the base with setView. showSettings fills the fields from a
 * settings map, readSettings writes them back, and settingsProblem refuses a blank user name.
 */
#include "kit/ui/OQShutterflyDeviceController.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

using namespace OQDictionaryValues;

OQShutterflyDeviceController::OQShutterflyDeviceController()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("shutterflyDeviceSettings"));
    _userField = new QLineEdit(view);
    _userField->setObjectName(QStringLiteral("userField"));
    _passwordField = new QLineEdit(view);
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _passwordField->setEchoMode(QLineEdit::Password);
    auto* text = new QLabel(tr("Your photos are uploaded to your Shutterfly account."), view);
    text->setWordWrap(true);
    auto* layout = new QFormLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(text);
    layout->addRow(tr("User name:"), _userField);
    layout->addRow(tr("Password:"), _passwordField);
    setView(view);
}

void OQShutterflyDeviceController::showSettings(const QVariantMap& settings)
{
    _userField->setText(stringValue(settings, OQDeviceDestinationUserName));
    _passwordField->setText(stringValue(settings, OQDeviceDestinationPassword));
}

void OQShutterflyDeviceController::readSettings(QVariantMap& settings) const
{
    // The user name is stored trimmed, so leading or trailing spaces never reach the settings; the
    // password keeps every character it was typed with, spaces included.
    settings.insert(OQDeviceDestinationUserName, _userField->text().trimmed());
    settings.insert(OQDeviceDestinationPassword, _passwordField->text());
}

std::optional<OQDeviceController::Problem> OQShutterflyDeviceController::settingsProblem() const
{
    // Trimmed first, so a user name of only spaces counts as none, just as readSettings would
    // store it empty.
    if (_userField->text().trimmed().isEmpty())
        return Problem { tr("No user name given"), tr("Type the user name of your Shutterfly account.") };
    return std::nullopt;
}
