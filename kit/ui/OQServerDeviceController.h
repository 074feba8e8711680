#pragma once

#include "kit/ui/OQDeviceController.h"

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
class OQServerDeviceController final : public OQDeviceController {
    Q_OBJECT

public:
    enum class Host { Typed, Fixed };

    explicit OQServerDeviceController(Host host);

    std::optional<Problem> settingsProblem() const override;

    // Whether `host` is a host name or address, optionally followed by ":" and a port number.
    static bool isValidHost(const QString& host);

protected:
    void showSettings(const QVariantMap& settings) override;
    void readSettings(QVariantMap& settings) const override;

private:
    Host _host;
    QComboBox* _protocolChoice = nullptr;
    QLineEdit* _hostField;
    QLineEdit* _userField;
    QLabel* _userDomainLabel;
    QLineEdit* _passwordField;
    QLineEdit* _folderField;
    QCheckBox* _encryptCheckBox;
};
