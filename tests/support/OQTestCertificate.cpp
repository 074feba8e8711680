#include "support/OQTestCertificate.h"

#include "support/OQTestServerProcess.h"

OQTestCertificate OQTestCertificate::makeIn(const QString& folder)
{
    OQTestCertificate certificate;
    certificate.certificateFile = folder + QStringLiteral("/certificate.pem");
    certificate.keyFile = folder + QStringLiteral("/key.pem");
    // -nodes leaves the key unencrypted, so the servers read it without a passphrase.
    certificate.error = OQTestServerProcess::runTool(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
            QStringLiteral("-keyout"), certificate.keyFile, QStringLiteral("-out"), certificate.certificateFile });
    return certificate;
}
