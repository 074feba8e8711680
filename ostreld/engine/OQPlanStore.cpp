#include "ostreld/engine/OQPlanStore.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQPasswordUtils.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogCopy.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQDeviceSecrets.h"
#include "ostreld/engine/OQPackFiles.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"
#include "ostreld/engine/OQStoreNames.h"
#include "ostreld/engine/OQSystemError.h"
#include "platform/OQPropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString folderPrefix = QStringLiteral("OstrelBackup-");
const QString definitionName = QStringLiteral("plan.plist");
const QString saltName = QStringLiteral("salt");
const QString catalogName = QStringLiteral("catalog.db");
// The sealed copy of the catalog a server's store keeps.
const QString catalogCopyName = QStringLiteral("catalog.copy");
const QString packsName = QStringLiteral("packs");
constexpr qint64 largestDefinition = 1 << 20;
// A catalog copy larger than this is no copy this service made (a catalog of millions of files
// takes a few hundred megabytes).
constexpr qint64 largestCatalogCopy = qint64(16) << 30;

QByteArray hashedTwice(QByteArray password)
{
    OQPasswordUtils::hashPassword(password);
    return password;
}

void makeFolder(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(folder));
}

// Where a secure store's definition keeps what it shows only with the password.
const QString sealedDefinitionKey = QStringLiteral("sealedDefinition");
// What a secure store's definition shows before the password: what the reattach list shows and
// what checks a typed password.
const QStringList shownDefinitionKeys { OQBackupPlanIdKey, OQBackupPlanNameKey, OQBackupPlanDeviceInfoKey,
    OQBackupPlanPasswordKey, OQBackupPlanCreationDateKey };

std::optional<QVariantMap> dictionaryFrom(const QByteArray& bytes, const QString& where)
{
    QString error;
    OQPropertyListLimits limits;
    limits.maxBytes = largestDefinition;
    const std::optional<QVariant> value = OQPropertyList::read(bytes, &error, limits);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        OQLogWarning(QStringLiteral("The plan definition %1 cannot be read: %2").arg(where, error));
        return std::nullopt;
    }
    return value->toMap();
}

std::optional<OQBackupPlanInfo> definitionFrom(const QByteArray& bytes, const QString& where)
{
    const std::optional<QVariantMap> dictionary = dictionaryFrom(bytes, where);
    if (!dictionary)
        return std::nullopt;
    OQBackupPlanInfo plan(*dictionary);
    if (plan.id().isEmpty())
        return std::nullopt;
    return plan;
}

} // namespace

// A plan id makes the folder name when it is a plain name; any other id is hashed into one.
QString OQPlanStore::storeName(const QString& backupPlanId)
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

QString OQPlanStore::folderOf(const QString& destination, const QString& backupPlanId)
{
    return QDir(destination).filePath(storeName(backupPlanId));
}

bool OQPlanStore::isRemote(const OQBackupPlanInfo& plan)
{
    return OQStoreBackends::isRemote(plan.deviceInfo());
}

void OQPlanStore::prepareLocalState(const OQBackupPlanInfo& plan)
{
    if (isRemote(plan))
        OQStoreBackends::localFolderOf(plan.uid(), storeName(plan.id()));
}

QList<OQBackupPlanInfo> OQPlanStore::plansOn(OQStorageBackend& backend)
{
    QList<OQBackupPlanInfo> plans;
    for (const OQStorageBackend::Entry& entry : backend.list(QString())) {
        if (!entry.isFolder || !entry.name.startsWith(folderPrefix) || !OQStoreNames::isListedName(entry.name))
            continue;
        const QString name = OQStoreNames::join(entry.name, definitionName);
        std::optional<OQBackupPlanInfo> plan;
        for (const OQStorageBackend::Entry& file : backend.list(entry.name)) {
            if (file.name == definitionName && !file.isFolder && file.size >= 0 && file.size <= largestDefinition)
                plan = definitionFrom(backend.get(name, 0, file.size), name);
        }
        if (plan && storeName(plan->id()) == entry.name)
            plans.append(*plan);
    }
    return plans;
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
    return definitionFrom(*bytes, path);
}

