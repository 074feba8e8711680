#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <utility>

// Signs requests the way OAuth 1.0a asks (HMAC-SHA1): the base string is the method, the address without
// its query, and every parameter (the query's, the form's, the oauth_ ones) percent-encoded, sorted and
// joined; the key is the consumer secret and the token secret. What a server checks is only what is
// signed here, so both ends share this one implementation in the tests. Any thread.
class OQOAuthSigner final {
public:
    using Parameters = QList<std::pair<QByteArray, QByteArray>>;

    struct Credentials {
        QByteArray consumerKey;
        QByteArray consumerSecret;
        // Empty while no token was granted (the request for a token).
        QByteArray token;
        QByteArray tokenSecret;
    };

    // RFC 3986 percent-encoding: everything but letters, digits and "-._~".
    static QByteArray percentEncoded(const QByteArray& bytes);
    // `url`'s own query is part of the parameters; `parameters` are those of the form sent with it.
    static QByteArray baseString(const QByteArray& method, const QUrl& url, const Parameters& parameters);
    static QByteArray signature(
        const QByteArray& baseString, const QByteArray& consumerSecret, const QByteArray& tokenSecret);

    // The oauth_ parameters of a request (with its signature), to send with `parameters`. `extra` are oauth_
    // parameters of the step (oauth_callback, oauth_verifier).
    static Parameters oauthParameters(const QByteArray& method, const QUrl& url, const Parameters& parameters,
        const Credentials& credentials, const QByteArray& nonce, qint64 timestamp, const Parameters& extra = {});
    // The same with a fresh nonce and the current time.
    static Parameters oauthParameters(const QByteArray& method, const QUrl& url, const Parameters& parameters,
        const Credentials& credentials, const Parameters& extra = {});
};
