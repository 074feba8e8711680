#pragma once

#include "ostreld/engine/OQObjectCodec.h"
#include "ostreld/engine/OQPackFiles.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>

// Turns one source file into a stored object, on a thread of its own: opens the file, reads it in
// chunks, hashes, compresses and (in a secure store) encrypts it. A content that fits in memory
// comes back as bytes for the run to place in a shared pack; a larger one is written as it is read
// into a pack of its own, which comes back unsealed, so memory stays bounded whatever the file.
// Nothing here touches the catalog: whether the object is new is the run's call.
class OQFileEncoder final {
public:
    struct Job {
        qsizetype id = 0;
        QString path;
        // The object of the file's stored version when it has the size the listing saw: the file is
        // hashed first, and encoded only when its content is not that one.
        QByteArray knownObject;
        qint64 knownSize = -1;
    };

    struct Outcome {
        enum Kind {
            Encoded, // `object` or `pack` holds the content, named `hash`
            Unchanged, // the content is the known object
            Failed, // `message` says why
            Gone, // the file went away, or is no longer a plain file, since it was listed
            Abandoned, // the run is stopping
        };
        qsizetype id = 0;
        Kind kind = Abandoned;
        QString message;
        struct stat status { };
        qint64 contentSize = 0;
        QByteArray hash;
        QByteArray object;
        std::unique_ptr<OQPackWriter> pack;
    };

    // Largest object kept in memory; a larger one goes to a pack of its own as it is encoded.
    static constexpr qsizetype largestObjectInMemory = qsizetype(4) << 20;

    // Objects are named by `hash`, the store's (OQCatalog::contentHash).
    OQFileEncoder(std::shared_ptr<const OQStoreKeys> keys, QString packsFolder, const std::atomic<bool>& stop,
        OQContentHash::Kind hash = OQContentHash::Kind::Blake2b);

    // `done` follows the bytes of this file read so far, `read` adds them to a total.
    Outcome encode(const Job& job, std::atomic<qint64>& done, std::atomic<quint64>& read);

private:
    // Reads the whole file a chunk at a time; false with the reason (empty when the run is
    // stopping) when it cannot be read to its end.
    bool readAll(int fd, const std::function<void(const char*, std::size_t)>& chunk, qint64* total, QString* error,
        std::atomic<qint64>& done, std::atomic<quint64>& read);

    // A chunk is read while those before it are hashed.
    OQObjectCodec::ChunkBuffers _readBuffers;
    OQObjectCodec _codec;
    QString _packsFolder;
    const std::atomic<bool>& _stop;
};
