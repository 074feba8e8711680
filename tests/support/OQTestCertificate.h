#pragma once

#include <QString>

// A self-signed certificate for 127.0.0.1 and its key, made with openssl in a folder of the test: the
// server presents it and the client trusts it as its one extra authority.
struct OQTestCertificate final {
    QString certificateFile;
    QString keyFile;
    // openssl's complaint when it could not make them.
    QString error;

    static OQTestCertificate makeIn(const QString& folder);
};
