/*
 * Encodes a file's content into a stored object and decodes it back, checking its hash. Encoding
 * runs begin(), one add() per chunk and finish(): each chunk is hashed, zstd-compressed unless it
 * looks random or would not shrink, then put in a frame that is sealed with a secretstream in a
 * secure store. decode() reads frames through a caller's reader, opens, decompresses and hashes
 * them, writes the content and compares the hash at the end. From the second whole chunk on,
 * hashing is handed to an OQHashingThread, and settle() must be called before the hash or a
 * chunk's buffer is used again. _payload is shared by encoding's compression and sealing.
 */
#include "ostreld/engine/OQObjectCodec.h"

#include "platform/OQException.h"

#include <QScopeGuard>
#include <QtEndian>
#include <array>

namespace {

// The first payload byte of every frame is one of these two kinds.
constexpr unsigned char rawChunk = 0;
constexpr unsigned char compressedChunk = 1;
// The fastest zstd level.
constexpr int compressionLevel = 1;
constexpr std::size_t headerLength = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t sealLength = crypto_secretstream_xchacha20poly1305_ABYTES;

// A frame's payload is the kind byte and either the compressed form, which ZSTD_compressBound
// limits, or the raw chunk, whichever bound is larger.
std::size_t largestPayload()
{
    return 1 + std::max(ZSTD_compressBound(OQObjectCodec::chunkSize), OQObjectCodec::chunkSize);
}

// Whether a chunk's bytes look random, as those of compressed or encrypted files do: zstd would
// spend about as long failing on such a chunk as it spends compressing text. A sample of runs
// across the chunk is counted and put to a chi-square test against an even spread over the 256
// values (255 degrees of freedom: 255 on average, 22.6 the standard deviation), ten deviations
// either way: text, code and most binaries lie far above, and a pattern such as counting bytes far
// below. Only which frame kind is written depends on it, never the content read back.
bool looksIncompressible(const char* data, std::size_t length)
{
    // Eight runs of 256 bytes make a sample of at most 2048 bytes; a chunk under 1024 bytes is
    // never taken for random and is always tried with zstd.
    constexpr std::size_t runLength = 256;
    constexpr std::size_t runs = 8;
    constexpr std::size_t smallestSample = 1024;
    if (length < smallestSample)
        return false;
    // Four tables, so that counting a byte seldom waits for the count of the byte before it.
    std::array<std::array<quint32, 256>, 4> counts {};
    std::size_t sampled = 0;
    const auto count = [&](const char* from, std::size_t bytes) {
        const auto* at = reinterpret_cast<const unsigned char*>(from);
        std::size_t i = 0;
        for (; i + 4 <= bytes; i += 4) {
            ++counts[0][at[i]];
            ++counts[1][at[i + 1]];
            ++counts[2][at[i + 2]];
            ++counts[3][at[i + 3]];
        }
        for (; i < bytes; ++i)
            ++counts[0][at[i]];
        sampled += bytes;
    };
    if (length <= runLength * runs) {
        count(data, length);
    } else {
        // The runs are spread evenly so the last one ends at the chunk's end: for 10,000 bytes the
        // stride is (10,000 − 256) / 7 = 1392, and the last run starts at 9744.
        const std::size_t stride = (length - runLength) / (runs - 1);
        for (std::size_t run = 0; run < runs; ++run)
            count(data + run * stride, runLength);
    }
    // The sum of squared counts is all the test needs, since the expected count per value, n /
    // 256, only scales it.
    quint64 squares = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        const quint64 c = quint64(counts[0][value]) + counts[1][value] + counts[2][value] + counts[3][value];
        squares += c * c;
    }
    // chi-square = 256 * squares / n - n
    constexpr quint64 lowest = 255 - 10 * 23;
    constexpr quint64 highest = 255 + 10 * 23;
    const quint64 n = sampled;
    return squares * 256 >= n * (n + lowest) && squares * 256 <= n * (n + highest);
}

// Stores the reason only when the caller asked for one; always false, so a failing path can return
// it directly.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

OQObjectCodec::OQObjectCodec(std::shared_ptr<const OQStoreKeys> keys, OQContentHash::Kind hash)
    : _keys(std::move(keys))
    , _hash(_keys, hash)
    , _compressor(ZSTD_createCCtx())
    , _decompressor(ZSTD_createDCtx())
{
    // Without both contexts nothing can be encoded or decoded, so the codec is not made at all.
    if (!_compressor || !_decompressor)
        throw OQException(OQException::NSInternalInconsistencyException, QStringLiteral("zstd cannot be set up"));
    ZSTD_CCtx_setParameter(_compressor, ZSTD_c_compressionLevel, compressionLevel);
    // Sized once, for the largest payload, so that no frame needs a new allocation.
    _payload.resize(qsizetype(largestPayload()));
}

OQObjectCodec::~OQObjectCodec()
{
    ZSTD_freeCCtx(_compressor);
    ZSTD_freeDCtx(_decompressor);
    // Wipes the secretstream state, which holds key material, before the memory is freed.
    sodium_memzero(&_stream, sizeof _stream);
}

