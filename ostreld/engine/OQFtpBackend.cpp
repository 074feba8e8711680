/*
 * Implements a store over FTP, FTPS and SFTP through OQCurlTransfer. Paths are built from _folder
 * in two forms: urlOf percent-encodes them into URLs for transfers and listings, while pathCommand
 * writes them raw into quote commands that runCommands sends with no body. Uploads arrive through
 * send under a temporary name, called from OQRenamingUploads. Listings and SIZE replies fill
 * _knownSizes, which get uses to read through to a file's end when the remaining tail is short.
 * Removals and renames clear the sizes of the names they touch.
 */
#include "ostreld/engine/OQFtpBackend.h"

#include "ostreld/engine/OQRangedRead.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"
#include "ostreld/engine/OQUnixListing.h"

#include <QSaveFile>
#include <QUrl>

namespace {

// Listings of one folder; a folder of a million packs lists in well under this.
constexpr qint64 maximumListingBytes = qint64(256) << 20;

// A new login costs a connection, a handful of round trips and for FTPS a TLS handshake: more than
// this many bytes cost on most links. The server has often sent them already when a read stops early.
constexpr qint64 longestDroppedTail = 256 * 1024;
// Sizes kept; a restore reads from far fewer packs at a time.
constexpr qsizetype mostKnownSizes = 4096;

// The size of the file read, from the server's reply to the SIZE command libcurl sends before a ranged read.
std::optional<qint64> sizeReplied(const QList<QByteArray>& replies)
{
    // The reply headers include control replies, and 213 is the status of a SIZE answer: "213
    // 5000" gives 5000. Replies that do not parse as a number are skipped.
    for (const QByteArray& reply : replies) {
        if (!reply.startsWith("213 "))
            continue;
        bool isNumber = false;
        const qint64 size = reply.mid(4).toLongLong(&isNumber);
        if (isNumber && size >= 0)
            return size;
    }
    return std::nullopt;
}

QString folderOnServer(const QString& folder)
{
    const bool absolute = folder.startsWith(u'/');
    // Empty parts are dropped, so "/data//backup/" becomes "data/backup" with absolute set.
    // "~/store" becomes "store" relative to the login folder, and "~" becomes "".
    QString relative = folder.split(u'/', Qt::SkipEmptyParts).join(u'/');
    if (relative.startsWith(QLatin1String("~/")) || relative == QLatin1String("~"))
        relative = relative.mid(2);
    OQStoreNames::checkFolder(relative);
    return absolute ? u'/' + relative : relative;
}

QByteArray encodedPath(const QString& path)
{
    QByteArrayList components;
    // Each component is percent-encoded, so characters such as a space or '#' cannot change the
    // URL's meaning, while the slashes between components stay literal.
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts))
        components.append(QUrl::toPercentEncoding(component));
    return components.join('/');
}

// SFTP commands take paths in double quotes, with '"' and '\' escaped.
QByteArray sftpQuoted(const QString& path)
{
    QByteArray quoted = path.toUtf8();
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

} // namespace

OQFtpBackend::OQFtpBackend(OQCurlTransfer::Protocol protocol, const QString& hostAndPort, const QString& folder,
    const QString& userName, const QString& password, const OQRemoteSettings& settings)
    : _transfer(protocol, settings, userName, password)
    , _serverUrl((protocol == OQCurlTransfer::Protocol::Sftp ? "sftp://" : "ftp://") + hostAndPort.toUtf8())
    , _folder(folderOnServer(folder))
{
}

QString OQFtpBackend::serverPath(const QString& name) const
{
    if (name.isEmpty())
        return _folder;
    // At the server root, the name is appended directly to "/" so the path has no doubled slash.
    return _folder == QLatin1String("/") ? _folder + name : OQStoreNames::join(_folder, name);
}

QByteArray OQFtpBackend::urlOf(const QString& name) const
{
    const QString path = serverPath(name);
    const QByteArray encoded = encodedPath(path);
    if (path.startsWith(u'/'))
        // An FTP URL's path is from the login folder; "%2F" makes it start at the server's root.
        return _serverUrl + (isSftp() ? "/" : "/%2F") + encoded;
    // A relative path: for SFTP, "/~/" places it under the home folder, while an FTP URL path
    // already starts at the login folder.
    return _serverUrl + (isSftp() ? "/~/" : "/") + encoded;
}

QByteArray OQFtpBackend::command(const char* ftpVerb, const char* sftpVerb, const QString& name) const
{
    return pathCommand(ftpVerb, sftpVerb, serverPath(name));
}

