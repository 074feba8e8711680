#pragma once

#include "kit/ui/OQDeviceController.h"

#include <functional>

class OQDaemonCommands;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The settings of a destination on a server: its host (OQDeviceDestinationHost, a name or address with an
// optional port), the account's user name and password, the folder on the server, and whether the backup
// is encrypted. An FTP server or a backup server is typed by the user; the online disk's host is the one
// the settings were given (the kit's), shown but not editable. A host and a user name are needed; the
// password and the folder may stay empty (an account without password, the account's own folder). A typed
// server is reached by the protocol chosen (OQDeviceDestinationProtocol: FTP, FTP over TLS or SFTP); the
// online disk always by HTTPS.
//
// With SFTP the view also shows the public key the service logs in with, asked of the service when the
// protocol is chosen, with a button that copies it: the user puts it into the account's authorized_keys.
class OQServerDeviceController final : public OQDeviceController {
    Q_OBJECT

public:
    enum class Host { Typed, Fixed };
    // The service's commands as they are when asked (nothing while there is no service).
    using CommandsSource = std::function<OQDaemonCommands*()>;

    explicit OQServerDeviceController(Host host, CommandsSource commands = {});

    std::optional<Problem> settingsProblem() const override;

    // Whether `host` is a host name or address, optionally followed by ":" and a port number.
    static bool isValidHost(const QString& host);

protected:
    void showSettings(const QVariantMap& settings) override;
    void readSettings(QVariantMap& settings) const override;

private:
    // Shows the service's key row for SFTP, asking the service for the key the first time.
    void showServiceKey();

    Host _host;
    CommandsSource _commands;
    QLabel* _serviceKeyLabel = nullptr;
    QWidget* _serviceKeyRow = nullptr;
    QLineEdit* _serviceKeyField = nullptr;
    QComboBox* _protocolChoice = nullptr;
    QLineEdit* _hostField;
    QLineEdit* _userField;
    QLabel* _userDomainLabel;
    QLineEdit* _passwordField;
    QLineEdit* _folderField;
    QCheckBox* _encryptCheckBox;
};
