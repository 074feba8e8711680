#include "ostreld/engine/OQStoreKeys.h"

#include "platform/OQException.h"

#include <sodium.h>

namespace {

constexpr char kdfContext[crypto_kdf_CONTEXTBYTES + 1] = "OQstore1";
constexpr std::uint64_t encryptionKeyId = 1;
constexpr std::uint64_t hashKeyId = 2;
// Fixed so that a store opened by a later library version derives the same keys.
constexpr unsigned long long opsLimit = 2;
constexpr std::size_t memLimit = 64ULL * 1024 * 1024;

void initializeSodium()
{
    if (sodium_init() < 0)
        throw OQException(OQException::NSInternalInconsistencyException, QStringLiteral("libsodium cannot be initialized"));
}

} // namespace

std::shared_ptr<const OQStoreKeys> OQStoreKeys::plain()
{
    initializeSodium();
    static const std::shared_ptr<const OQStoreKeys> keys(new OQStoreKeys());
    return keys;
}

std::shared_ptr<const OQStoreKeys> OQStoreKeys::fromPassword(const QByteArray& hashedPassword, const QByteArray& salt)
{
    initializeSodium();
    if (hashedPassword.isEmpty() || salt.size() != saltLength)
        throw OQException(OQException::NSInvalidArgumentException, QStringLiteral("A secure store needs a password and its salt"));
    std::array<unsigned char, 32> master {};
    if (crypto_pwhash(master.data(), master.size(), hashedPassword.constData(), (unsigned long long)hashedPassword.size(),
                      reinterpret_cast<const unsigned char*>(salt.constData()), opsLimit, memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw OQException(OQException::NSInternalInconsistencyException, QStringLiteral("Not enough memory to derive the store's key"));
    std::shared_ptr<OQStoreKeys> keys(new OQStoreKeys());
    keys->_secure = true;
    crypto_kdf_derive_from_key(keys->_encryptionKey.data(), keys->_encryptionKey.size(), encryptionKeyId, kdfContext, master.data());
    crypto_kdf_derive_from_key(keys->_hashKey.data(), keys->_hashKey.size(), hashKeyId, kdfContext, master.data());
    sodium_memzero(master.data(), master.size());
    return keys;
}

QByteArray OQStoreKeys::newSalt()
{
    initializeSodium();
    QByteArray salt(saltLength, Qt::Uninitialized);
    randombytes_buf(salt.data(), std::size_t(salt.size()));
    return salt;
}

OQStoreKeys::~OQStoreKeys()
{
    sodium_memzero(_encryptionKey.data(), _encryptionKey.size());
    sodium_memzero(_hashKey.data(), _hashKey.size());
}
