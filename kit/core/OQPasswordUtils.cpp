#include "kit/core/OQPasswordUtils.h"

#include "platform/OQException.h"

#include <sodium.h>

namespace {

// The salt is derived from a fixed constant and the input instead of being random. That is weaker
// than a stored random salt, and it is deliberate: a plan reattached from another installation
// must hash a typed password to the very value stored on the destination, and there is no place
// to keep a per-plan salt that the reattach could read before it knows the password. The constant
// keeps the hashes apart from any other use of Argon2 with the same input.
constexpr char saltContext[] = "org.ostrel.quorvane.password-salt.v1";

// Fixed rather than the library's current defaults, which may change between versions and would
// then change every hash.
constexpr unsigned long long opsLimit = 2; // crypto_pwhash_OPSLIMIT_INTERACTIVE in 1.0.18
constexpr std::size_t memLimit = 64ULL * 1024 * 1024; // crypto_pwhash_MEMLIMIT_INTERACTIVE in 1.0.18
constexpr int algorithm = crypto_pwhash_ALG_ARGON2ID13;
constexpr std::size_t hashLength = 32;

void initializeSodium()
{
    if (sodium_init() < 0)
        throw OQException(
            OQException::NSInternalInconsistencyException, QStringLiteral("libsodium cannot be initialized"));
}

} // namespace

QByteArray OQPasswordUtils::passwordWithPlainText(const QString& plainText)
{
    return plainText.toUtf8();
}

void OQPasswordUtils::hashPassword(QByteArray& password)
{
    initializeSodium();
    unsigned char salt[crypto_pwhash_SALTBYTES];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof salt);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(saltContext), sizeof saltContext - 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.constData()),
        static_cast<unsigned long long>(password.size()));
    crypto_generichash_final(&state, salt, sizeof salt);

    QByteArray hash(static_cast<qsizetype>(hashLength), Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char*>(hash.data()), hashLength, password.constData(),
            static_cast<unsigned long long>(password.size()), salt, opsLimit, memLimit, algorithm)
        != 0) {
        sodium_memzero(hash.data(), hashLength);
        throw OQException(
            OQException::NSInternalInconsistencyException, QStringLiteral("Not enough memory to hash the password"));
    }
    sodium_memzero(password.data(), static_cast<std::size_t>(password.size()));
    password = hash;
}
