/*
 * Builds the settings view for a server reached by FTP, FTPS or SFTP, or for a fixed host, whose
 * host field is read-only. A fixed host is filled with the internet disk host when the settings
 * name none. Only the typed-host form has a protocol choice and a login key row, and code that
 * touches them checks _protocolChoice first. The key row shows only for SFTP, and the service is
 * asked for the key whenever the row shows while its field is still empty. readSettings trims
 * every field but the password, and settingsProblem checks the host and then the user name.
 */
#include "kit/ui/OQServerDeviceController.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

using namespace OQDictionaryValues;

namespace {
QLineEdit* field(const QString& objectName, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    return field;
}
}

OQServerDeviceController::OQServerDeviceController(Host host, CommandsSource commands)
    : _host(host)
    , _commands(std::move(commands))
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("serverDeviceSettings"));
    _hostField = field(QStringLiteral("hostField"), view);
    // The fixed host is shown but cannot be edited; showSettings fills it.
    _hostField->setReadOnly(host == Host::Fixed);
    _hostField->setPlaceholderText(tr("ftp.example.org"));
    _userField = field(QStringLiteral("userField"), view);
    _userDomainLabel = new QLabel(view);
    _userDomainLabel->setObjectName(QStringLiteral("userDomainLabel"));
    _passwordField = field(QStringLiteral("passwordField"), view);
    _passwordField->setEchoMode(QLineEdit::Password);
    _folderField = field(QStringLiteral("remoteFolderField"), view);
    _folderField->setPlaceholderText(tr("The account's own folder"));
    _encryptCheckBox = makeEncryptCheckBox(view);

    // Holds the user name field and, when the settings carry a domain, an "@domain" label after
    // it.
    auto* user = new QHBoxLayout;
    user->setContentsMargins(0, 0, 0, 0);
    user->addWidget(_userField, 1);
    user->addWidget(_userDomainLabel);
    auto* layout = new QFormLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    if (host == Host::Typed) {
        _protocolChoice = new QComboBox(view);
        _protocolChoice->setObjectName(QStringLiteral("protocolChoice"));
        _protocolChoice->addItem(tr("FTP"), QStringLiteral("ftp"));
        _protocolChoice->addItem(tr("FTP over TLS (FTPS)"), QStringLiteral("ftps"));
        _protocolChoice->addItem(tr("SFTP (SSH)"), QStringLiteral("sftp"));
        layout->addRow(tr("Protocol:"), _protocolChoice);
    }
    layout->addRow(tr("Server:"), _hostField);
    layout->addRow(tr("User name:"), user);
    layout->addRow(tr("Password:"), _passwordField);
    layout->addRow(tr("Folder:"), _folderField);
    layout->addRow(_encryptCheckBox);
    // The login key row exists only in the typed-host form.
    if (_protocolChoice) {
        _serviceKeyRow = new QWidget(view);
        _serviceKeyField = field(QStringLiteral("serviceKeyField"), _serviceKeyRow);
        _serviceKeyField->setReadOnly(true);
        _serviceKeyField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        _serviceKeyField->setToolTip(tr("Add this key to the file ~/.ssh/authorized_keys of your account on the "
                                        "server, so that Ostrel Quorvane can log in without your password."));
        auto* copy = new QPushButton(tr("Copy"), _serviceKeyRow);
        copy->setObjectName(QStringLiteral("copyServiceKeyButton"));
        connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(_serviceKeyField->text()); });
        auto* row = new QHBoxLayout(_serviceKeyRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(_serviceKeyField, 1);
        row->addWidget(copy);
        _serviceKeyLabel = new QLabel(tr("Login key:"), view);
        // Beside the password, which it stands in for.
        layout->insertRow(layout->rowCount() - 2, _serviceKeyLabel, _serviceKeyRow);
        connect(_protocolChoice, &QComboBox::currentIndexChanged, this, &OQServerDeviceController::showServiceKey);
        // Run once here as well, so the row starts shown or hidden to match the first protocol.
        showServiceKey();
    }
    setView(view);
}

