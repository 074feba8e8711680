#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// The HTTP requests of the photo services, through libcurl: a form POST and a multipart POST that
// streams one file. Answers are capped (a larger one is refused unread past the cap) and every request has
// time limits, so that a server that sends too much or nothing costs a bounded wait. Blocking; any thread.
class OQPhotoHttp final {
public:
    using Fields = QList<std::pair<QByteArray, QByteArray>>;

    struct Response {
        // False when no HTTP answer came (refused, timed out, too large): `error` says why.
        bool completed = false;
        long status = 0;
        QByteArray body;
        QString error;
    };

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
