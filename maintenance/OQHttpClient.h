#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// One HTTP exchange through libcurl's easy interface, on the calling thread (any thread: the process
// initialises libcurl at start-up). Only http and https are spoken, redirects included, so that a
// hostile answer cannot lead the transfer to a file or another protocol. The answer is capped: a body
// larger than maximumBytes ends the transfer and counts as no answer.
class OQHttpClient final {
public:
    struct Options {
        int timeoutMilliseconds = 60000;
        qint64 maximumBytes = 1 << 20;
    };

    struct Response {
        // The transfer completed (whatever the status).
        bool completed = false;
        long status = 0;
        QByteArray body;
        // libcurl's reason when the transfer did not complete.
        QString error;

        bool isSuccess() const { return completed && status >= 200 && status < 300; }
    };

    using FormFields = QList<std::pair<QString, QString>>;

    OQHttpClient() = delete;

    static Response get(const QUrl& url, const Options& options);
    // A multipart/form-data POST of the fields, in their order, each as UTF-8 text.
    static Response postForm(const QUrl& url, const FormFields& fields, const Options& options);

    // While set, transfers in progress end within a moment and new ones end at once, as failures.
    static void setCancelled(bool cancelled);
};
