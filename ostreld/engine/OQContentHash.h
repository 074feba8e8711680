#pragma once

#include "ostreld/engine/OQStoreKeys.h"

#include <QByteArray>
#include <array>
#include <memory>
#include <sodium.h>

struct evp_md_ctx_st;

// The hash that names a store's objects. A store made now hashes a content by leaves: the SHA-256
// of each leafSize bytes (the last leaf may be shorter, an empty content has none), then the SHA-256
// of those leaf hashes one after the other (HMAC-SHA-256 under the store's hash key in a secure
// store), so that a large content's leaves are hashed on several cores and a restore checks a large
// file at more than one core's pace. Stores made before keep the hash they were made with, SHA-256
// or BLAKE2b of the whole content (keyed in a secure store), so that their objects keep their names
// and identical contents stay one object.
class OQContentHash final {
public:
    enum class Kind { Blake2b, Sha256, Sha256Leaves };
    static constexpr std::size_t leafSize = std::size_t(1) << 20;
    using LeafHash = std::array<unsigned char, 32>;

    OQContentHash(std::shared_ptr<const OQStoreKeys> keys, Kind kind);
    ~OQContentHash();
    OQContentHash(const OQContentHash&) = delete;
    OQContentHash& operator=(const OQContentHash&) = delete;

    Kind kind() const { return _kind; }
    void begin();
    void add(const char* data, std::size_t length);
    QByteArray finish();

    // Hashing by leaves apart: each leaf's hash on any thread, then added in the content's order in
    // place of the leaf's bytes, from a leaf boundary on.
    bool hashesByLeaves() const { return _kind == Kind::Sha256Leaves; }
    static LeafHash leafHash(const char* data, std::size_t length);
    void addLeafHash(const LeafHash& leaf);

private:
    // The leaf under way is full or the content ends: its hash goes to the running one.
    void finishLeaf();

    std::shared_ptr<const OQStoreKeys> _keys;
    Kind _kind;
    crypto_generichash_state _blake {};
    // SHA-256: the state after the key's inner and outer blocks (or after nothing, unkeyed),
    // copied at each begin so that no object pays for the key again.
    evp_md_ctx_st* _innerStart = nullptr;
    evp_md_ctx_st* _outerStart = nullptr;
    evp_md_ctx_st* _running = nullptr;
    // By leaves: the leaf being hashed, how much of it has been added, and a fresh state to copy.
    evp_md_ctx_st* _leafStart = nullptr;
    evp_md_ctx_st* _leaf = nullptr;
    std::size_t _leafFill = 0;
};
