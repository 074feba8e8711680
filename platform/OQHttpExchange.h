#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

typedef void CURL;

// One HTTP exchange through libcurl's easy interface, on the calling thread (any thread). What every
// exchange with a web server shares is set here: only http and https are spoken; a redirect, when the
// caller follows them, never leaves https nor goes to another protocol; certificates and host names are
// verified; no signals; and the answer is capped: a body larger than the cap (or announced as larger)
// ends the transfer and counts as no answer. The caller adds what its request needs.
class OQHttpExchange final {
public:
    struct Limits {
        qint64 maximumBytes = 1 << 20;
        // Zero: no bound of that kind.
        long timeoutMilliseconds = 0;
        long connectTimeoutSeconds = 0;
        // A transfer that moves no byte for this long is given up.
        long stallSeconds = 0;
        bool followRedirects = false;
    };

    struct Response {
        // The transfer completed (whatever the status).
        bool completed = false;
        long status = 0;
        QByteArray body;
        // Why the transfer did not complete, and libcurl's code for it.
        QString error;
        int curlCode = 0;

        bool isSuccess() const { return completed && status >= 200 && status < 300; }
    };

    using Prepare = std::function<void(CURL*)>;

    OQHttpExchange() = delete;

    static Response perform(const QUrl& url, const Limits& limits, const Prepare& prepare);
};
