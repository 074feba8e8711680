#pragma once

#include <QByteArray>

#include <array>
#include <memory>

// The secrets of one plan's store. A plain store hashes content with unkeyed BLAKE2b and keeps it
// unencrypted. A secure store derives a master key from the plan's password (as the plan carries
// it, hashed once) and the store's random salt, then from it one key that encrypts every object and
// one that keys the content hash, so that object names tell nothing about the content either.
class OQStoreKeys final {
public:
    static constexpr int hashLength = 32;
    static constexpr int saltLength = 16;

    static std::shared_ptr<const OQStoreKeys> plain();
    // Slow on purpose (Argon2id). Raises OQException when the library refuses.
    static std::shared_ptr<const OQStoreKeys> fromPassword(const QByteArray& hashedPassword, const QByteArray& salt);
    static QByteArray newSalt();

    ~OQStoreKeys();
    OQStoreKeys(const OQStoreKeys&) = delete;
    OQStoreKeys& operator=(const OQStoreKeys&) = delete;

    bool isSecure() const { return _secure; }
    const unsigned char* encryptionKey() const { return _encryptionKey.data(); }
    // The key of the content hash; nullptr for a plain store.
    const unsigned char* hashKey() const { return _secure ? _hashKey.data() : nullptr; }
    std::size_t hashKeyLength() const { return _secure ? _hashKey.size() : 0; }

private:
    OQStoreKeys() = default;

    bool _secure = false;
    std::array<unsigned char, 32> _encryptionKey {};
    std::array<unsigned char, 32> _hashKey {};
};
