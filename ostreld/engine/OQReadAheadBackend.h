#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QHash>
#include <array>

// Ranged reads of a server's files in large spans. A restore reads the objects of a pack one after
// the other, mostly in order, and every request costs a round with the server (over FTP a data
// connection, and over FTPS its TLS handshake too). A read that lies within one of the spans fetched
// last is answered from it; any other fetches a span of up to spanBytes that holds it, from its start or,
// near the file's end, up to the end (a file that fits is read whole), the size taken from one listing of
// its folder, in place of the span used
// longest ago. A file missing from that listing, or a span the server does not answer whole, is read
// as asked. Every other call goes to the back-end.
//
// Files stored side by side can lie in two packs written at once, so a folder's objects alternate
// between them: two spans are kept.
class OQReadAheadBackend final : public OQStorageBackend {
public:
    static constexpr qint64 spanBytes = qint64(8) << 20;

    // `backend` must outlive this one.
    explicit OQReadAheadBackend(OQStorageBackend& backend);

    void putFile(const QString& name, const QString& localPath) override;
    void put(const QString& name, const QByteArray& bytes) override;
    QByteArray get(const QString& name, qint64 offset, qint64 length) override;
    void getFile(const QString& name, const QString& localPath, qint64 maxBytes) override;
    QList<Entry> list(const QString& folder) override;
    void makeFolder(const QString& folder) override;
    void remove(const QString& name) override;
    void rename(const QString& from, const QString& to) override;
    std::optional<qint64> freeSpace() override;

private:
    std::optional<qint64> sizeOf(const QString& name);
    // Forgets what is known of `name` (and of its folder's listing) once it may have changed.
    void forget(const QString& name);

    OQStorageBackend& _backend;
    // Sizes by name, per folder listed.
    QHash<QString, QHash<QString, qint64>> _listed;
    struct Span {
        QString name;
        qint64 start = 0;
        QByteArray bytes;
    };
    static constexpr int keptSpans = 2;
    // The span used last first.
    std::array<Span, keptSpans> _spans;
};