void OQServerDeviceController::showServiceKey()
{
    // Compared on the item's data rather than its text, so translations do not affect it.
    const bool sftp = _protocolChoice->currentData().toString() == QLatin1String("sftp");
    _serviceKeyLabel->setVisible(sftp);
    _serviceKeyRow->setVisible(sftp);
    // The key is fetched only while it is needed and not yet shown. Once a key is in the field,
    // switching protocols does not ask again.
    if (!sftp || !_serviceKeyField->text().isEmpty())
        return;
    OQDaemonCommands* commands = _commands ? _commands() : nullptr;
    const std::optional<QString> key
        = commands ? oqServiceCall([&] { return commands->serviceSshPublicKey(); }) : std::nullopt;
    // With no service or no answer the field stays empty, and the placeholder set below explains
    // why.
    _serviceKeyField->setText(key.value_or(QString()));
    // Putting the cursor at the start shows the beginning of a key that is longer than the field.
    _serviceKeyField->setCursorPosition(0);
    _serviceKeyField->setPlaceholderText(tr("Not available while the background service is not running"));
}

void OQServerDeviceController::showSettings(const QVariantMap& settings)
{
    QString host = stringValue(settings, OQDeviceDestinationHost);
    // A typed host is left empty when the settings have none, so settingsProblem reports it.
    if (_host == Host::Fixed && host.isEmpty())
        host = OQKitStrings::internetDiskHost();
    _hostField->setText(host);
    _userField->setText(stringValue(settings, OQDeviceDestinationUserName));
    const QString domain = stringValue(settings, OQDeviceDestinationUserDomain);
    // Shown as "@domain"; without a domain the label is hidden.
    _userDomainLabel->setText(domain.isEmpty() ? QString() : QLatin1Char('@') + domain);
    _userDomainLabel->setVisible(!domain.isEmpty());
    _passwordField->setText(stringValue(settings, OQDeviceDestinationPassword));
    _folderField->setText(stringValue(settings, OQDeviceDestinationFolder));
    _encryptCheckBox->setChecked(boolValue(settings, OQDeviceIsSecure));
    if (_protocolChoice) {
        // A protocol this view does not offer (settings of a later version) shows as the default one.
        const int chosen = _protocolChoice->findData(stringValue(settings, OQDeviceDestinationProtocol));
        // findData gives -1 for a value no item holds, and max turns that into 0, the first item
        // (FTP).
        _protocolChoice->setCurrentIndex(std::max(chosen, 0));
    }
}

void OQServerDeviceController::readSettings(QVariantMap& settings) const
{
    settings.insert(OQDeviceDestinationHost, _hostField->text().trimmed());
    settings.insert(OQDeviceDestinationUserName, _userField->text().trimmed());
    // A password is taken as typed: spaces may be part of it.
    settings.insert(OQDeviceDestinationPassword, _passwordField->text());
    settings.insert(OQDeviceDestinationFolder, _folderField->text().trimmed());
    settings.insert(OQDeviceIsSecure, _encryptCheckBox->isChecked());
    // Only the typed-host form writes a protocol; for the fixed host, any protocol already in the
    // map is left as it is.
    if (_protocolChoice)
        settings.insert(OQDeviceDestinationProtocol, _protocolChoice->currentData().toString());
}

bool OQServerDeviceController::isValidHost(const QString& host)
{
    // A user part or a path is refused outright, before the text is parsed as an authority.
    if (host.isEmpty() || host.contains(QLatin1Char('@')) || host.contains(QLatin1Char('/')))
        return false;
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    // In strict mode, a bad character or a non-numeric port leaves the URL invalid.
    // "ftp.example.org:21" passes, and "ftp.example.org:x" fails.
    url.setAuthority(host, QUrl::StrictMode);
    // The ftp scheme only serves to build a URL to check. A valid URL must still have a host and
    // no user info.
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty();
}

std::optional<OQDeviceController::Problem> OQServerDeviceController::settingsProblem() const
{
    const QString host = _hostField->text().trimmed();
    if (host.isEmpty()) {
        return Problem { tr("No server given"),
            tr("Type the name or the address of the server to back up to, such as ftp.example.org.") };
    }
    // Only reached with non-empty text, so this message always quotes what was typed.
    if (!isValidHost(host)) {
        return Problem { tr("The server name is not valid"),
            tr("“%1” is not the name or the address of a server. Type a name such as ftp.example.org, "
               "optionally followed by a colon and a port number.")
                .arg(host) };
    }
    // The password and folder may stay empty; only the host and the user name are required.
    if (_userField->text().trimmed().isEmpty()) {
        return Problem { tr("No user name given"), tr("Type the user name of your account on the server.") };
    }
    return std::nullopt;
}
