#pragma once

#include "ostreld/engine/OQStoreKeys.h"

#include <QByteArray>
#include <memory>
#include <sodium.h>

struct evp_md_ctx_st;

// The hash that names a store's objects: SHA-256 (HMAC-SHA-256 under the store's hash key in a
// secure store), which processors with SHA extensions compute far faster than BLAKE2b; stores made
// before keep the keyed or plain BLAKE2b they were made with, so that their objects keep their
// names and identical contents stay one object.
class OQContentHash final {
public:
    enum class Kind { Blake2b, Sha256 };

    OQContentHash(std::shared_ptr<const OQStoreKeys> keys, Kind kind);
    ~OQContentHash();
    OQContentHash(const OQContentHash&) = delete;
    OQContentHash& operator=(const OQContentHash&) = delete;

    Kind kind() const { return _kind; }
    void begin();
    void add(const char* data, std::size_t length);
    QByteArray finish();

private:
    std::shared_ptr<const OQStoreKeys> _keys;
    Kind _kind;
    crypto_generichash_state _blake {};
    // SHA-256: the state after the key's inner and outer blocks (or after nothing, unkeyed),
    // copied at each begin so that no object pays for the key again.
    evp_md_ctx_st* _innerStart = nullptr;
    evp_md_ctx_st* _outerStart = nullptr;
    evp_md_ctx_st* _running = nullptr;
};
