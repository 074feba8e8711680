#pragma once

#include <QByteArray>
#include <QString>

// Objects are kept in pack files, many to a file, so that a backup of many small files costs a few
// synchronous writes rather than one per file: <packs folder>/<2 hex digits>/<32 hex digits>.pack.
// A pack is written under a temporary name and becomes visible under its own name only once it is
// on disk; the catalog names a pack only after that.
class OQPackWriter final {
public:
    explicit OQPackWriter(QString packsFolder);
    ~OQPackWriter();
    OQPackWriter(const OQPackWriter&) = delete;
    OQPackWriter& operator=(const OQPackWriter&) = delete;

    // Removes the temporary packs an interrupted run left behind.
    static void removeLeftovers(const QString& packsFolder);

    // The pack being written (a new one when none is open) and the offset where the next bytes go.
    const QString& currentPack();
    qint64 offset() const { return _written + _buffer.size(); }
    void append(const QByteArray& bytes);
    // Forgets what was appended since `offset` (an object that turned out to be stored already).
    void rollbackTo(qint64 offset);
    // Writes the open pack to disk under its own name and closes it. Raises on failure (OQStoreErrors).
    void seal();

private:
    void flushBuffer();
    void discard();

    QString _packsFolder;
    QString _pack;
    QByteArray _temporaryPath;
    int _fd = -1;
    qint64 _written = 0;
    QByteArray _buffer;
};

// Reads objects out of the packs of one store.
class OQPackReader final {
public:
    explicit OQPackReader(QString packsFolder);
    ~OQPackReader();
    OQPackReader(const OQPackReader&) = delete;
    OQPackReader& operator=(const OQPackReader&) = delete;

    // Positions the reader on an object; false when the pack is missing or the name is not a pack name.
    bool open(const QString& pack, qint64 offset, qint64 length);
    // Reads exactly `length` further bytes of the object.
    bool read(char* data, std::size_t length);

    static bool isPackName(const QString& pack);
    static QString pathOf(const QString& packsFolder, const QString& pack);

private:
    QString _packsFolder;
    QString _openPack;
    int _fd = -1;
    qint64 _position = 0;
    qint64 _end = 0;
    QByteArray _buffer;
    qint64 _bufferStart = 0;
};