QByteArray OQFtpBackend::pathCommand(const char* ftpVerb, const char* sftpVerb, const QString& path) const
{
    // SFTP quote commands take the path quoted and escaped, while FTP ones take the raw UTF-8 path
    // after the verb.
    if (isSftp())
        return QByteArray(sftpVerb) + ' ' + sftpQuoted(path);
    return QByteArray(ftpVerb) + ' ' + path.toUtf8();
}

bool OQFtpBackend::runCommands(const QList<QByteArray>& commands)
{
    OQCurlTransfer::Request request;
    // The URL names only the starting folder, and noBody means no file is fetched. A refused
    // command is reported in refusal, which is the only result returned.
    request.url = _serverUrl + (isSftp() ? "/~/" : "/");
    request.quote = commands;
    request.noBody = true;
    request.answerRefusals = true;
    return _transfer.perform(request).refusal == OQCurlTransfer::Refusal::None;
}

std::optional<OQStorageBackend::Entry> OQFtpBackend::listedEntry(const QString& name)
{
    const QString last = name.mid(name.lastIndexOf(u'/') + 1);
    // The name's folder is listed and searched for the last component. A folder that cannot be
    // listed gives an empty list, and so nullopt.
    const QList<Entry> entries = list(OQStoreNames::folderOf(name));
    const auto entry
        = std::find_if(entries.begin(), entries.end(), [&](const Entry& listed) { return listed.name == last; });
    return entry == entries.end() ? std::nullopt : std::optional<Entry>(*entry);
}

void OQFtpBackend::send(const QString& temporaryName, QIODevice& content)
{
    OQCurlTransfer::Request request;
    request.url = urlOf(temporaryName);
    request.upload = &content;
    _transfer.perform(request);
}

QByteArray OQFtpBackend::get(const QString& name, qint64 offset, qint64 length)
{
    if (!OQRangedRead::check(name, offset, length))
        return {};
    const qint64 end = offset + length;
    // take removes the cached size, so it is trusted for one read only; read learns it again from
    // that read's reply.
    const qint64 size = _knownSizes.contains(name) ? _knownSizes.take(name) : -1;
    // With a size of 10000, offset 9000 and length 500, end is 9500 and the 500-byte tail fits
    // within longestDroppedTail. The open range "9000-" is then read with up to 1000 bytes
    // allowed, and the first 500 are returned.
    if (size >= end && size - end <= longestDroppedTail) {
        try {
            const QByteArray bytes = read(name, QByteArray::number(offset) + '-', size - offset);
            // A shorter answer falls through to the exact read below.
            if (bytes.size() >= length)
                return bytes.left(length);
        } catch (const OQException& exception) {
            // A file that grew since its size was told answers more than asked: the exact range tells.
            if (exception.name() != OQStoreErrors::DestinationError)
                throw;
        }
    }
    // The exact range is the fallback whenever the size is unknown, the tail is too long, or the
    // open read fell short.
    const QByteArray bytes = read(name, OQRangedRead::range(offset, length), length);
    OQRangedRead::checkAnswer(name, bytes, length);
    return bytes;
}

QByteArray OQFtpBackend::read(const QString& name, const QByteArray& range, qint64 maximumBytes)
{
    OQCurlTransfer::Request request;
    request.url = urlOf(name);
    request.range = range;
    request.maximumBytes = maximumBytes;
    OQCurlTransfer::Response response = _transfer.perform(request);
    // Any SIZE reply updates the cache, after open-ended and exact reads alike.
    if (const std::optional<qint64> size = sizeReplied(response.headers))
        learnSize(name, *size);
    return std::move(response.body);
}

void OQFtpBackend::learnSize(const QString& name, qint64 size)
{
    if (isSftp())
        return;
    // Once 4096 names are known, the whole table is dropped rather than one entry being evicted,
    // which bounds its memory.
    if (_knownSizes.size() >= mostKnownSizes)
        _knownSizes.clear();
    _knownSizes.insert(name, size);
}

void OQFtpBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    OQStoreNames::check(name);
    // QSaveFile writes to a temporary and commit renames it over localPath, so a transfer that
    // fails or is cut short leaves any earlier file at localPath as it was.
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1: %2").arg(localPath, file.errorString()));
    OQCurlTransfer::Request request;
    request.url = urlOf(name);
    request.download = &file;
    request.maximumBytes = maxBytes;
    _transfer.perform(request);
    if (!file.commit())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1: %2").arg(localPath, file.errorString()));
}

