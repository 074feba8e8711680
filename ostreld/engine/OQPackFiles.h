#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdlib>
#include <memory>

class OQCatalog;
class OQStorageBackend;

// Objects are kept in pack files, many to a file, so that a backup of many small files costs a few
// synchronous writes rather than one per file: <packs folder>/<2 hex digits>/<32 hex digits>.pack.
// A pack is written under a temporary name and becomes visible under its own name only once it is
// on disk; the catalog names a pack only after that.
//
// A pack bypasses the page cache (O_DIRECT) where the file system allows it: a backup is written
// once and read rarely, so caching it would only push the user's own files out of memory, and
// what bypasses the cache is on the disk when write returns, so sealing costs little more than the
// file system's own bookkeeping. Elsewhere each full block is handed to the disk as soon as it is
// written (sync_file_range) for the same end.
class OQPackWriter final {
public:
    // A pack with a name of its own; its file is made on the first append.
    explicit OQPackWriter(QString packsFolder);
    // A pack that was not sealed is removed.
    ~OQPackWriter();
    OQPackWriter(const OQPackWriter&) = delete;
    OQPackWriter& operator=(const OQPackWriter&) = delete;

    // Removes the temporary packs an interrupted run left behind.
    static void removeLeftovers(const QString& packsFolder);

    const QString& name() const { return _name; }
    // Bytes appended so far: the offset where the next ones go.
    qint64 size() const { return _written + qint64(_buffered); }
    // Raises on failure (OQStoreErrors), as every method that writes.
    void append(const char* data, std::size_t length);
    void append(const QByteArray& bytes) { append(bytes.constData(), std::size_t(bytes.size())); }
    // Writes the pack to disk under its own name and closes it; a pack nothing was appended to is
    // not made at all.
    void seal();

    // Block size and alignment of what bypasses the cache; the largest logical block of common disks.
    static constexpr std::size_t blockSize = 4096;
    static constexpr std::size_t bufferSize = std::size_t(4) << 20;

private:
    struct FreeBuffer {
        void operator()(char* buffer) const { std::free(buffer); }
    };

    void open();
    void write(std::size_t length);
    void discard();

    QString _packsFolder;
    QString _name;
    QByteArray _temporaryPath;
    int _fd = -1;
    bool _direct = false;
    qint64 _written = 0;
    std::unique_ptr<char, FreeBuffer> _buffer;
    std::size_t _buffered = 0;
};

// Reads objects out of the packs of one store: from a folder of this computer, or through a
// back-end, a range at a time (a server's answer is held to the range asked for).
class OQPackReader final {
public:
    explicit OQPackReader(QString packsFolder);
    // Packs under `packsFolder` of `backend`, which must outlive the reader.
    OQPackReader(OQStorageBackend& backend, QString packsFolder);
    ~OQPackReader();
    OQPackReader(const OQPackReader&) = delete;
    OQPackReader& operator=(const OQPackReader&) = delete;

    // Whether the packs are on this computer; only such a reader has siblings.
    bool isLocal() const { return !_backend; }
    // Another reader of the same packs, for another thread.
    std::unique_ptr<OQPackReader> sibling() const;

    // Positions the reader on an object; false when the pack is missing, the name is not a pack name
    // or the object would run past the pack's end.
    bool open(const QString& pack, qint64 offset, qint64 length);
    // Reads exactly `length` further bytes of the object; false when they cannot be had, with the
    // reason in error(). A server that cannot be reached raises (OQStoreErrors::DestinationGone).
    bool read(char* data, std::size_t length);
    const QString& error() const { return _error; }

    static bool isPackName(const QString& pack);
    static QString pathOf(const QString& packsFolder, const QString& pack);

private:
    bool fill(qint64 wanted);

    OQStorageBackend* _backend = nullptr;
    QString _packsFolder;
    QString _openPack;
    QString _error;
    int _fd = -1;
    qint64 _packSize = 0;
    qint64 _position = 0;
    qint64 _end = 0;
    QByteArray _buffer;
    qint64 _bufferStart = 0;
};

// A run cut short between sealing a pack and committing the catalog rows that name it leaves a
// pack nobody names. While a run may leave such packs, a mark in the packs folder says so, and the
// next run removes the packs the catalog does not name. Only one run writes a store at a time, and
// readers only open packs the catalog names, so what is removed is nobody's. The mark is kept in
// `packsFolder`; the packs themselves are looked for there, or under `remotePacksFolder` of
// `backend` when the store is on a server.
class OQPackCollector final {
public:
    explicit OQPackCollector(
        QString packsFolder, OQStorageBackend* backend = nullptr, QString remotePacksFolder = QString());

    // When the mark is there: removes every pack the catalog names no object in, and answers how
    // many. The mark stays until markSettled.
    int collect(OQCatalog& catalog);
    // Made durable before the run seals its first pack.
    void markUnsettled();
    // Once the catalog names every pack the run sealed.
    void markSettled();

private:
    QString markPath() const;
    int collectRemote(const QSet<QString>& named);

    QString _packsFolder;
    OQStorageBackend* _backend;
    QString _remotePacksFolder;
    bool _marked = false;
};