void OQObjectCodec::beginHash()
{
    // A chunk of the previous content may still be hashing on the thread; resetting the hash under
    // it would corrupt both.
    settle();
    _hash.begin();
    _nextChunk = NextChunk::First;
}

void OQObjectCodec::addToHash(const char* data, std::size_t length)
{
    // An empty chunk, such as the final frame's, leaves the hash and the hand-over state as they
    // are.
    if (length == 0)
        return;
    // Most contents are one chunk: only a longer one is worth a hand-over per chunk. By leaves,
    // only whole leaves are hashed apart; once a chunk is cut short, the rest is hashed here.
    const bool wholeLeaf = length == chunkSize;
    if (_nextChunk == NextChunk::HandedOver && (wholeLeaf || !_hash.hashesByLeaves())) {
        // Made lazily and kept, so a codec that only sees one-chunk contents never starts a
        // thread.
        if (!_hashing)
            _hashing = std::make_unique<OQHashingThread>(_hash);
        _hashing->add(data, length);
        return;
    }
    settle();
    _hash.add(data, length);
    // For a content of two and a half chunks, the first is hashed here and, being whole, hands the
    // next over; the second goes to the thread; by leaves, the short third is hashed here after
    // settle(), and so is every later chunk.
    _nextChunk = _nextChunk == NextChunk::First && wholeLeaf ? NextChunk::HandedOver : NextChunk::HashedHere;
}

char* OQObjectCodec::ChunkBuffers::next()
{
    // Buffers are reused in turn, one more than may be under way, so the one handed out is never
    // one still being hashed; each is allocated on first use.
    QByteArray& buffer = _buffers[_taken++ % std::size(_buffers)];
    if (buffer.isEmpty())
        buffer.resize(qsizetype(chunkSize));
    return buffer.data();
}

QByteArray OQObjectCodec::finishHash()
{
    settle();
    return _hash.finish();
}

void OQObjectCodec::settle()
{
    if (_hashing)
        _hashing->wait();
}

void OQObjectCodec::begin(QByteArray& out)
{
    beginHash();
    // A plain store has no header and no stream state.
    if (!_keys->isSecure())
        return;
    unsigned char header[headerLength];
    crypto_secretstream_xchacha20poly1305_init_push(&_stream, header, _keys->encryptionKey());
    out.append(reinterpret_cast<const char*>(header), qsizetype(headerLength));
}

void OQObjectCodec::add(const char* data, std::size_t length, QByteArray& out)
{
    OQAssert(length <= chunkSize);
    addToHash(data, length);
    // Random-looking chunks skip zstd, which would only fail to shrink them.
    if (looksIncompressible(data, length)) {
        appendFrame(rawChunk, reinterpret_cast<const unsigned char*>(data), length, false, out);
        return;
    }
    auto* payload = reinterpret_cast<unsigned char*>(_payload.data());
    // The compressed bytes start one byte into _payload, so that appendFrame() finds them after
    // the kind byte and seals them without copying.
    const std::size_t compressed
        = ZSTD_compress2(_compressor, payload + 1, std::size_t(_payload.size()) - 1, data, length);
    // A compressed frame is kept only if strictly smaller; a zstd error also falls back to raw.
    if (!ZSTD_isError(compressed) && compressed < length)
        appendFrame(compressedChunk, payload + 1, compressed, false, out);
    else
        appendFrame(rawChunk, reinterpret_cast<const unsigned char*>(data), length, false, out);
}

QByteArray OQObjectCodec::finish(QByteArray& out)
{
    if (_keys->isSecure()) {
        // The final frame holds only the kind byte; in a plain store no frame marks the end, and
        // the object's length alone bounds it.
        appendFrame(rawChunk, nullptr, 0, true, out);
    }
    return finishHash();
}

