/*
 * Builds OAuth 1.0a HMAC-SHA1 signatures. baseString merges the URL's own query with the form and
 * oauth_ parameters, then encodes, sorts and joins them behind the upper-cased method and the
 * normalised address. signature keys HMAC-SHA1 with both secrets. oauthParameters assembles the
 * oauth_ set, signs it together with the caller's parameters and appends oauth_signature last. The
 * second overload only supplies a random nonce and the current time, so tests can call the first
 * with fixed values and get a repeatable signature.
 */
#include "ostreld/photos/OQOAuthSigner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>
#include <algorithm>
#include <sodium.h>

QByteArray OQOAuthSigner::percentEncoded(const QByteArray& bytes)
{
    // Qt leaves exactly the unreserved characters as they are.
    return bytes.toPercentEncoding();
}

QByteArray OQOAuthSigner::baseString(const QByteArray& method, const QUrl& url, const Parameters& parameters)
{
    // The query's pairs join the form's, so a parameter sent in the URL is signed just like one
    // sent in the body.
    Parameters all = parameters;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        all.append({ name.toUtf8(), value.toUtf8() });
    QList<QByteArray> encoded;
    encoded.reserve(all.size());
    for (const auto& [name, value] : std::as_const(all))
        encoded.append(percentEncoded(name) + '=' + percentEncoded(value));
    // Sorting the encoded pairs sorts by name, then by value, as the byte order of the encoded forms.
    std::sort(encoded.begin(), encoded.end());
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    base.setScheme(base.scheme().toLower());
    base.setHost(base.host().toLower());
    if ((base.scheme() == QLatin1String("http") && base.port() == 80)
        || (base.scheme() == QLatin1String("https") && base.port() == 443))
        base.setPort(-1);
    return method.toUpper() + '&' + percentEncoded(base.toEncoded()) + '&' + percentEncoded(encoded.join('&'));
}

QByteArray OQOAuthSigner::signature(
    const QByteArray& baseString, const QByteArray& consumerSecret, const QByteArray& tokenSecret)
{
    // Both secrets are encoded and joined by '&' even when the token secret is empty, so the
    // request-token step signs with a key that ends in '&'.
    const QByteArray key = percentEncoded(consumerSecret) + '&' + percentEncoded(tokenSecret);
    return QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();
}

OQOAuthSigner::Parameters OQOAuthSigner::oauthParameters(const QByteArray& method, const QUrl& url,
    const Parameters& parameters, const Credentials& credentials, const QByteArray& nonce, qint64 timestamp,
    const Parameters& extra)
{
    Parameters oauth {
        { "oauth_consumer_key", credentials.consumerKey },
        { "oauth_nonce", nonce },
        { "oauth_signature_method", "HMAC-SHA1" },
        { "oauth_timestamp", QByteArray::number(timestamp) },
        { "oauth_version", "1.0" },
    };
    if (!credentials.token.isEmpty())
        oauth.append({ "oauth_token", credentials.token });
    oauth.append(extra);
    // The extra step parameters are signed along with the rest, while oauth_signature itself is
    // appended only after the base string is built and so is never part of it.
    const QByteArray base = baseString(method, url, parameters + oauth);
    oauth.append({ "oauth_signature", signature(base, credentials.consumerSecret, credentials.tokenSecret) });
    return oauth;
}

OQOAuthSigner::Parameters OQOAuthSigner::oauthParameters(const QByteArray& method, const QUrl& url,
    const Parameters& parameters, const Credentials& credentials, const Parameters& extra)
{
    // 16 random bytes from libsodium become a 32-character hex nonce, so requests made within the
    // same second still differ.
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    const QByteArray nonce = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    return oauthParameters(method, url, parameters, credentials, nonce, QDateTime::currentSecsSinceEpoch(), extra);
}
