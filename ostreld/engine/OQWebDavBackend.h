#pragma once

#include "ostreld/engine/OQCurlTransfer.h"
#include "ostreld/engine/OQRenamingUploads.h"

#include <QStringList>

// A store in a folder (a collection) of a WebDAV server, the online disk: files are PUT under a temporary
// name and MOVEd over their name when complete, read with ranged GETs whose 206 answer must cover exactly
// the range asked, listed with PROPFIND (depth 1), and the free space is the server's
// quota-available-bytes when it keeps one.
class OQWebDavBackend final : public OQRenamingUploads {
public:
    // `protocol` is Http or Https; `hostAndPort` is "host" or "host:port"; `folder` is from the server's root.
    OQWebDavBackend(OQCurlTransfer::Protocol protocol, const QString& hostAndPort, const QString& folder,
        const QString& userName, const QString& password, const OQRemoteSettings& settings);

    QByteArray get(const QString& name, qint64 offset, qint64 length) override;
    void getFile(const QString& name, const QString& localPath, qint64 maxBytes) override;
    QList<Entry> list(const QString& folder) override;
    void makeFolder(const QString& folder) override;
    void remove(const QString& name) override;
    void rename(const QString& from, const QString& to) override;
    std::optional<qint64> freeSpace() override;

private:
    // The percent-encoded path of a store name on the server ("/" + folder + name), with a trailing '/'
    // for a collection.
    QByteArray pathOf(const QString& name, bool collection) const;
    QByteArray urlOf(const QString& name, bool collection = false) const
    {
        return _serverUrl + pathOf(name, collection);
    }
    void send(const QString& temporaryName, QIODevice& content) override;
    // Makes the collection of these path components from the server's root, and those above it.
    void makeCollection(const QStringList& components);
    // A PROPFIND of the collection `folder` asking `properties`; nothing when the collection is missing.
    std::optional<QByteArray> propfind(const QString& folder, const char* depth, const QByteArray& properties);
    // Answers the status when it is one of `accepted`, raises otherwise.
    long expect(const OQCurlTransfer::Request& request, std::initializer_list<long> accepted);

    OQCurlTransfer _transfer;
    QByteArray _serverUrl;
    QStringList _folder;
};
