/*
 * Keeps each user's authorised Flickr accounts in memory, loaded lazily from "<uid>.json" in the
 * folder and written back whole on each change. All public methods take `_mutex` and reach a
 * user's list through `loaded`, which reads the file only the first time. `store` and
 * `markRevoked` change the list and call `save` under the lock, then log and emit `accountChanged`
 * once the lock is released.
 */
#include "ostreld/photos/OQFlickrAccounts.h"

#include "kit/core/OQLogger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <sys/stat.h>

namespace {

// 1 MiB; a larger file is not read at all.
constexpr qint64 maximumFileBytes = 1 << 20;

QJsonObject toJson(const OQFlickrAccounts::Account& account)
{
    return { { QStringLiteral("userId"), account.userId }, { QStringLiteral("userName"), account.userName },
        { QStringLiteral("token"), QString::fromUtf8(account.token) },
        { QStringLiteral("tokenSecret"), QString::fromUtf8(account.tokenSecret) },
        { QStringLiteral("revoked"), account.revoked } };
}

// Missing fields read as empty strings, and "revoked" as false.
OQFlickrAccounts::Account fromJson(const QJsonObject& object)
{
    return { object.value(QStringLiteral("userId")).toString(), object.value(QStringLiteral("userName")).toString(),
        object.value(QStringLiteral("token")).toString().toUtf8(),
        object.value(QStringLiteral("tokenSecret")).toString().toUtf8(),
        object.value(QStringLiteral("revoked")).toBool() };
}

} // namespace

OQFlickrAccounts::OQFlickrAccounts(QString folder, QObject* parent)
    : QObject(parent)
    , _folder(std::move(folder))
{
}

QString OQFlickrAccounts::fileOf(uint uid) const
{
    return QDir(_folder).filePath(QStringLiteral("%1.json").arg(uid));
}

// Called with `_mutex` held. The empty list goes into the cache before the file is read, so a
// missing, unreadable or oversize file leaves an empty list that is not read again.
QList<OQFlickrAccounts::Account>& OQFlickrAccounts::loaded(uint uid) const
{
    const auto found = _accounts.find(uid);
    if (found != _accounts.end())
        return *found;
    QList<Account>& accounts = _accounts[uid];
    QFile file(fileOf(uid));
    if (!file.open(QIODevice::ReadOnly))
        return accounts;
    if (file.size() > maximumFileBytes) {
        OQLogError(QStringLiteral("The Flickr accounts of user %1 are unreadable (too large)").arg(uid));
        return accounts;
    }
    // A file that is not a JSON array gives no entries. Entries without a user id are skipped, and
    // reading keeps at most `maximumAccounts` of them.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const Account account = fromJson(value.toObject());
        if (!account.userId.isEmpty() && accounts.size() < maximumAccounts)
            accounts.append(account);
    }
    return accounts;
}

// Called with `_mutex` held. The folder is set to 0700 on each save, even when it already existed.
void OQFlickrAccounts::save(uint uid) const
{
    QDir().mkpath(_folder);
    ::chmod(QFile::encodeName(_folder).constData(), 0700);
    QJsonArray array;
    for (const Account& account : std::as_const(_accounts[uid]))
        array.append(toJson(account));
    QSaveFile file(fileOf(uid));
    if (!file.open(QIODevice::WriteOnly)) {
        OQLogError(QStringLiteral("The Flickr accounts of user %1 cannot be written").arg(uid));
        return;
    }
    // The permissions are set on the temporary file, so the file that `commit` renames into place
    // is 0600 from the start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // A failure is only logged, and the change stays in the cache.
    if (!file.commit())
        OQLogError(QStringLiteral("The Flickr accounts of user %1 cannot be written").arg(uid));
}

QList<OQFlickrAccounts::Account> OQFlickrAccounts::accounts(uint uid) const
{
    const std::lock_guard lock(_mutex);
    // Answers a copy, so the caller reads it without the lock.
    return loaded(uid);
}

std::optional<OQFlickrAccounts::Account> OQFlickrAccounts::account(uint uid, const QString& userId) const
{
    const std::lock_guard lock(_mutex);
    const QList<Account>& accounts = loaded(uid);
    if (userId.isEmpty())
        return accounts.isEmpty() ? std::nullopt : std::optional(accounts.last());
    for (const Account& account : accounts) {
        if (account.userId == userId)
            return account;
    }
    return std::nullopt;
}

void OQFlickrAccounts::store(uint uid, const Account& account)
{
    {
        const std::lock_guard lock(_mutex);
        QList<Account>& accounts = loaded(uid);
        // An account of the same id is dropped first, so the new one moves to the end and is never
        // listed twice.
        accounts.removeIf([&](const Account& known) { return known.userId == account.userId; });
        accounts.append(account);
        accounts.last().revoked = false;
        // The oldest go from the front: with 32 accounts, a new id makes 33 and the first is
        // dropped.
        while (accounts.size() > maximumAccounts)
            accounts.removeFirst();
        save(uid);
    }
    OQLogInfo(QStringLiteral("User %1 authorised the Flickr account %2").arg(uid).arg(account.userName));
    emit accountChanged(uid, account.userId, true);
}

void OQFlickrAccounts::markRevoked(uint uid, const QString& userId)
{
    {
        const std::lock_guard lock(_mutex);
        bool changed = false;
        for (Account& account : loaded(uid)) {
            if (account.userId == userId && !account.revoked) {
                account.revoked = true;
                changed = true;
            }
        }
        // An unknown id, or one already revoked, saves nothing and emits nothing.
        if (!changed)
            return;
        save(uid);
    }
    OQLogWarning(QStringLiteral("Flickr refused the token of account %1 of user %2").arg(userId).arg(uid));
    emit accountChanged(uid, userId, false);
}
