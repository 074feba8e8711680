#pragma once

#include "platform/OQHttpExchange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// The update check's GET and the feedback report's POST, on the calling thread. Redirects are followed
// (within http and https, never from https to http), HTTP/1.1 is spoken, the whole exchange has one time
// limit, errors are logged, and every transfer can be cancelled at once when the application quits.
class OQHttpClient final {
public:
    struct Options {
        int timeoutMilliseconds = 60000;
        qint64 maximumBytes = 1 << 20;
    };

    using Response = OQHttpExchange::Response;

    using FormFields = QList<std::pair<QString, QString>>;

    OQHttpClient() = delete;

    static Response get(const QUrl& url, const Options& options);
    // A multipart/form-data POST of the fields, in their order, each as UTF-8 text.
    static Response postForm(const QUrl& url, const FormFields& fields, const Options& options);

    // While set, transfers in progress end within a moment and new ones end at once, as failures.
    static void setCancelled(bool cancelled);
};
