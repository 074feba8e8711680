/*
 * Computes the hash that names objects, in one of three kinds. BLAKE2b is keyed directly at each
 * `begin`. Both SHA-256 kinds prepare fixed starting states in the constructor: the HMAC inner and
 * outer key blocks in a secure store, or just fresh states otherwise. `begin` copies the inner
 * state into `_running`. `add` feeds bytes either straight into `_running` or through leaves of
 * leafSize bytes, whose own hashes go into `_running`. `finish` closes any partial leaf,
 * finalizes, and in a secure store hashes that result again from the outer state.
 */
#include "ostreld/engine/OQContentHash.h"

#include "platform/OQException.h"

#include <algorithm>
#include <array>
#include <openssl/evp.h>

namespace {

// SHA-256 works on 64-byte blocks, and HMAC pads its key to one block.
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
    // Zero-initialised, so a key shorter than a block is padded with zeros, as HMAC requires.
    std::array<unsigned char, sha256Block> block {};
    std::copy(key, key + length, block.begin());
    for (unsigned char& byte : block)
        byte ^= pad;
    check(EVP_DigestUpdate(context, block.data(), block.size()));
    // The block holds the key's bytes, so it is wiped before it goes out of scope.
    sodium_memzero(block.data(), block.size());
}

} // namespace

OQContentHash::OQContentHash(std::shared_ptr<const OQStoreKeys> keys, Kind kind)
    : _keys(std::move(keys))
    , _kind(kind)
{
    // BLAKE2b takes its key at each begin and needs no EVP state.
    if (_kind == Kind::Blake2b)
        return;
    _innerStart = EVP_MD_CTX_new();
    _running = EVP_MD_CTX_new();
    if (!_innerStart || !_running)
        raiseUnavailable();
    check(EVP_DigestInit_ex(_innerStart, EVP_sha256(), nullptr));
    if (_kind == Kind::Sha256Leaves) {
        _leafStart = EVP_MD_CTX_new();
        _leaf = EVP_MD_CTX_new();
        if (!_leafStart || !_leaf)
            raiseUnavailable();
        check(EVP_DigestInit_ex(_leafStart, EVP_sha256(), nullptr));
    }
    // In a store that is not secure `_outerStart` stays null, so `finish` does no outer pass.
    if (!_keys->isSecure())
        return;
    OQAssert(_keys->hashKeyLength() <= sha256Block);
    _outerStart = EVP_MD_CTX_new();
    if (!_outerStart)
        raiseUnavailable();
    check(EVP_DigestInit_ex(_outerStart, EVP_sha256(), nullptr));
    // 0x36 and 0x5c are HMAC's inner and outer pads.
    absorbKeyBlock(_innerStart, _keys->hashKey(), _keys->hashKeyLength(), 0x36);
    absorbKeyBlock(_outerStart, _keys->hashKey(), _keys->hashKeyLength(), 0x5c);
}

OQContentHash::~OQContentHash()
{
    EVP_MD_CTX_free(_innerStart);
    EVP_MD_CTX_free(_outerStart);
    EVP_MD_CTX_free(_running);
    EVP_MD_CTX_free(_leafStart);
    EVP_MD_CTX_free(_leaf);
    sodium_memzero(&_blake, sizeof _blake);
}

void OQContentHash::begin()
{
    if (_kind == Kind::Blake2b) {
        crypto_generichash_init(&_blake, _keys->hashKey(), _keys->hashKeyLength(), OQStoreKeys::hashLength);
        return;
    }
    // Copying the prepared state means the key block is not hashed again for each object.
    check(EVP_MD_CTX_copy_ex(_running, _innerStart));
    _leafFill = 0;
}

void OQContentHash::add(const char* data, std::size_t length)
{
    if (_kind == Kind::Blake2b) {
        crypto_generichash_update(&_blake, reinterpret_cast<const unsigned char*>(data), length);
        return;
    }
    if (_kind == Kind::Sha256) {
        check(EVP_DigestUpdate(_running, data, length));
        return;
    }
    // Example: with leafSize 1048576 and `_leafFill` 0, adding 1572864 bytes first fills one leaf,
    // which `finishLeaf` closes. The remaining 524288 bytes start a new leaf, leaving `_leafFill`
    // at 524288.
    while (length > 0) {
        if (_leafFill == 0)
            check(EVP_MD_CTX_copy_ex(_leaf, _leafStart));
        const std::size_t taken = std::min(length, leafSize - _leafFill);
        check(EVP_DigestUpdate(_leaf, data, taken));
        data += taken;
        length -= taken;
        _leafFill += taken;
        if (_leafFill == leafSize)
            finishLeaf();
    }
}

OQContentHash::LeafHash OQContentHash::leafHash(const char* data, std::size_t length)
{
    LeafHash leaf;
    // This is a one-shot digest with no shared state, so it can run on any thread.
    check(EVP_Digest(data, length, leaf.data(), nullptr, EVP_sha256(), nullptr));
    return leaf;
}

void OQContentHash::addLeafHash(const LeafHash& leaf)
{
    // A leaf hash is only allowed between leaves; one added while a leaf is partly filled would
    // break the content's order.
    OQAssert(_kind == Kind::Sha256Leaves && _leafFill == 0);
    check(EVP_DigestUpdate(_running, leaf.data(), leaf.size()));
}

void OQContentHash::finishLeaf()
{
    LeafHash leaf;
    check(EVP_DigestFinal_ex(_leaf, leaf.data(), nullptr));
    _leafFill = 0;
    addLeafHash(leaf);
}

QByteArray OQContentHash::finish()
{
    QByteArray hash(OQStoreKeys::hashLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(hash.data());
    if (_kind == Kind::Blake2b) {
        crypto_generichash_final(&_blake, out, std::size_t(hash.size()));
        return hash;
    }
    // The last, shorter leaf is closed here; an empty content has no leaf and hashes nothing.
    if (_leafFill > 0)
        finishLeaf();
    check(EVP_DigestFinal_ex(_running, out, nullptr));
    // The outer pass hashes the inner digest from the outer key state, giving HMAC-SHA-256 in the
    // same buffer.
    if (_outerStart) {
        check(EVP_MD_CTX_copy_ex(_running, _outerStart));
        check(EVP_DigestUpdate(_running, out, std::size_t(hash.size())));
        check(EVP_DigestFinal_ex(_running, out, nullptr));
    }
    return hash;
}
