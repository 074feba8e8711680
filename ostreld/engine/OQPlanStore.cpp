#include "ostreld/engine/OQPlanStore.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQPasswordUtils.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"
#include "ostreld/engine/OQSystemError.h"
#include "platform/OQPropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>

namespace {

const QString folderPrefix = QStringLiteral("OstrelBackup-");
const QString definitionName = QStringLiteral("plan.plist");
const QString saltName = QStringLiteral("salt");
constexpr qint64 largestDefinition = 1 << 20;

// A plan id makes the folder name when it is a plain name; any other id is hashed into one.
QString folderName(const QString& backupPlanId)
{
    const bool plain = !backupPlanId.isEmpty() && backupPlanId.size() <= 128
        && !backupPlanId.startsWith(QLatin1Char('.'))
        && std::all_of(backupPlanId.cbegin(), backupPlanId.cend(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
                   || c == u'_' || c == u'.';
           });
    if (plain)
        return folderPrefix + backupPlanId;
    return folderPrefix
        + QString::fromLatin1(
            QCryptographicHash::hash(backupPlanId.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
}

void makeFolder(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(folder));
}

QByteArray hashedTwice(QByteArray password)
{
    OQPasswordUtils::hashPassword(password);
    return password;
}

} // namespace

QString OQPlanStore::folderOf(const QString& destination, const QString& backupPlanId)
{
    return QDir(destination).filePath(folderName(backupPlanId));
}

QString OQPlanStore::destinationOf(const OQBackupPlanInfo& plan)
{
    return plan.deviceInfo().value(OQDeviceMountPath).toString();
}

bool OQPlanStore::isSecure(const OQBackupPlanInfo& plan)
{
    return plan.deviceInfo().value(OQDeviceIsSecure).toBool();
}

QList<OQBackupPlanInfo> OQPlanStore::plansIn(const QString& destination, uint uid)
{
    QList<OQBackupPlanInfo> plans;
    const QStringList folders
        = QDir(destination)
              .entryList({ folderPrefix + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        const QString folder = QDir(destination).filePath(name);
        constexpr int readAndSearch
            = OQBackupDestinationInfo::ReadPermission | OQBackupDestinationInfo::ExecutePermission;
        if ((OQDestinationProbe::permissions(folder, uid) & readAndSearch) != readAndSearch)
            continue;
        if ((OQDestinationProbe::permissions(QDir(folder).filePath(definitionName), uid)
                & OQBackupDestinationInfo::ReadPermission)
            == 0)
            continue;
        if (std::optional<OQBackupPlanInfo> plan = readDefinition(folder);
            plan && folderOf(destination, plan->id()) == folder)
            plans.append(*plan);
    }
    return plans;
}

std::optional<OQBackupPlanInfo> OQPlanStore::readDefinition(const QString& folder)
{
    const QString path = QDir(folder).filePath(definitionName);
    const std::optional<QByteArray> bytes = OQStoreFile::read(path, largestDefinition);
    if (!bytes) {
        if (errno != ENOENT)
            OQLogWarning(
                QStringLiteral("The plan definition %1 cannot be read: %2").arg(path, OQSystemError::text(errno)));
        return std::nullopt;
    }
    QString error;
    OQPropertyListLimits limits;
    limits.maxBytes = largestDefinition;
    const std::optional<QVariant> value = OQPropertyList::read(*bytes, &error, limits);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        OQLogWarning(QStringLiteral("The plan definition %1 cannot be read: %2").arg(path, error));
        return std::nullopt;
    }
    OQBackupPlanInfo plan(value->toMap());
    if (plan.id().isEmpty())
        return std::nullopt;
    return plan;
}

bool OQPlanStore::passwordMatches(const OQBackupPlanInfo& stored, const QByteArray& hashedPassword)
{
    if (!isSecure(stored))
        return true;
    return !hashedPassword.isEmpty() && !stored.password().isEmpty()
        && hashedTwice(hashedPassword) == stored.password();
}

OQPlanStore::OQPlanStore(const OQBackupPlanInfo& plan, bool create)
    : _plan(plan)
    , _folder(folderOf(destinationOf(plan), plan.id()))
    , _create(create)
{
    const QString destination = destinationOf(plan);
    if (!QFileInfo(destination).isAbsolute() || !QFileInfo(destination).isDir())
        throw OQException(
            OQStoreErrors::DestinationGone, QStringLiteral("The destination folder %1 is not there").arg(destination));
    if (!QFileInfo(_folder).isDir()) {
        if (!create)
            throw OQException(
                OQStoreErrors::DestinationGone, QStringLiteral("The backup folder %1 is not there").arg(_folder));
        makeFolder(_folder);
    }
    if (create)
        writeDefinition();
}

QString OQPlanStore::catalogPath() const
{
    return QDir(_folder).filePath(QStringLiteral("catalog.db"));
}

QString OQPlanStore::packsFolder() const
{
    return QDir(_folder).filePath(QStringLiteral("packs"));
}

QString OQPlanStore::lockPath() const
{
    return QDir(_folder).filePath(QStringLiteral("lock"));
}

void OQPlanStore::writeDefinition() const
{
    OQBackupPlanInfo stored = _plan;
    stored.setNeedsReattach(false);
    stored.setPassword(isSecure(_plan) ? hashedTwice(_plan.password()) : QByteArray());
    QString error;
    if (!OQPropertyList::writeFile(
            stored.dictionary(), QDir(_folder).filePath(definitionName), OQPropertyList::Format::Binary, &error))
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("Cannot write the plan's definition in %1: %2").arg(_folder, error));
}

QByteArray OQPlanStore::salt(bool create) const
{
    const QString path = QDir(_folder).filePath(saltName);
    if (const std::optional<QByteArray> salt = OQStoreFile::read(path, OQStoreKeys::saltLength)) {
        if (salt->size() != OQStoreKeys::saltLength)
            throw OQException(
                OQStoreErrors::DestinationError, QStringLiteral("The store's salt in %1 is damaged").arg(_folder));
        return *salt;
    }
    if (errno != ENOENT)
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("The store's salt in %1 cannot be read: %2").arg(_folder, OQSystemError::text(errno)));
    if (!create)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("The store in %1 has no salt").arg(_folder));
    const QByteArray salt = OQStoreKeys::newSalt();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(salt) != salt.size() || !out.commit())
        throw OQException(
            OQStoreErrors::DestinationError, QStringLiteral("Cannot write the store's salt in %1").arg(_folder));
    return salt;
}

std::shared_ptr<const OQStoreKeys> OQPlanStore::keys()
{
    if (!_keys) {
        if (isSecure(_plan)) {
            _keys = OQStoreKeys::fromPassword(_plan.password(), salt(_create));
        } else {
            _keys = OQStoreKeys::plain();
        }
    }
    return _keys;
}