QList<OQStorageBackend::Entry> OQFtpBackend::list(const QString& folder)
{
    OQStoreNames::checkFolder(folder);
    OQCurlTransfer::Request request;
    request.url = urlOf(folder);
    // A trailing slash makes libcurl list the folder instead of fetching it as a file.
    if (!request.url.endsWith('/'))
        request.url += '/';
    request.maximumBytes = maximumListingBytes;
    request.answerRefusals = true;
    const OQCurlTransfer::Response response = _transfer.perform(request);
    // A refused listing reads as an empty folder.
    if (response.refusal != OQCurlTransfer::Refusal::None)
        return {};
    QList<Entry> entries = OQUnixListing::parse(response.body);
    // Temporary upload names are hidden from callers.
    entries.removeIf([](const Entry& entry) { return OQStoreNames::isTemporary(entry.name); });
    for (const Entry& entry : entries) {
        if (!entry.isFolder)
            learnSize(folder.isEmpty() ? entry.name : OQStoreNames::join(folder, entry.name), entry.size);
    }
    return entries;
}

void OQFtpBackend::makeFolder(const QString& folder)
{
    OQStoreNames::check(folder);
    // Every folder on the way, the store's own included, in one exchange; only the last one's answer tells.
    const QString path = serverPath(folder);
    QList<QByteArray> commands;
    // For "/data/store/packs" the loop emits MKD for "/data" and "/data/store", and the final MKD
    // of the full path follows. Starting the search at index 1 skips a leading slash, and the '*'
    // prefix tells libcurl to ignore a failure of those commands.
    for (qsizetype slash = path.indexOf(u'/', 1); slash >= 0; slash = path.indexOf(u'/', slash + 1))
        commands.append('*' + pathCommand("MKD", "mkdir", path.left(slash)));
    commands.append(pathCommand("MKD", "mkdir", path));
    // A refusal may mean the folder already exists, so the listing settles it; only a missing
    // entry or one that is not a folder throws.
    if (!runCommands(commands) && !listedEntry(folder).value_or(Entry()).isFolder)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("The server refused to make %1").arg(folder));
}

void OQFtpBackend::remove(const QString& name)
{
    OQStoreNames::check(name);
    // The cached size is dropped first, so a later get never trusts a removed file's length.
    _knownSizes.remove(name);
    if (runCommands({ command("DELE", "rm", name) }))
        return;
    // FTP answers the same for a missing file and a refused removal: the listing tells them apart.
    const std::optional<Entry> entry = listedEntry(name);
    // A missing entry counts as removed. A folder gets RMD or rmdir, and a file that still exists
    // throws.
    if (entry && (!entry->isFolder || !runCommands({ command("RMD", "rmdir", name) })))
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("The server refused to remove %1").arg(name));
}

void OQFtpBackend::rename(const QString& from, const QString& to)
{
    OQStoreNames::check(from);
    OQStoreNames::check(to);
    // Both cached sizes are forgotten: the file at to changes and from disappears.
    _knownSizes.remove(from);
    _knownSizes.remove(to);
    // SFTP renames with one quoted command, while FTP needs RNFR followed by RNTO in the same
    // exchange.
    const QList<QByteArray> renaming = isSftp()
        ? QList<QByteArray> { "rename " + sftpQuoted(serverPath(from)) + ' ' + sftpQuoted(serverPath(to)) }
        : QList<QByteArray> { command("RNFR", "", from), command("RNTO", "", to) };
    if (runCommands(renaming))
        return;
    // FTP gets no second try. For SFTP, an rm of the target is sent together with the rename in
    // one exchange.
    if (!isSftp() || !runCommands(QList<QByteArray> { command("", "rm", to) } + renaming))
        throw OQException(
            OQStoreErrors::DestinationError, QStringLiteral("The server refused to rename %1 to %2").arg(from, to));
}

std::optional<qint64> OQFtpBackend::freeSpace()
{
    if (!isSftp())
        return std::nullopt;
    OQCurlTransfer::Request request;
    request.url = _serverUrl + "/~/";
    // An empty _folder means the home folder, which is asked for as ".".
    request.quote = { "statvfs " + sftpQuoted(_folder.isEmpty() ? QStringLiteral(".") : _folder) };
    request.noBody = true;
    request.answerRefusals = true;
    const OQCurlTransfer::Response response = _transfer.perform(request);
    bool blockSizeRead = false;
    bool blocksRead = false;
    // The statvfs reply's fields are read by name from the response headers.
    const qint64 blockSize = response.header("f_frsize").toLongLong(&blockSizeRead);
    const qint64 blocks = response.header("f_bavail").toLongLong(&blocksRead);
    // The division check rejects a product beyond qint64: with blockSize 4096, any blocks count
    // above max/4096 gives nullopt. A block size of 0 gives 0 free bytes.
    if (response.refusal != OQCurlTransfer::Refusal::None || !blockSizeRead || !blocksRead || blockSize < 0
        || blocks < 0 || (blockSize > 0 && blocks > std::numeric_limits<qint64>::max() / blockSize))
        return std::nullopt;
    return blockSize * blocks;
}
