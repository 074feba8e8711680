#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The answer of a WebDAV server to PROPFIND (a 207 multistatus), read with libxml2 so that it cannot reach
// beyond itself: nothing is loaded from the network, no DTD is accepted, entities are never expanded and
// an answer over maximumBytes is refused unread. Only properties of a propstat whose status is 200 count.
// Any thread.
class OQDavMultistatus final {
public:
    static constexpr qsizetype maximumBytes = qsizetype(256) << 20;

    struct Response {
        // The href's path, percent-decoded (an encoded '/' reads as one).
        QString path;
        bool isCollection = false;
        std::optional<qint64> contentLength;
        std::optional<qint64> quotaAvailableBytes;
    };

    // Raises OQStoreErrors::DestinationError when `body` is not a multistatus answer.
    static QList<Response> parse(const QByteArray& body);
};
