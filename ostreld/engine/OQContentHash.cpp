#include "ostreld/engine/OQContentHash.h"

#include "platform/OQException.h"

#include <array>
#include <openssl/evp.h>

namespace {

constexpr std::size_t sha256Block = 64;

[[noreturn]] void raiseUnavailable()
{
    throw OQException(OQException::NSInternalInconsistencyException, QStringLiteral("SHA-256 cannot be set up"));
}

void check(int result)
{
    if (result != 1)
        raiseUnavailable();
}

// A running state after one block of the key, padded with `pad` as HMAC asks (keys are 32 bytes:
// shorter than a block, used as they are).
void absorbKeyBlock(EVP_MD_CTX* context, const unsigned char* key, std::size_t length, unsigned char pad)
{
    std::array<unsigned char, sha256Block> block {};
    std::copy(key, key + length, block.begin());
    for (unsigned char& byte : block)
        byte ^= pad;
    check(EVP_DigestUpdate(context, block.data(), block.size()));
    sodium_memzero(block.data(), block.size());
}

} // namespace

OQContentHash::OQContentHash(std::shared_ptr<const OQStoreKeys> keys, Kind kind)
    : _keys(std::move(keys))
    , _kind(kind)
{
    if (_kind == Kind::Blake2b)
        return;
    _innerStart = EVP_MD_CTX_new();
    _running = EVP_MD_CTX_new();
    if (!_innerStart || !_running)
        raiseUnavailable();
    check(EVP_DigestInit_ex(_innerStart, EVP_sha256(), nullptr));
    if (!_keys->isSecure())
        return;
    OQAssert(_keys->hashKeyLength() <= sha256Block);
    _outerStart = EVP_MD_CTX_new();
    if (!_outerStart)
        raiseUnavailable();
    check(EVP_DigestInit_ex(_outerStart, EVP_sha256(), nullptr));
    absorbKeyBlock(_innerStart, _keys->hashKey(), _keys->hashKeyLength(), 0x36);
    absorbKeyBlock(_outerStart, _keys->hashKey(), _keys->hashKeyLength(), 0x5c);
}

OQContentHash::~OQContentHash()
{
    EVP_MD_CTX_free(_innerStart);
    EVP_MD_CTX_free(_outerStart);
    EVP_MD_CTX_free(_running);
    sodium_memzero(&_blake, sizeof _blake);
}

void OQContentHash::begin()
{
    if (_kind == Kind::Blake2b)
        crypto_generichash_init(&_blake, _keys->hashKey(), _keys->hashKeyLength(), OQStoreKeys::hashLength);
    else
        check(EVP_MD_CTX_copy_ex(_running, _innerStart));
}

void OQContentHash::add(const char* data, std::size_t length)
{
    if (_kind == Kind::Blake2b)
        crypto_generichash_update(&_blake, reinterpret_cast<const unsigned char*>(data), length);
    else
        check(EVP_DigestUpdate(_running, data, length));
}

QByteArray OQContentHash::finish()
{
    QByteArray hash(OQStoreKeys::hashLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(hash.data());
    if (_kind == Kind::Blake2b) {
        crypto_generichash_final(&_blake, out, std::size_t(hash.size()));
        return hash;
    }
    check(EVP_DigestFinal_ex(_running, out, nullptr));
    if (_outerStart) {
        check(EVP_MD_CTX_copy_ex(_running, _outerStart));
        check(EVP_DigestUpdate(_running, out, std::size_t(hash.size())));
        check(EVP_DigestFinal_ex(_running, out, nullptr));
    }
    return hash;
}
