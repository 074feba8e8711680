/*
 * Keeps a plan's failed transfers as a binary property list named by the owner's uid and the hex
 * SHA-256 of the plan id: uid 501 gives "501-", then 64 hex digits, then ".plist". load() turns
 * the file back into a map by path, and save() rewrites it whole. An empty list removes the file,
 * so a later load() gives an empty map.
 */
#include "ostreld/engine/OQFailedTransfersFile.h"

#include "kit/core/OQLogger.h"
#include "platform/OQPropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

OQFailedTransfersFile::OQFailedTransfersFile(const QString& folder, uint uid, const QString& backupPlanId)
{
    const QByteArray planHash = QCryptographicHash::hash(backupPlanId.toUtf8(), QCryptographicHash::Sha256).toHex();
    _path = QDir(folder).filePath(QStringLiteral("%1-%2.plist").arg(uid).arg(QString::fromLatin1(planHash)));
}

QMap<QString, OQErrorInfo> OQFailedTransfersFile::load() const
{
    QMap<QString, OQErrorInfo> failed;
    // A missing file is the normal state of a plan without failures, so no warning is logged.
    if (!QFile::exists(_path))
        return failed;
    QString error;
    const std::optional<QVariant> contents = OQPropertyList::readFile(_path, &error);
    if (!contents) {
        OQLogWarning(QStringLiteral("The failed transfers kept in %1 cannot be read: %2").arg(_path, error));
        return failed;
    }
    // Content that is not a dictionary converts to an empty map.
    const QVariantMap kept = contents->toMap();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        failed.insert(it.key(), OQErrorInfo(it.value().toMap()));
    return failed;
}

void OQFailedTransfersFile::save(const QMap<QString, OQErrorInfo>& failed) const
{
    if (failed.isEmpty()) {
        remove();
        return;
    }
    QVariantMap kept;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        kept.insert(it.key(), it.value().dictionary());
    QString error;
    // The folder is created here, so a save never needs it to exist beforehand.
    if (!QDir().mkpath(QFileInfo(_path).absolutePath())
        || !OQPropertyList::writeFile(kept, _path, OQPropertyList::Format::Binary, &error))
        OQLogWarning(QStringLiteral("The failed transfers cannot be kept in %1: %2").arg(_path, error));
}

void OQFailedTransfersFile::remove() const
{
    QFile::remove(_path);
}
