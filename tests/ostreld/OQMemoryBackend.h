#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

// A server held in memory, shared by every back-end opened on it, with the faults of real servers:
// away for a number of calls or from a number of stored files on, full, refusing writes, answering a
// range altered or cut short, and listing names no store made ("..", "a/b").
class OQMemoryServer final {
public:
    // Every call fails as a server away does, for the next `calls` calls; -1: until told otherwise.
    void goAway(int calls = -1);
    // The server goes away once `files` more files have been stored.
    void goAwayAfterStoring(int files);
    // The server goes away, before carrying it out, at the first `call` ("put", "remove"...) of a name
    // holding `namePart`.
    void goAwayAt(const QString& call, const QString& namePart);
    void comeBack();
    void setFull(bool full);
    void setRefusing(bool refusing);
    // Applied to every range the server answers, by name.
    void setAnswerFilter(std::function<QByteArray(const QString& name, QByteArray bytes)> filter);
    // Folders the server adds to every listing.
    void setExtraListing(const QStringList& names);

    QStringList names() const;
    QByteArray file(const QString& name) const;
    void setFile(const QString& name, const QByteArray& bytes);
    // Every name stored, once for each time it was stored.
    QStringList stored() const;
    // How many calls named `call` ("get", "put"...) the server has had.
    int callsOf(const QString& call) const;
    // Names of calls the engine should never have made (not clean), whatever the back-end refused.
    QStringList uncleanNames() const;

private:
    friend class OQMemoryBackend;
    // Raises the fault the call `call` meets now; `writing` for calls that store.
    void enter(const char* call, const QString& name, bool writing);

    mutable std::mutex _mutex;
    QMap<QString, QByteArray> _files;
    QSet<QString> _folders;
    QStringList _stored;
    QStringList _unclean;
    int _awayCalls = 0;
    int _awayAfterStoring = -1;
    QMap<QString, int> _calls;
    QString _awayAtCall;
    QString _awayAtName;
    bool _full = false;
    bool _refusing = false;
    std::function<QByteArray(const QString&, QByteArray)> _answerFilter;
    QStringList _extraListing;
};

class OQMemoryBackend final : public OQStorageBackend {
public:
    explicit OQMemoryBackend(std::shared_ptr<OQMemoryServer> server);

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
    std::shared_ptr<OQMemoryServer> _server;
};