std::optional<OQBackupPlanInfo> OQPlanStore::readWholeDefinition(
    const QString& folder, const QByteArray& hashedPassword)
{
    const QString path = QDir(folder).filePath(definitionName);
    const std::optional<QByteArray> bytes = OQStoreFile::read(path, largestDefinition);
    const std::optional<QVariantMap> shown = bytes ? dictionaryFrom(*bytes, path) : std::nullopt;
    if (!shown)
        return std::nullopt;
    if (!shown->contains(sealedDefinitionKey))
        return definitionFrom(*bytes, path);
    const std::optional<QByteArray> salt = OQStoreFile::read(QDir(folder).filePath(saltName), OQStoreKeys::saltLength);
    if (!salt || salt->size() != OQStoreKeys::saltLength)
        return std::nullopt;
    QByteArray whole;
    if (!OQStoreKeys::fromPassword(hashedPassword, *salt)
             ->openDefinition(shown->value(sealedDefinitionKey).toByteArray(), &whole))
        return std::nullopt;
    std::optional<OQBackupPlanInfo> plan = definitionFrom(whole, path);
    if (!plan || plan->id() != OQBackupPlanInfo(*shown).id())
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

OQPlanStore::OQPlanStore(const OQBackupPlanInfo& plan, bool create, std::function<bool()> stopRequested)
    : _plan(plan)
    , _folder(folderOf(destinationOf(plan), plan.id()))
    , _create(create)
{
    if (isRemote(plan)) {
        openRemote(create, std::move(stopRequested));
        return;
    }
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

OQPlanStore::~OQPlanStore() = default;

void OQPlanStore::openRemote(bool create, std::function<bool()> stopRequested)
{
    _remoteFolder = storeName(_plan.id());
    _folder = OQStoreBackends::localFolderOf(_plan.uid(), _remoteFolder);
    _backend = OQStoreBackends::open(_plan.deviceInfo(), std::move(stopRequested));
    if (create) {
        checkRemoteDefinition();
        _backend->makeFolder(_remoteFolder);
        writeDefinition();
    }
    if (!QFileInfo::exists(catalogPath()))
        fetchCatalogCopy();
}

std::optional<QByteArray> OQPlanStore::readRemote(const QString& name, qint64 maxBytes) const
{
    for (const OQStorageBackend::Entry& entry : _backend->list(_remoteFolder)) {
        if (entry.name != name || entry.isFolder)
            continue;
        if (entry.size < 0 || entry.size > maxBytes)
            throw OQException(OQStoreErrors::DestinationError,
                QStringLiteral("%1 of the store %2 is too large").arg(name, _remoteFolder));
        return _backend->get(OQStoreNames::join(_remoteFolder, name), 0, entry.size);
    }
    return std::nullopt;
}

// The store a plan writes is its own: made with its password and its security setting.
void OQPlanStore::checkRemoteDefinition()
{
    const std::optional<QByteArray> bytes = readRemote(definitionName, largestDefinition);
    if (!bytes)
        return;
    const std::optional<OQBackupPlanInfo> stored = definitionFrom(*bytes, _remoteFolder);
    if (!stored)
        return;
    if (isSecure(*stored) != isSecure(_plan) || !passwordMatches(*stored, _plan.password()))
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("The store %1 on the server was made with another password or security setting")
                .arg(_remoteFolder));
}

// Without its local catalog (another installation, a lost state) a store starts from the copy the
// server holds, checked before it is used.
void OQPlanStore::fetchCatalogCopy()
{
    bool present = false;
    for (const OQStorageBackend::Entry& entry : _backend->list(_remoteFolder))
        present = present || (entry.name == catalogCopyName && !entry.isFolder);
    if (!present)
        return;
    const QString sealed = QDir(_folder).filePath(catalogCopyName + QStringLiteral(".download"));
    const QString plain = QDir(_folder).filePath(catalogName + QStringLiteral(".download"));
    _backend->getFile(OQStoreNames::join(_remoteFolder, catalogCopyName), sealed, largestCatalogCopy);
    QString error;
    const bool opened = OQCatalogCopy::unseal(sealed, plain, keys(), &error);
    QFile::remove(sealed);
    if (!opened)
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("The catalog copy of %1 on the server cannot be used: %2").arg(_remoteFolder, error));
    // Another request of the same plan may have put one in place meanwhile: the first one stays.
    if (::link(QFile::encodeName(plain).constData(), QFile::encodeName(catalogPath()).constData()) != 0
        && errno != EEXIST) {
        const int failure = errno;
        QFile::remove(plain);
        OQStoreErrors::raise(failure, QStringLiteral("Cannot place the catalog of %1").arg(_remoteFolder));
    }
    QFile::remove(plain);
    OQLogInfo(QStringLiteral("The catalog of %1 was fetched from the server").arg(_remoteFolder));
}

std::unique_ptr<OQPackReader> OQPlanStore::packReader()
{
    if (_backend)
        return std::make_unique<OQPackReader>(*_backend, remotePacksFolder());
    return std::make_unique<OQPackReader>(packsFolder());
}

QString OQPlanStore::remotePacksFolder() const
{
    return OQStoreNames::join(_remoteFolder, packsName);
}

