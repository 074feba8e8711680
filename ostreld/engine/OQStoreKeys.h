#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <memory>

// The secrets of one plan's store. A plain store hashes content with unkeyed BLAKE2b and keeps it
// unencrypted. A secure store derives a master key from the plan's password (as the plan carries
// it, hashed once) and the store's random salt, then from it one key that encrypts every object,
// one that keys the content hash, so that object names tell nothing about the content either, two
// that seal the file names and link targets its catalog keeps, and one that authenticates the
// catalog's version rows.
class OQStoreKeys final {
public:
    static constexpr int hashLength = 32;
    static constexpr int saltLength = 16;

    static std::shared_ptr<const OQStoreKeys> plain();
    // Slow on purpose (Argon2id), once per password and salt while the process runs: every request
    // on a secure store needs its keys. Raises OQException when the library refuses.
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

    // The stored form of an entry's name under its parent node, and of a link's target on its node:
    // the bytes themselves in a plain store. A secure store seals them deterministically (the nonce
    // is a keyed hash of the owner and the bytes, XChaCha20-Poly1305 with the owner as additional
    // data), because the catalog finds a child by its stored name and keeps one node per name: the
    // same name under the same parent always seals to the same bytes, and sealed bytes moved to
    // another owner no longer open.
    QByteArray sealName(qint64 parent, QByteArrayView name) const;
    QByteArray sealLink(qint64 node, QByteArrayView target) const;
    // The bytes back; false when the stored form was not sealed with these keys for this owner.
    bool openName(qint64 parent, QByteArrayView stored, QByteArray* name) const;
    bool openLink(qint64 node, QByteArrayView stored, QByteArray* target) const;

    // The parts of a plan's definition its store keeps from whoever has no password (the folders
    // it backs up), sealed as names are; the bytes themselves in a plain store.
    QByteArray sealDefinition(QByteArrayView bytes) const;
    bool openDefinition(QByteArrayView stored, QByteArray* bytes) const;

    // A keyed hash of a version row's fields, so that whoever may write the destination but has no
    // password cannot change a row (another object, a set-user-id mode) unnoticed; empty for a
    // plain store, which has no key.
    QByteArray tagVersion(QByteArrayView fields) const;

private:
    OQStoreKeys() = default;
    QByteArray seal(char purpose, qint64 owner, QByteArrayView bytes) const;
    bool open(char purpose, qint64 owner, QByteArrayView stored, QByteArray* bytes) const;

    bool _secure = false;
    std::array<unsigned char, 32> _encryptionKey {};
    std::array<unsigned char, 32> _hashKey {};
    std::array<unsigned char, 32> _nameKey {};
    std::array<unsigned char, 32> _nameNonceKey {};
    std::array<unsigned char, 32> _versionKey {};
};
