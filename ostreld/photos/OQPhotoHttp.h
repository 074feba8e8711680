#pragma once

#include "platform/OQHttpExchange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// The HTTP requests of the photo services, through libcurl: a form POST and a multipart POST that
// streams one file. Answers are capped, redirects are never followed (an answer that points elsewhere is
// an answer of its own, never followed with the request's secrets), and a server that does not answer or
// stops sending is given up, while an upload of a large photo goes on as long as bytes move. Blocking; any
// thread.
class OQPhotoHttp final {
public:
    using Fields = QList<std::pair<QByteArray, QByteArray>>;

    using Response = OQHttpExchange::Response;

    // A file already opened by the caller (as the user it belongs to, never following a link), read from
    // its start.
    struct File {
        QByteArray field;
        int descriptor = -1;
        qint64 size = 0;
        // The name the server is told; never read from the server.
        QByteArray fileName;
    };

    static constexpr qint64 maximumAnswerBytes = 256 * 1024;

    static Response postForm(const QUrl& url, const Fields& fields);
    // `userPassword` ("user:password") is sent as HTTP basic authentication when not empty.
    static Response postMultipart(
        const QUrl& url, const Fields& fields, const File& file, const QByteArray& userPassword = {});

    // `fields` as an application/x-www-form-urlencoded body or query.
    static QByteArray encoded(const Fields& fields);
    // The pairs of an application/x-www-form-urlencoded text (the OAuth token answers).
    static Fields decoded(const QByteArray& text);
};
