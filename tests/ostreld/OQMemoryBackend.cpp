/*
 * Simulates a remote storage server in memory for tests. OQMemoryServer holds the files, call
 * counts and fault settings behind one mutex, and any number of OQMemoryBackend instances share it
 * through a shared_ptr. Each back-end call locks that mutex and passes through enter(), which
 * counts the call, records names that are not store names, and throws the fault now set before
 * anything changes. The setters change what later calls meet. putFile and getFile touch the local
 * file outside the lock.
 */
#include "OQMemoryBackend.h"

#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <QFile>

// -1 keeps the server away until comeBack, because enter only counts down positive values;
// goAway(2) fails the next two calls of any kind, and the third goes through.
void OQMemoryServer::goAway(int calls)
{
    const std::lock_guard lock(_mutex);
    _awayCalls = calls;
}

// -1 turns this off. With goAwayAfterStoring(2), two puts store and count 2 to 1 to 0; the third
// put finds 0, sends the server away with no end and throws without storing.
void OQMemoryServer::goAwayAfterStoring(int files)
{
    const std::lock_guard lock(_mutex);
    _awayAfterStoring = files;
}

// Fires once: enter clears the call name on a match and sends the server away with no end. An
// empty namePart matches every name.
void OQMemoryServer::goAwayAt(const QString& call, const QString& namePart)
{
    const std::lock_guard lock(_mutex);
    _awayAtCall = call;
    _awayAtName = namePart;
}

// Resets only the three away triggers, leaving full and refusing as set; the old name part stays
// but is ignored while the call name is empty.
void OQMemoryServer::comeBack()
{
    const std::lock_guard lock(_mutex);
    _awayCalls = 0;
    _awayAfterStoring = -1;
    _awayAtCall.clear();
}

void OQMemoryServer::setFull(bool full)
{
    const std::lock_guard lock(_mutex);
    _full = full;
}

void OQMemoryServer::setRefusing(bool refusing)
{
    const std::lock_guard lock(_mutex);
    _refusing = refusing;
}

void OQMemoryServer::setAnswerFilter(std::function<QByteArray(const QString&, QByteArray)> filter)
{
    const std::lock_guard lock(_mutex);
    _answerFilter = std::move(filter);
}

void OQMemoryServer::setExtraListing(const QStringList& names)
{
    const std::lock_guard lock(_mutex);
    _extraListing = names;
}

QStringList OQMemoryServer::names() const
{
    const std::lock_guard lock(_mutex);
    return _files.keys();
}

QByteArray OQMemoryServer::file(const QString& name) const
{
    const std::lock_guard lock(_mutex);
    return _files.value(name);
}

void OQMemoryServer::setFile(const QString& name, const QByteArray& bytes)
{
    const std::lock_guard lock(_mutex);
    _files.insert(name, bytes);
}

QStringList OQMemoryServer::stored() const
{
    const std::lock_guard lock(_mutex);
    return _stored;
}

QStringList OQMemoryServer::uncleanNames() const
{
    const std::lock_guard lock(_mutex);
    return _unclean;
}

int OQMemoryServer::callsOf(const QString& call) const
{
    const std::lock_guard lock(_mutex);
    return _calls.value(call);
}

// Expects the caller to hold _mutex already; every back-end method locks before calling it, and
// locking the non-recursive std::mutex again here would deadlock. The call is counted even when it
// then throws.
void OQMemoryServer::enter(const char* call, const QString& name, bool writing)
{
    ++_calls[QLatin1String(call)];
    // The name is recorded before OQStoreNames::check runs, so it stays listed whatever check
    // does; empty names, as for a root listing or freeSpace, are skipped.
    if (!name.isEmpty() && !OQStoreNames::isStoreName(name)) {
        _unclean.append(name);
        OQStoreNames::check(name);
    }
    if (!_awayAtCall.isEmpty() && _awayAtCall == QLatin1String(call) && name.contains(_awayAtName)) {
        _awayAtCall.clear();
        _awayCalls = -1;
    }
    // A call meets at most one fault, in the order away, refusing, full; reads never meet the last
    // two.
    if (_awayCalls != 0) {
        if (_awayCalls > 0)
            --_awayCalls;
        throw OQException(OQStoreErrors::DestinationGone, QStringLiteral("Connection refused"));
    }
    if (writing && _refusing)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("550 Permission denied"));
    if (writing && _full)
        throw OQException(OQStoreErrors::DestinationFull, QStringLiteral("552 Quota exceeded"));
}

