#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <mutex>
#include <optional>

// The Flickr accounts each user has authorised, with their tokens: one file per user in a folder only
// the service may read (0700, files 0600, written atomically). Tokens never leave the service: they are
// not logged and not part of any answer. An account whose token Flickr refused stays listed, marked
// revoked, until it is authorised again. Any thread; `accountChanged` is emitted on the caller's thread.
class OQFlickrAccounts final : public QObject {
    Q_OBJECT
public:
    struct Account {
        QString userId;
        QString userName;
        QByteArray token;
        QByteArray tokenSecret;
        bool revoked = false;
    };

    explicit OQFlickrAccounts(QString folder, QObject* parent = nullptr);

    // The user's accounts, the latest authorised last.
    QList<Account> accounts(uint uid) const;
    // The account of that id; with an empty id, the latest authorised one.
    std::optional<Account> account(uint uid, const QString& userId) const;
    // Keeps a newly authorised account (replacing one of the same id) as the latest one.
    void store(uint uid, const Account& account);
    void markRevoked(uint uid, const QString& userId);

    // A user keeps this many accounts at most; the oldest go first.
    static constexpr qsizetype maximumAccounts = 32;

signals:
    void accountChanged(uint uid, const QString& userId, bool usable);

private:
    QList<Account>& loaded(uint uid) const;
    void save(uint uid) const;
    QString fileOf(uint uid) const;

    const QString _folder;
    mutable std::mutex _mutex;
    mutable QHash<uint, QList<Account>> _accounts;
};
