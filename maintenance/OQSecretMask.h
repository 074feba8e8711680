#pragma once

#include <QString>

// Hides secrets in text that leaves the computer (log tails in reports): the value after a name that
// speaks of a password, passphrase, token, secret or authorization ("password=...", "token: ...",
// "\"secret\" = ..."), a bearer token, and the password in a URL's user information. What is hidden
// becomes "<hidden>"; the rest of the text stays as it is. Any thread.
class OQSecretMask final {
public:
    OQSecretMask() = delete;

    static QString mask(const QString& text);
};
