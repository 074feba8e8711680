/*
 * Derives a store's keys from a password and salt and uses them to seal names, link targets and
 * the plan definition and to tag versions. fromPassword runs Argon2id once per salt and password,
 * splits the result into five subkeys with libsodium's KDF, and keeps the set in a small shared
 * cache; plain() gives one shared set without keys, whose seal and open copy bytes unchanged and
 * whose version tag is empty. Sealing is deterministic: the nonce is a keyed hash of purpose,
 * owner and bytes, so equal inputs under the same keys give equal stored bytes.
 */
#include "ostreld/engine/OQStoreKeys.h"

#include "platform/OQException.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sodium.h>

namespace {

// The context must be exactly crypto_kdf_CONTEXTBYTES characters, the array adding one for the
// NUL; changing it, a key id or a limit below yields other keys, and what was sealed before no
// longer opens.
constexpr char kdfContext[crypto_kdf_CONTEXTBYTES + 1] = "OQstore1";
constexpr std::uint64_t encryptionKeyId = 1;
constexpr std::uint64_t hashKeyId = 2;
constexpr std::uint64_t nameKeyId = 3;
constexpr std::uint64_t nameNonceKeyId = 4;
constexpr std::uint64_t versionKeyId = 5;
constexpr std::size_t versionTagLength = 32;
// Fixed so that a store opened by a later library version derives the same keys.
constexpr unsigned long long opsLimit = 2;
constexpr std::size_t memLimit = 64ULL * 1024 * 1024;

constexpr char namePurpose = 'n';
constexpr char linkPurpose = 'l';
constexpr char definitionPurpose = 'd';
constexpr std::size_t nonceLength = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagLength = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t associatedLength = 9;
// Few plans are open at once; past this many, the remembered keys are dropped and derived again.
constexpr std::size_t rememberedKeys = 16;

void initializeSodium()
{
    if (sodium_init() < 0)
        throw OQException(
            OQException::NSInternalInconsistencyException, QStringLiteral("libsodium cannot be initialized"));
}

// What a sealed name is bound to: what it names (a child's name or a link's target) and its owner.
std::array<unsigned char, associatedLength> associatedData(char purpose, qint64 owner)
{
    // Example: purpose 'n' and owner 0x0102 give 'n', 0x02, 0x01 and six zero bytes: the owner
    // least significant byte first, the same on every machine.
    std::array<unsigned char, associatedLength> data {};
    data[0] = static_cast<unsigned char>(purpose);
    for (std::size_t i = 0; i < 8; ++i)
        data[1 + i] = static_cast<unsigned char>(quint64(owner) >> (8 * i));
    return data;
}

const unsigned char* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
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
        throw OQException(
            OQException::NSInvalidArgumentException, QStringLiteral("A secure store needs a password and its salt"));
    // Remembered by a hash of their origin, not by the password itself. The lock is held while
    // deriving, so that parallel requests cost the derivation's memory once.
    static std::mutex mutex;
    static std::map<QByteArray, std::shared_ptr<const OQStoreKeys>> remembered;
    // The cache key is a BLAKE2b hash of salt then password, computed before taking the lock.
    QByteArray origin(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, std::size_t(origin.size()));
    crypto_generichash_update(&state, bytesOf(salt), std::size_t(salt.size()));
    crypto_generichash_update(&state, bytesOf(hashedPassword), std::size_t(hashedPassword.size()));
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(origin.data()), std::size_t(origin.size()));
    const std::lock_guard lock(mutex);
    if (const auto found = remembered.find(origin); found != remembered.end())
        return found->second;

    std::array<unsigned char, 32> master {};
    if (crypto_pwhash(master.data(), master.size(), hashedPassword.constData(),
            (unsigned long long)hashedPassword.size(), bytesOf(salt), opsLimit, memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw OQException(OQException::NSInternalInconsistencyException,
            QStringLiteral("Not enough memory to derive the store's key"));
    std::shared_ptr<OQStoreKeys> keys(new OQStoreKeys());
    keys->_secure = true;
    crypto_kdf_derive_from_key(
        keys->_encryptionKey.data(), keys->_encryptionKey.size(), encryptionKeyId, kdfContext, master.data());
    crypto_kdf_derive_from_key(keys->_hashKey.data(), keys->_hashKey.size(), hashKeyId, kdfContext, master.data());
    crypto_kdf_derive_from_key(keys->_nameKey.data(), keys->_nameKey.size(), nameKeyId, kdfContext, master.data());
    crypto_kdf_derive_from_key(
        keys->_nameNonceKey.data(), keys->_nameNonceKey.size(), nameNonceKeyId, kdfContext, master.data());
    crypto_kdf_derive_from_key(
        keys->_versionKey.data(), keys->_versionKey.size(), versionKeyId, kdfContext, master.data());
    // The master key is wiped once the five subkeys exist; only the subkeys live on, and the
    // destructor wipes those.
    sodium_memzero(master.data(), master.size());
    // Rather than evicting one entry, the whole cache empties at 16; sets already handed out stay
    // alive through their shared pointers.
    if (remembered.size() >= rememberedKeys)
        remembered.clear();
    remembered.emplace(origin, keys);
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
    sodium_memzero(_nameKey.data(), _nameKey.size());
    sodium_memzero(_nameNonceKey.data(), _nameNonceKey.size());
    sodium_memzero(_versionKey.data(), _versionKey.size());
}

QByteArray OQStoreKeys::tagVersion(QByteArrayView fields) const
{
    if (!_secure)
        return QByteArray();
    QByteArray tag(versionTagLength, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(tag.data()), versionTagLength, bytesOf(fields),
        std::size_t(fields.size()), _versionKey.data(), _versionKey.size());
    return tag;
}

QByteArray OQStoreKeys::sealName(qint64 parent, QByteArrayView name) const
{
    return seal(namePurpose, parent, name);
}

QByteArray OQStoreKeys::sealLink(qint64 node, QByteArrayView target) const
{
    return seal(linkPurpose, node, target);
}

bool OQStoreKeys::openName(qint64 parent, QByteArrayView stored, QByteArray* name) const
{
    return open(namePurpose, parent, stored, name);
}

bool OQStoreKeys::openLink(qint64 node, QByteArrayView stored, QByteArray* target) const
{
    return open(linkPurpose, node, stored, target);
}

QByteArray OQStoreKeys::sealDefinition(QByteArrayView bytes) const
{
    return seal(definitionPurpose, 0, bytes);
}

bool OQStoreKeys::openDefinition(QByteArrayView stored, QByteArray* bytes) const
{
    return open(definitionPurpose, 0, stored, bytes);
}

QByteArray OQStoreKeys::seal(char purpose, qint64 owner, QByteArrayView bytes) const
{
    if (!_secure)
        return bytes.toByteArray();
    const auto associated = associatedData(purpose, owner);
    // Stored layout is nonce, then ciphertext with its tag; example: a 10-byte name becomes 24 +
    // 10 + 16 = 50 bytes.
    QByteArray stored(qsizetype(nonceLength + tagLength) + bytes.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(stored.data());
    crypto_generichash_state state;
    // The nonce key is not the encryption key, and hashing the associated data too gives the same
    // name under another owner or purpose a different nonce.
    crypto_generichash_init(&state, _nameNonceKey.data(), _nameNonceKey.size(), nonceLength);
    crypto_generichash_update(&state, associated.data(), associated.size());
    crypto_generichash_update(&state, bytesOf(bytes), std::size_t(bytes.size()));
    crypto_generichash_final(&state, nonce, nonceLength);
    unsigned long long length = 0;
    // The associated data is authenticated but not stored: opening must supply the same purpose
    // and owner, so a sealed name moved under another parent fails to open.
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceLength, &length, bytesOf(bytes), std::size_t(bytes.size()),
        associated.data(), associated.size(), nullptr, nonce, _nameKey.data());
    return stored;
}

bool OQStoreKeys::open(char purpose, qint64 owner, QByteArrayView stored, QByteArray* bytes) const
{
    if (!_secure) {
        // Plain keys keep values as they are, so opening is a copy that always succeeds.
        bytes->resize(stored.size());
        std::copy(stored.begin(), stored.end(), bytes->begin());
        return true;
    }
    // Fewer than 40 bytes cannot hold a nonce and a tag, so such input is refused before
    // decrypting.
    if (std::size_t(stored.size()) < nonceLength + tagLength)
        return false;
    const auto associated = associatedData(purpose, owner);
    // Example: 50 stored bytes leave 10 for the value. Decryption returns nonzero when the tag
    // does not match key, purpose, owner and bytes, which becomes false.
    bytes->resize(stored.size() - qsizetype(nonceLength + tagLength));
    unsigned long long length = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(bytes->data()), &length, nullptr,
               bytesOf(stored) + nonceLength, std::size_t(stored.size()) - nonceLength, associated.data(),
               associated.size(), bytesOf(stored), _nameKey.data())
        == 0;
}