void OQObjectCodec::appendFrame(
    unsigned char kind, const unsigned char* body, std::size_t bodyLength, bool last, QByteArray& out)
{
    const std::size_t length = 1 + bodyLength;
    // The seal adds crypto_secretstream_xchacha20poly1305_ABYTES (17): a 100-byte body is stored
    // as 1 + 100 + 17 = 118 bytes, which is the number in the prefix.
    const std::size_t stored = _keys->isSecure() ? length + sealLength : length;
    const quint32 prefix = qToLittleEndian(quint32(stored));
    out.append(reinterpret_cast<const char*>(&prefix), sizeof prefix);
    if (!_keys->isSecure()) {
        // Straight from the content or the compressor into the object: no copy in between.
        out.append(char(kind));
        out.append(reinterpret_cast<const char*>(body), qsizetype(bodyLength));
        return;
    }
    auto* payload = reinterpret_cast<unsigned char*>(_payload.data());
    payload[0] = kind;
    // When the body is the compressor's output, it is already in place.
    if (bodyLength > 0 && body != payload + 1)
        std::memcpy(payload + 1, body, bodyLength);
    const qsizetype at = out.size();
    // The frame is sealed directly into `out`, behind its prefix.
    out.resize(at + qsizetype(stored));
    crypto_secretstream_xchacha20poly1305_push(&_stream, reinterpret_cast<unsigned char*>(out.data() + at), nullptr,
        payload, length, nullptr, 0,
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
}

bool OQObjectCodec::decode(
    const Reader& read, qint64 objectLength, const Writer& write, const QByteArray& expectedHash, QString* error)
{
    beginHash();
    // Whatever way decoding ends, the hash and the buffers are this thread's again before it goes on.
    const auto settled = qScopeGuard([&] { settle(); });
    qint64 remaining = objectLength;
    const bool secure = _keys->isSecure();
    if (secure) {
        unsigned char header[headerLength];
        if (remaining < qint64(headerLength) || !read(reinterpret_cast<char*>(header), headerLength))
            return fail(error, QStringLiteral("the object is cut short"));
        remaining -= qint64(headerLength);
        if (crypto_secretstream_xchacha20poly1305_init_pull(&_stream, header, _keys->encryptionKey()) != 0)
            return fail(error, QStringLiteral("the object's header is damaged"));
    }
    // A prefix above this bound can only be damage, and is refused before any buffer is sized to
    // it.
    const std::size_t largestFrame = largestPayload() + (secure ? sealLength : 0);
    bool closed = false;
    for (int frameCount = 0; remaining > 0; ++frameCount) {
        // In a secure store, bytes after the final-tagged frame are refused: content cannot be
        // appended to a closed object.
        if (closed)
            return fail(error, QStringLiteral("the object goes on after its end"));
        quint32 prefix = 0;
        if (remaining < qint64(sizeof prefix) || !read(reinterpret_cast<char*>(&prefix), sizeof prefix))
            return fail(error, QStringLiteral("the object is cut short"));
        remaining -= qint64(sizeof prefix);
        const std::size_t stored = qFromLittleEndian(prefix);
        if (stored == 0 || stored > largestFrame || qint64(stored) > remaining)
            return fail(error, QStringLiteral("the object has a damaged frame"));
        // While chunks are hashed, the next is decoded into buffers of its own.
        DecodeBuffers& buffers = _decoding[std::size_t(frameCount) % std::size(_decoding)];
        buffers.frame.resize(qsizetype(stored));
        if (!read(buffers.frame.data(), stored))
            return fail(error, QStringLiteral("the object is cut short"));
        remaining -= qint64(stored);
        // A plain frame is its payload: used where it was read.
        const auto* payload = reinterpret_cast<const unsigned char*>(buffers.frame.constData());
        std::size_t payloadLength = stored;
        if (secure) {
            buffers.opened.resize(qsizetype(largestPayload()));
            auto* opening = reinterpret_cast<unsigned char*>(buffers.opened.data());
            payload = opening;
            unsigned long long opened = 0;
            unsigned char tag = 0;
            // A sealed frame shorter than the seal cannot hold a payload; pull also fails on a
            // frame that is altered, reordered or sealed with another key.
            if (stored <= sealLength
                || crypto_secretstream_xchacha20poly1305_pull(&_stream, opening, &opened, &tag,
                       reinterpret_cast<const unsigned char*>(buffers.frame.constData()), stored, nullptr, 0)
                    != 0)
                return fail(error, QStringLiteral("the object cannot be decrypted with this plan's password"));
            payloadLength = std::size_t(opened);
            closed = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        }
        if (payloadLength < 1)
            return fail(error, QStringLiteral("the object has a damaged frame"));
        const char* data = reinterpret_cast<const char*>(payload + 1);
        std::size_t length = payloadLength - 1;
        if (payload[0] == compressedChunk) {
            // zstd frames written by add() declare their size; one that does not, or that claims
            // more than a chunk, cannot be from this codec and would not fit the content buffer.
            const unsigned long long expected = ZSTD_getFrameContentSize(payload + 1, length);
            if (expected == ZSTD_CONTENTSIZE_ERROR || expected == ZSTD_CONTENTSIZE_UNKNOWN || expected > chunkSize)
                return fail(error, QStringLiteral("the object has a damaged frame"));
            buffers.content.resize(qsizetype(chunkSize));
            const std::size_t produced
                = ZSTD_decompressDCtx(_decompressor, buffers.content.data(), chunkSize, payload + 1, length);
            // A result shorter than declared means the compressed data was damaged.
            if (ZSTD_isError(produced) || produced != expected)
                return fail(error, QStringLiteral("the object has a damaged frame"));
            data = buffers.content.constData();
            length = produced;
        } else if (payload[0] != rawChunk || length > chunkSize) {
            return fail(error, QStringLiteral("the object has a damaged frame"));
        }
        addToHash(data, length);
        // The empty final frame yields no content, so the writer is not called for it.
        if (length > 0 && !write(data, length))
            return fail(error, QStringLiteral("write"));
    }
    // A secure object that ends without the final tag was cut at a frame boundary.
    if (secure && !closed)
        return fail(error, QStringLiteral("the object is cut short"));
    // Only here is the content known to match its name; everything written before this came from
    // unverified data.
    if (finishHash() != expectedHash)
        return fail(error, QStringLiteral("the object's content does not match its name"));
    return true;
}
