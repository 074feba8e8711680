#pragma once

#include "ostreld/engine/OQContentHash.h"
#include "ostreld/engine/OQHashingThread.h"
#include "ostreld/engine/OQStoreKeys.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <sodium.h>
#include <zstd.h>

// Turns a file's content into a stored object and back. An object is a run of frames, each the
// stored form of at most chunkSize bytes of content: a 32-bit little-endian length, then one byte
// that says whether the content is zstd-compressed (only when that makes it smaller) and the data.
// In a secure store the object starts with a secretstream header, every frame is encrypted and
// authenticated, and an empty frame tagged final closes it, so that a cut or reordered object is
// detected. The object's name is the content's hash (keyed in a secure store), of the kind the
// store was made with.
class OQObjectCodec final {
public:
    // A chunk is a leaf of the hash: a large object's frames are hashed apart.
    static constexpr std::size_t chunkSize = OQContentHash::leafSize;

    explicit OQObjectCodec(
        std::shared_ptr<const OQStoreKeys> keys, OQContentHash::Kind hash = OQContentHash::Kind::Blake2b);
    ~OQObjectCodec();
    OQObjectCodec(const OQObjectCodec&) = delete;
    OQObjectCodec& operator=(const OQObjectCodec&) = delete;

    // Encoding: begin, one add per chunk of content (at most chunkSize bytes), finish. Each call
    // appends the stored bytes to `out`; finish gives the content's hash. From the second chunk on,
    // chunks are hashed on a thread of their own while the caller reads the next: a chunk's bytes
    // stay as they are until OQHashingThread::chunksUnderWay more chunks are added, or the content
    // is finished or begun anew.
    void begin(QByteArray& out);
    void add(const char* data, std::size_t length, QByteArray& out);
    QByteArray finish(QByteArray& out);

    // The hash alone, for a content whose stored form is not needed; chunks as for add().
    void beginHash();
    void addToHash(const char* data, std::size_t length);
    QByteArray finishHash();

    // Buffers of chunkSize bytes for the chunks a caller adds, taken in turn so that each stays as
    // it is while the codec may still hash it. Made before the codec, they outlast what it still
    // holds when it goes.
    class ChunkBuffers final {
    public:
        char* next();

    private:
        QByteArray _buffers[OQHashingThread::chunksUnderWay + 1];
        std::size_t _taken = 0;
    };

    using Reader = std::function<bool(char* data, std::size_t length)>;
    using Writer = std::function<bool(const char* data, std::size_t length)>;
    // Reads an object of objectLength stored bytes and writes its content. False with the reason
    // when the object is damaged, cannot be decrypted with these keys, or its content does not have
    // the expected hash; `write` returning false stops it (reason "write"). The content is written
    // before its hash is known: the caller keeps it out of place until this returns true. From the
    // second chunk on, the hash is computed on a thread of its own while the next chunk is decoded.
    bool decode(
        const Reader& read, qint64 objectLength, const Writer& write, const QByteArray& expectedHash, QString* error);

private:
    // Until no chunk handed over is being hashed: the hash and the chunks are the caller's again.
    void settle();
    // Appends one frame: `kind` (raw or compressed) and the body, sealed in a secure store.
    void appendFrame(unsigned char kind, const unsigned char* body, std::size_t bodyLength, bool last, QByteArray& out);

    std::shared_ptr<const OQStoreKeys> _keys;
    OQContentHash _hash;
    crypto_secretstream_xchacha20poly1305_state _stream {};
    ZSTD_CCtx* _compressor = nullptr;
    ZSTD_DCtx* _decompressor = nullptr;
    QByteArray _payload;
    // Decoding takes turns among these sets, so that chunks are hashed on _hashing's thread while
    // the next is read and decoded. Each buffer is sized when first needed.
    struct DecodeBuffers {
        QByteArray frame;
        QByteArray opened;
        QByteArray content;
    };
    DecodeBuffers _decoding[OQHashingThread::chunksUnderWay + 1];
    // Started by the first content of more than one chunk.
    std::unique_ptr<OQHashingThread> _hashing;
    // Where the content's next chunk is hashed: its first here, the next ones on _hashing's thread
    // while they are whole, here again from one cut short on.
    enum class NextChunk { First, HandedOver, HashedHere };
    NextChunk _nextChunk = NextChunk::First;
};
