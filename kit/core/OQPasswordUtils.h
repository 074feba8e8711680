#pragma once

#include <QByteArray>
#include <QString>

// The password of a secure destination, as a plan carries it. The plain text is never kept: a
// plan holds it hashed once, the destination holds it hashed twice, so a reattach can check a
// typed password against the destination without the destination learning the plan's form.
class OQPasswordUtils final {
public:
    // The password's bytes (UTF-8), ready to be hashed.
    static QByteArray passwordWithPlainText(const QString& plainText);
    // Replaces the data by its hash (32 bytes). Slow on purpose. The same input gives the same
    // hash on every installation. Throws OQException when the hash cannot be computed.
    static void hashPassword(QByteArray& password);
};