void OQPlanStore::packSealed(const QString& pack)
{
    if (!_backend)
        return;
    const QString local = OQPackReader::pathOf(packsFolder(), pack);
    const QString remote = OQPackReader::pathOf(remotePacksFolder(), pack);
    _backend->makeFolder(QFileInfo(remote).path());
    _backend->putFile(remote, local);
    QFile::remove(local);
}

void OQPlanStore::discardUnsentPacks()
{
    if (!_backend)
        return;
    QDirIterator it(
        packsFolder(), { QStringLiteral("*.pack") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

void OQPlanStore::publishCatalog(OQCatalog& catalog)
{
    if (!_backend)
        return;
    const QString plain = QDir(_folder).filePath(catalogName + QStringLiteral(".copy"));
    const QString sealed = QDir(_folder).filePath(catalogCopyName);
    QFile::remove(plain);
    try {
        catalog.copyTo(plain);
        OQCatalogCopy::seal(plain, sealed, keys());
        QFile::remove(plain);
        _backend->putFile(OQStoreNames::join(_remoteFolder, catalogCopyName), sealed);
    } catch (...) {
        QFile::remove(plain);
        QFile::remove(sealed);
        throw;
    }
    QFile::remove(sealed);
}

std::optional<qint64> OQPlanStore::freeSpace()
{
    if (_backend)
        return _backend->freeSpace();
    if (const std::optional<quint64> free = OQDestinationProbe::freeSpace(destinationOf(_plan)))
        return qint64(std::min<quint64>(*free, quint64(std::numeric_limits<qint64>::max())));
    return std::nullopt;
}

QString OQPlanStore::catalogPath() const
{
    return QDir(_folder).filePath(catalogName);
}

QString OQPlanStore::packsFolder() const
{
    return QDir(_folder).filePath(QStringLiteral("packs"));
}

QString OQPlanStore::lockPath() const
{
    return QDir(_folder).filePath(QStringLiteral("lock"));
}

void OQPlanStore::writeDefinition()
{
    OQBackupPlanInfo stored = _plan;
    stored.setNeedsReattach(false);
    stored.setPassword(isSecure(_plan) ? hashedTwice(_plan.password()) : QByteArray());
    stored.setDeviceInfo(OQDeviceSecrets::without(stored.deviceInfo()));
    QString error;
    QVariantMap dictionary = stored.dictionary();
    if (isSecure(_plan) && !_backend) {
        // Whoever may read the destination learns no more than the reattach list shows.
        const std::optional<QByteArray> whole
            = OQPropertyList::write(dictionary, OQPropertyList::Format::Binary, &error);
        if (!whole)
            throw OQException(
                OQStoreErrors::DestinationError, QStringLiteral("Cannot write the plan's definition: %1").arg(error));
        QVariantMap shown;
        for (const QString& key : shownDefinitionKeys) {
            if (dictionary.contains(key))
                shown.insert(key, dictionary.value(key));
        }
        shown.insert(sealedDefinitionKey, keys()->sealDefinition(*whole));
        dictionary = shown;
    }
    if (_backend) {
        const std::optional<QByteArray> bytes
            = OQPropertyList::write(dictionary, OQPropertyList::Format::Binary, &error);
        if (!bytes)
            throw OQException(
                OQStoreErrors::DestinationError, QStringLiteral("Cannot write the plan's definition: %1").arg(error));
        _backend->put(OQStoreNames::join(_remoteFolder, definitionName), *bytes);
        return;
    }
    if (!OQPropertyList::writeFile(
            dictionary, QDir(_folder).filePath(definitionName), OQPropertyList::Format::Binary, &error))
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("Cannot write the plan's definition in %1: %2").arg(_folder, error));
}

QByteArray OQPlanStore::salt(bool create) const
{
    const QString path = QDir(_folder).filePath(saltName);
    if (_backend) {
        // Kept beside the local catalog too (a salt is no secret): browsing a store needs its keys,
        // and never the server.
        if (const std::optional<QByteArray> salt = OQStoreFile::read(path, OQStoreKeys::saltLength);
            salt && salt->size() == OQStoreKeys::saltLength)
            return *salt;
        std::optional<QByteArray> salt = readRemote(saltName, OQStoreKeys::saltLength);
        if (salt && salt->size() != OQStoreKeys::saltLength)
            throw OQException(OQStoreErrors::DestinationError,
                QStringLiteral("The store's salt in %1 is damaged").arg(_remoteFolder));
        if (!salt && !create)
            throw OQException(
                OQStoreErrors::DestinationError, QStringLiteral("The store in %1 has no salt").arg(_remoteFolder));
        if (!salt) {
            salt = OQStoreKeys::newSalt();
            _backend->put(OQStoreNames::join(_remoteFolder, saltName), *salt);
        }
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly) && out.write(*salt) == salt->size())
            out.commit();
        return *salt;
    }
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
