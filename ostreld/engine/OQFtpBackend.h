#pragma once

#include "ostreld/engine/OQCurlTransfer.h"
#include "ostreld/engine/OQRenamingUploads.h"

#include <QHash>

// A store in a folder of an FTP, FTPS or SFTP server. The folder is taken from the login folder (the
// user's home for SFTP) unless it starts with '/'. Files travel under a temporary name and are renamed
// when complete; folders, removals and renames are the protocol's own commands. Only SFTP servers tell
// their free space (the statvfs extension); FTP never does.
//
// libcurl ends an FTP control connection after a read that stopped before the file's end (it cannot tell
// whether the server took its ABOR), and the next request logs in anew. A read that ends near the end of a
// file whose size is known runs to the end instead, the tail dropped, and keeps the login.
//
// An SFTP server of protocol version 3 (OpenSSH) does not rename over an existing file: a replacing
// rename there removes the old file first, so that the name is missing for a moment.
class OQFtpBackend final : public OQRenamingUploads {
public:
    // `protocol` is Ftp, Ftps or Sftp; `hostAndPort` is "host" or "host:port".
    OQFtpBackend(OQCurlTransfer::Protocol protocol, const QString& hostAndPort, const QString& folder,
        const QString& userName, const QString& password, const OQRemoteSettings& settings);

    QByteArray get(const QString& name, qint64 offset, qint64 length) override;
    void getFile(const QString& name, const QString& localPath, qint64 maxBytes) override;
    QList<Entry> list(const QString& folder) override;
    void makeFolder(const QString& folder) override;
    void remove(const QString& name) override;
    void rename(const QString& from, const QString& to) override;
    std::optional<qint64> freeSpace() override;

private:
    bool isSftp() const { return _transfer.protocol() == OQCurlTransfer::Protocol::Sftp; }
    // The path of a store name on the server, as commands take it.
    QString serverPath(const QString& name) const;
    QByteArray urlOf(const QString& name) const;
    QByteArray command(const char* ftpVerb, const char* sftpVerb, const QString& name) const;
    QByteArray pathCommand(const char* ftpVerb, const char* sftpVerb, const QString& path) const;
    // Runs commands alone; whether the server carried them out.
    bool runCommands(const QList<QByteArray>& commands);
    void send(const QString& temporaryName, QIODevice& content) override;
    // What the listing of its folder says of `name`.
    std::optional<Entry> listedEntry(const QString& name);
    // One read of `range` (bytes as libcurl takes them), answered up to `maximumBytes`; learns the file's
    // size from the server's reply.
    QByteArray read(const QString& name, const QByteArray& range, qint64 maximumBytes);
    void learnSize(const QString& name, qint64 size);

    OQCurlTransfer _transfer;
    QByteArray _serverUrl;
    // The store's folder on the server: "" for the login folder, "/..." when absolute.
    QString _folder;
    // The sizes of files as the server last told them (FTP only); forgotten when this store changes them.
    QHash<QString, qint64> _knownSizes;
};