OQMemoryBackend::OQMemoryBackend(std::shared_ptr<OQMemoryServer> server)
    : _server(std::move(server))
{
}

void OQMemoryBackend::putFile(const QString& name, const QString& localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("Cannot read %1").arg(localPath));
    put(name, file.readAll());
}

void OQMemoryBackend::put(const QString& name, const QByteArray& bytes)
{
    const std::lock_guard lock(_server->_mutex);
    _server->enter("put", name, true);
    // Runs after enter, so a server already away throws its own fault first and the countdown
    // stays untouched.
    if (_server->_awayAfterStoring == 0) {
        _server->_awayCalls = -1;
        throw OQException(OQStoreErrors::DestinationGone, QStringLiteral("Connection reset"));
    }
    if (_server->_awayAfterStoring > 0)
        --_server->_awayAfterStoring;
    _server->_stored.append(name);
    _server->_files.insert(name, bytes);
}

QByteArray OQMemoryBackend::get(const QString& name, qint64 offset, qint64 length)
{
    const std::lock_guard lock(_server->_mutex);
    _server->enter("get", name, false);
    const auto file = _server->_files.constFind(name);
    // A missing file also gets the 416 answer. With a 10-byte file, offset 4 and length 6 pass,
    // length 7 or offset 11 throw, and offset 10 with length 0 gives an empty range.
    if (file == _server->_files.constEnd() || offset < 0 || length < 0 || offset > file->size()
        || length > file->size() - offset)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("416 Range not satisfiable"));
    const QByteArray bytes = file->mid(offset, length);
    return _server->_answerFilter ? _server->_answerFilter(name, bytes) : bytes;
}

void OQMemoryBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    QByteArray bytes;
    {
        const std::lock_guard lock(_server->_mutex);
        _server->enter("getFile", name, false);
        if (!_server->_files.contains(name))
            throw OQException(OQStoreErrors::DestinationError, QStringLiteral("404 Not found"));
        bytes = _server->_files.value(name);
        if (_server->_answerFilter)
            bytes = _server->_answerFilter(name, bytes);
    }
    // The limit applies to the filtered bytes: a 100-byte answer with maxBytes 99 throws, with 100
    // it is written.
    if (bytes.size() > maxBytes)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1 is too large").arg(name));
    QFile file(localPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("Cannot write %1").arg(localPath));
}

QList<OQStorageBackend::Entry> OQMemoryBackend::list(const QString& folder)
{
    const std::lock_guard lock(_server->_mutex);
    _server->enter("list", folder, false);
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    QMap<QString, Entry> entries;
    // Deeper names collapse into their first folder: with files a/b/c and a/d, list("a") gives
    // folder b of size 0 and file d. The map drops repeats and sorts by name.
    for (auto it = _server->_files.cbegin(); it != _server->_files.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString rest = it.key().mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            entries.insert(rest, { rest, it.value().size(), false });
        else
            entries.insert(rest.left(slash), { rest.left(slash), 0, true });
    }
    QList<Entry> listing = entries.values();
    // Appended after sorting, to every listing whatever the folder, without merging with real
    // entries.
    for (const QString& extra : std::as_const(_server->_extraListing))
        listing.append({ extra, 0, true });
    return listing;
}

void OQMemoryBackend::makeFolder(const QString& folder)
{
    const std::lock_guard lock(_server->_mutex);
    _server->enter("makeFolder", folder, true);
    // Only recorded; list derives folders from file names and never reads this set.
    _server->_folders.insert(folder);
}

void OQMemoryBackend::remove(const QString& name)
{
    const std::lock_guard lock(_server->_mutex);
    _server->enter("remove", name, true);
    _server->_files.remove(name);
}

void OQMemoryBackend::rename(const QString& from, const QString& to)
{
    const std::lock_guard lock(_server->_mutex);
    // Both names pass through enter, so one rename counts twice, and a goAwayAt matching only the
    // target fails the call before anything moves.
    _server->enter("rename", from, true);
    _server->enter("rename", to, true);
    // take on a missing source yields an empty QByteArray, which is then stored under the target.
    _server->_files.insert(to, _server->_files.take(from));
}

std::optional<qint64> OQMemoryBackend::freeSpace()
{
    const std::lock_guard lock(_server->_mutex);
    _server->enter("freeSpace", QString(), false);
    // 1 << 40 is 1099511627776 bytes.
    return _server->_full ? 0 : qint64(1) << 40;
}
