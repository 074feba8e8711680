#include "maintenance/OQSecretMask.h"

#include <QRegularExpression>

namespace {

// A name naming a secret, its separator, then the value: quoted, or up to white space or a separator.
const QRegularExpression& namedSecret()
{
    static const QRegularExpression expression(
        QStringLiteral(R"((\w*(?:password|passwd|passphrase|token|secret)\w*["']?\s*[:=]\s*))"
                       R"(("[^"\n]*"|'[^'\n]*'|[^\s,;&}\)]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// Credentials of any scheme fill the rest of an authorization header's line.
const QRegularExpression& authorization()
{
    static const QRegularExpression expression(
        QStringLiteral(R"((\w*authorization["']?\s*[:=]\s*)[^\n]+)"), QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& bearerToken()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\b(bearer)\s+[A-Za-z0-9._~+/=-]+)"), QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& urlPassword()
{
    static const QRegularExpression expression(
        QStringLiteral(R"((\b[a-z][a-z0-9+.-]*://[^/\s:@]*:)[^@\s/]+@)"), QRegularExpression::CaseInsensitiveOption);
    return expression;
}

} // namespace

QString OQSecretMask::mask(const QString& text)
{
    QString masked = text;
    masked.replace(authorization(), QStringLiteral("\\1<hidden>"));
    masked.replace(bearerToken(), QStringLiteral("\\1 <hidden>"));
    masked.replace(urlPassword(), QStringLiteral("\\1<hidden>@"));
    masked.replace(namedSecret(), QStringLiteral("\\1<hidden>"));
    return masked;
}
