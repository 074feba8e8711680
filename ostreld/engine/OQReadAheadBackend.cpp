/*
 * Wraps a back-end so that ranged reads are answered from two cached spans of files, fetched in
 * large pieces, while every other call passes through. get() looks through the spans first, then
 * sizes the file from a cached listing of its folder and replaces the span used longest ago.
 * Writes, removals and renames first call forget(), which drops the spans and the folder listing
 * they may have made stale.
 */
#include "ostreld/engine/OQReadAheadBackend.h"

#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <algorithm>

OQReadAheadBackend::OQReadAheadBackend(OQStorageBackend& backend)
    : _backend(backend)
{
}

QByteArray OQReadAheadBackend::get(const QString& name, qint64 offset, qint64 length)
{
    // A malformed read, or one larger than a span, skips the cache and goes straight to the
    // back-end, which answers or raises as it does.
    if (offset < 0 || length < 0 || length > spanBytes)
        return _backend.get(name, offset, length);
    // Compared by subtraction: offsets near the largest values never overflow.
    for (auto span = _spans.begin(); span != _spans.end(); ++span) {
        if (name == span->name && offset >= span->start && offset - span->start <= span->bytes.size()
            && length <= span->bytes.size() - (offset - span->start)) {
            // The span just used moves to the front, so the back always holds the one used longest
            // ago.
            std::rotate(_spans.begin(), span, span + 1);
            return _spans.front().bytes.mid(qsizetype(offset - _spans.front().start), qsizetype(length));
        }
    }
    const std::optional<qint64> size = sizeOf(name);
    // A file absent from the listing, or a read past its listed size, is not cached.
    if (!size || offset > *size || length > *size - offset)
        return _backend.get(name, offset, length);
    // A span ends at the file's end when it can, and so takes a whole pack that fits in it: the
    // restore's workers ask for a pack's objects in no set order, and a span from the first offset
    // asked would miss those before it.
    const qint64 start = std::max<qint64>(0, std::min(offset, *size - spanBytes));
    // With 8 MiB spans, a 20 MiB file read at 19 MiB for 100 bytes gives start 12 MiB and a span
    // of 8 MiB reaching the end; a 3 MiB file gives start 0 and the whole 3 MiB.
    const qint64 spanLength = std::max(offset + length, std::min(start + spanBytes, *size)) - start;
    // Rotating right brings the span used longest ago to the front, where it is reset so that a
    // failed fetch leaves no name that could match later.
    std::rotate(_spans.begin(), _spans.end() - 1, _spans.end());
    Span& span = _spans.front();
    span = Span();
    try {
        span.bytes = _backend.get(name, start, spanLength);
    } catch (const OQException& exception) {
        // Only the destination's own failures fall back to the plain read below; any other
        // exception leaves the span empty and propagates.
        if (exception.name() != OQStoreErrors::DestinationError)
            throw;
        span.bytes.clear();
    }
    if (span.bytes.size() != spanLength) {
        // The listing said more than the server answers: the range asked is what counts.
        span.bytes.clear();
        return _backend.get(name, offset, length);
    }
    span.name = name;
    span.start = start;
    return span.bytes.mid(qsizetype(offset - start), qsizetype(length));
}

std::optional<qint64> OQReadAheadBackend::sizeOf(const QString& name)
{
    const QString folder = OQStoreNames::folderOf(name);
    auto listed = _listed.find(folder);
    if (listed == _listed.end()) {
        QHash<QString, qint64> sizes;
        for (const Entry& entry : _backend.list(folder)) {
            if (!entry.isFolder)
                sizes.insert(entry.name, entry.size);
        }
        listed = _listed.insert(folder, sizes);
    }
    // Each folder is listed once and its sizes kept until forget() drops them; a file is matched
    // by the part of its name after the last slash.
    const auto size = listed->constFind(name.mid(name.lastIndexOf(u'/') + 1));
    return size == listed->constEnd() ? std::nullopt : std::optional<qint64>(*size);
}

void OQReadAheadBackend::forget(const QString& name)
{
    // The whole folder's listing goes, since any change there alters it; spans of the folder's
    // other files stay.
    _listed.remove(OQStoreNames::folderOf(name));
    for (Span& span : _spans) {
        if (span.name == name)
            span = Span();
    }
}

void OQReadAheadBackend::putFile(const QString& name, const QString& localPath)
{
    forget(name);
    _backend.putFile(name, localPath);
}

void OQReadAheadBackend::put(const QString& name, const QByteArray& bytes)
{
    forget(name);
    _backend.put(name, bytes);
}

void OQReadAheadBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    _backend.getFile(name, localPath, maxBytes);
}

QList<OQStorageBackend::Entry> OQReadAheadBackend::list(const QString& folder)
{
    return _backend.list(folder);
}

void OQReadAheadBackend::makeFolder(const QString& folder)
{
    _backend.makeFolder(folder);
}

void OQReadAheadBackend::remove(const QString& name)
{
    forget(name);
    _backend.remove(name);
}

void OQReadAheadBackend::rename(const QString& from, const QString& to)
{
    // Both names are forgotten: the source no longer holds those bytes, and the target may have
    // held others.
    forget(from);
    forget(to);
    _backend.rename(from, to);
}

std::optional<qint64> OQReadAheadBackend::freeSpace()
{
    return _backend.freeSpace();
}
