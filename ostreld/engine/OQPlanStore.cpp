/*
 * Finds, reads and writes the plan definitions kept in a store folder, either in a local
 * destination folder or on a server through OQStorageBackend, and opens one plan's store for a
 * run. A secure plan's definition shows only a few keys, and the whole plan is sealed inside it
 * with keys derived from the password and the store's salt. For a server store, the constructor
 * either checks the server at once or leaves the check to lockServer(), which runs it on a thread
 * and reports the outcome through _serverState. Calls through _backend and awaitServer() wait on
 * that check, so pack uploads and catalog copies go only to a checked store. keys() is derived
 * once and cached, and it may read or create the salt.
 */
#include "ostreld/engine/OQPlanStore.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQPasswordUtils.h"
#include "ostreld/engine/OQAwaitedBackend.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogCopies.h"
#include "ostreld/engine/OQCatalogCopy.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQDeviceSecrets.h"
#include "ostreld/engine/OQPackFiles.h"
#include "ostreld/engine/OQReadAheadBackend.h"
#include "ostreld/engine/OQServerStoreLock.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"
#include "ostreld/engine/OQStoreNames.h"
#include "ostreld/engine/OQSystemError.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "platform/OQPropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each store folder's name begins with this prefix: storeName() puts it before the id or its hash,
// and plansIn() and plansOn() pick folders by it.
const QString folderPrefix = QStringLiteral("OstrelBackup-");
const QString definitionName = QStringLiteral("plan.plist");
const QString saltName = QStringLiteral("salt");
const QString catalogName = QStringLiteral("catalog.db");
// The sealed copy of the catalog, on its way to or from the server.
const QString catalogCopyName = QStringLiteral("catalog.copy");
const QString packsName = QStringLiteral("packs");
// 1 << 20 = 1048576 bytes: the cap on a definition read from a file, from a server listing, and by
// the property-list parser.
constexpr qint64 largestDefinition = 1 << 20;
// A catalog copy larger than this is no copy this service made (a catalog of millions of files
// takes a few hundred megabytes).
constexpr qint64 largestCatalogCopy = qint64(16) << 30;

// Takes its own copy and hashes it in place. Callers pass a password that is already hashed, so
// the result is the hash of that hash, which is the form storedDefinition() keeps and
// passwordMatches() compares.
QByteArray hashedTwice(QByteArray password)
{
    OQPasswordUtils::hashPassword(password);
    return password;
}

void makeFolder(const QString& folder)
{
    // Mode 0700 gives the owner alone access. EEXIST counts as success, so a folder that is
    // already there, or that another request made first, is not an error; any other errno is
    // raised.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(folder));
}

// Where a secure store's definition keeps what it shows only with the password.
QByteArray propertyListBytes(const QVariantMap& dictionary)
{
    QString error;
    // The binary format is used for every definition, sealed part included. A write failure
    // becomes a DestinationError rather than a null result.
    const std::optional<QByteArray> bytes = OQPropertyList::write(dictionary, OQPropertyList::Format::Binary, &error);
    if (!bytes)
        throw OQException(
            OQStoreErrors::DestinationError, QStringLiteral("Cannot write the plan's definition: %1").arg(error));
    return *bytes;
}

// When this key is present, the definition is sealed: wholeDefinitionFrom() then opens its value
// instead of taking the dictionary as the plan.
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
    // A parse failure, or a top-level value that is not a dictionary, is logged with `where` and
    // gives nullopt instead of throwing.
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
    // A definition without an id counts as unreadable.
    if (plan.id().isEmpty())
        return std::nullopt;
    return plan;
}

// The whole plan a definition holds: as it is when nothing in it is sealed, otherwise its sealed part
// opened with the keys of the password (hashed once) and the store's salt.
std::optional<OQBackupPlanInfo> wholeDefinitionFrom(const QByteArray& bytes, const QString& where,
    const std::function<std::optional<QByteArray>()>& readSalt, const QByteArray& hashedPassword)
{
    const std::optional<QVariantMap> shown = dictionaryFrom(bytes, where);
    if (!shown)
        return std::nullopt;
    if (!shown->contains(sealedDefinitionKey))
        return definitionFrom(bytes, where);
    // The salt is read only here, through the callback, so an unsealed definition never touches
    // it; a missing salt or one of the wrong length gives nullopt.
    const std::optional<QByteArray> salt = readSalt();
    if (!salt || salt->size() != OQStoreKeys::saltLength)
        return std::nullopt;
    QByteArray whole;
    // A false return from openDefinition gives nullopt, so callers see a password that does not
    // open the definition the same way as a missing one.
    if (!OQStoreKeys::fromPassword(hashedPassword, *salt)
             ->openDefinition(shown->value(sealedDefinitionKey).toByteArray(), &whole))
        return std::nullopt;
    std::optional<OQBackupPlanInfo> plan = definitionFrom(whole, where);
    // The sealed plan must carry the same id as the shown part; otherwise sealed bytes taken from
    // another plan's definition would be accepted under this id.
    if (!plan || plan->id() != OQBackupPlanInfo(*shown).id())
        return std::nullopt;
    return plan;
}

// A small file of a server's store, when the listing `entries` of the store's folder holds it.
std::optional<QByteArray> readListed(OQStorageBackend& backend, const QList<OQStorageBackend::Entry>& entries,
    const QString& storeFolder, const QString& name, qint64 maxBytes)
{
    // Looks the name up in a listing the caller already holds, so no extra listing request is
    // made. A folder with the same name is skipped, and a negative or oversized size throws before
    // any download. Otherwise exactly entry.size bytes are fetched from offset 0.
    for (const OQStorageBackend::Entry& entry : entries) {
        if (entry.name != name || entry.isFolder)
            continue;
        if (entry.size < 0 || entry.size > maxBytes)
            throw OQException(OQStoreErrors::DestinationError,
                QStringLiteral("%1 of the store %2 is too large").arg(name, storeFolder));
        return backend.get(OQStoreNames::join(storeFolder, name), 0, entry.size);
    }
    return std::nullopt;
}

} // namespace

// A plan id makes the folder name when it is a plain name; any other id is hashed into one.
QString OQPlanStore::storeName(const QString& backupPlanId)
{
    // An id is plain when it has 1 to 128 characters, does not start with '.', and uses only ASCII
    // letters, digits, '-', '_' and '.'. For example, "Home-1" keeps its text after the prefix.
    // "my plan" contains a space, so it becomes the first 40 hex characters of its UTF-8 SHA-256.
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
    // This is a local path. For a server plan, openRemote() replaces the constructor's value with
    // the local state folder.
    return QDir(destination).filePath(storeName(backupPlanId));
}

bool OQPlanStore::isRemote(const OQBackupPlanInfo& plan)
{
    return OQStoreBackends::isRemote(plan.deviceInfo());
}

void OQPlanStore::prepareLocalState(const OQBackupPlanInfo& plan)
{
    // Only a server plan has a local state folder; the path localFolderOf returns is not used
    // here.
    if (isRemote(plan))
        OQStoreBackends::localFolderOf(plan.uid(), storeName(plan.id()));
}

QList<OQBackupPlanInfo> OQPlanStore::plansOn(OQStorageBackend& backend)
{
    QList<OQBackupPlanInfo> plans;
    // Every folder at the server's root that has the prefix and a listed name is listed in turn,
    // and its definition is read from that listing.
    for (const OQStorageBackend::Entry& entry : backend.list(QString())) {
        if (!entry.isFolder || !entry.name.startsWith(folderPrefix) || !OQStoreNames::isListedName(entry.name))
            continue;
        std::optional<OQBackupPlanInfo> plan;
        try {
            const std::optional<QByteArray> bytes
                = readListed(backend, backend.list(entry.name), entry.name, definitionName, largestDefinition);
            plan = bytes ? definitionFrom(*bytes, entry.name) : std::nullopt;
        } catch (const OQException& exception) {
            // One store the server holds damaged hides none of the others.
            if (exception.name() != OQStoreErrors::DestinationError)
                throw;
            OQLogWarning(exception.logText(QStringLiteral("A plan on the server cannot be read.")));
        }
        // A plan is kept only when its own id names this folder, so a definition copied into
        // another plan's folder is not reported.
        if (plan && storeName(plan->id()) == entry.name)
            plans.append(*plan);
    }
    return plans;
}

// Reads only the shown part of a definition, with no password. The result is nullopt when the
// definition is absent or unreadable, or when it holds a different id from the one asked for.
std::optional<OQBackupPlanInfo> OQPlanStore::readDefinitionOn(OQStorageBackend& backend, const QString& backupPlanId)
{
    const QString folder = storeName(backupPlanId);
    const std::optional<QByteArray> bytes
        = readListed(backend, backend.list(folder), folder, definitionName, largestDefinition);
    std::optional<OQBackupPlanInfo> plan = bytes ? definitionFrom(*bytes, folder) : std::nullopt;
    if (!plan || plan->id() != backupPlanId)
        return std::nullopt;
    return plan;
}

std::optional<OQBackupPlanInfo> OQPlanStore::readWholeDefinitionOn(
    OQStorageBackend& backend, const QString& backupPlanId, const QByteArray& hashedPassword)
{
    const QString folder = storeName(backupPlanId);
    // Listed once: the same listing serves the definition and, only if the definition is sealed,
    // the salt.
    const QList<OQStorageBackend::Entry> entries = backend.list(folder);
    const std::optional<QByteArray> bytes = readListed(backend, entries, folder, definitionName, largestDefinition);
    if (!bytes)
        return std::nullopt;
    std::optional<OQBackupPlanInfo> plan = wholeDefinitionFrom(
        *bytes, folder, [&] { return readListed(backend, entries, folder, saltName, OQStoreKeys::saltLength); },
        hashedPassword);
    if (!plan || plan->id() != backupPlanId)
        return std::nullopt;
    return plan;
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
    // Matching folders are taken in name order. Each one is kept only if user `uid`, rather than
    // this process, may read and search the folder and read its definition.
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
        // As in plansOn(), the folder must be the one the plan's own id names under this
        // destination.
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
        // Relies on OQStoreFile::read leaving errno set on failure. A missing definition is an
        // ordinary absence and is not logged; any other failure is logged.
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
    // Unlike readDefinition(), a failed read here returns nullopt without logging anything.
    const QString path = QDir(folder).filePath(definitionName);
    const std::optional<QByteArray> bytes = OQStoreFile::read(path, largestDefinition);
    if (!bytes)
        return std::nullopt;
    return wholeDefinitionFrom(
        *bytes, path, [&] { return OQStoreFile::read(QDir(folder).filePath(saltName), OQStoreKeys::saltLength); },
        hashedPassword);
}

bool OQPlanStore::passwordMatches(const OQBackupPlanInfo& stored, const QByteArray& hashedPassword)
{
    // A stored plan that is not secure accepts any password. A secure one needs both values
    // non-empty and the stored password equal to the twice-hashed form of the given one.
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
    // A server store does all of its opening in openRemote(); the local checks below apply only to
    // a destination folder.
    if (isRemote(plan)) {
        openRemote(create, std::move(stopRequested));
        return;
    }
    const QString destination = destinationOf(plan);
    // The destination must be an absolute path to an existing folder, and the store folder may be
    // missing only when `create` is set. For example, create=false with no store folder throws
    // DestinationGone.
    if (!QFileInfo(destination).isAbsolute() || !QFileInfo(destination).isDir())
        throw OQException(
            OQStoreErrors::DestinationGone, QStringLiteral("The destination folder %1 is not there").arg(destination));
    if (!QFileInfo(_folder).isDir()) {
        if (!create)
            throw OQException(
                OQStoreErrors::DestinationGone, QStringLiteral("The backup folder %1 is not there").arg(_folder));
        makeFolder(_folder);
    }
    // With `create`, the definition is rewritten on every open, so it always reflects the current
    // plan.
    if (create)
        writeDefinition();
}

OQPlanStore::~OQPlanStore()
{
    // The thread started by lockServer() uses this object, so it must finish before the members
    // are destroyed.
    if (_serverCheck.joinable())
        _serverCheck.join();
}

void OQPlanStore::openRemote(bool create, std::function<bool()> stopRequested)
{
    _remoteFolder = storeName(_plan.id());
    // From here on, _folder is the local state folder kept for user uid; the catalog, packs
    // awaiting upload, the salt copy and the installation id live there.
    _folder = OQStoreBackends::localFolderOf(_plan.uid(), _remoteFolder);
    _server = OQStoreBackends::open(_plan.deviceInfo(), std::move(stopRequested));
    // Every call made through _backend is gated on _serverReady; calls made through _server
    // directly are not.
    _backend = std::make_unique<OQAwaitedBackend>(*_server, _serverReady);
    // A run of a store it has the catalog of checks the server while it walks its sources: the
    // SSH or TLS handshake and the store's listing and lock cost as much as the walk of a large
    // set, and most runs find the server as they left it (lockServer()).
    _checkWithLock = create && QFileInfo::exists(catalogPath());
    // Returning here leaves _serverState unset until lockServer()'s thread checks the server.
    if (_checkWithLock)
        return;
    const QList<OQStorageBackend::Entry> entries
        = checkServer(create ? std::function<QByteArray()>([this] { return definitionBytes(); }) : nullptr);
    // The check succeeded, so the gate opens. Fetching the catalog copy then uses _server
    // directly.
    _serverState.set_value();
    if (!QFileInfo::exists(catalogPath()))
        fetchCatalogCopy(entries);
}

QList<OQStorageBackend::Entry> OQPlanStore::checkServer(const std::function<QByteArray()>& definition)
{
    const QList<OQStorageBackend::Entry> entries = _server->list(_remoteFolder);
    const std::optional<QByteArray> stored = checkRemoteDefinition(entries);
    // Passing no definition checks only; the server is not changed.
    if (!definition)
        return entries;
    // A secure store's definition is sealed with its keys, whose salt goes into the store's folder:
    // the folder comes first.
    if (!stored)
        _server->makeFolder(_remoteFolder);
    // A run writes the definition only when the server's differs: most runs find it as they left it.
    const QByteArray wanted = definition();
    // A missing stored definition never equals `wanted`, so a new store always gets one.
    if (stored != wanted)
        _server->put(OQStoreNames::join(_remoteFolder, definitionName), wanted);
    return entries;
}

std::optional<QByteArray> OQPlanStore::readRemote(
    const QList<OQStorageBackend::Entry>& entries, const QString& name, qint64 maxBytes) const
{
    return readListed(*_server, entries, _remoteFolder, name, maxBytes);
}

// The store a plan writes is its own: made with its password and its security setting.
std::optional<QByteArray> OQPlanStore::checkRemoteDefinition(const QList<OQStorageBackend::Entry>& entries) const
{
    // A missing or unreadable definition gives nullopt, and checkServer() then treats the store as
    // new: it makes the folder and writes the definition.
    const std::optional<QByteArray> bytes = readRemote(entries, definitionName, largestDefinition);
    if (!bytes)
        return std::nullopt;
    const std::optional<OQBackupPlanInfo> stored = definitionFrom(*bytes, _remoteFolder);
    if (!stored)
        return std::nullopt;
    // A definition that is readable but belongs to a store made differently throws, rather than
    // letting this plan write into it.
    if (isSecure(*stored) != isSecure(_plan) || !passwordMatches(*stored, _plan.password()))
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("The store %1 on the server was made with another password or security setting")
                .arg(_remoteFolder));
    return bytes;
}

// Without its local catalog (another installation, a lost state) a store starts from the newest copy
// the server holds that is whole and sealed with the store's keys.
void OQPlanStore::fetchCatalogCopy(const QList<OQStorageBackend::Entry>& entries)
{
    // Both download names sit in the local state folder. The callback unseals into `plain` and
    // removes the sealed file whether or not unsealing worked.
    const QString sealed = QDir(_folder).filePath(catalogCopyName + QStringLiteral(".download"));
    const QString plain = QDir(_folder).filePath(catalogName + QStringLiteral(".download"));
    const bool fetched = OQCatalogCopies(*_server, _remoteFolder)
                             .fetchNewest(entries, sealed, largestCatalogCopy, [&](QString* error) {
                                 const bool opened = OQCatalogCopy::unseal(sealed, plain, keys(), error);
                                 QFile::remove(sealed);
                                 return opened;
                             });
    if (!fetched)
        return;
    // Another request of the same plan may have put one in place meanwhile: the first one stays.
    if (::link(QFile::encodeName(plain).constData(), QFile::encodeName(catalogPath()).constData()) != 0
        && errno != EEXIST) {
        // errno is kept before QFile::remove, which may change it.
        const int failure = errno;
        QFile::remove(plain);
        OQStoreErrors::raise(failure, QStringLiteral("Cannot place the catalog of %1").arg(_remoteFolder));
    }
    // Once the hard link is placed, or one already exists, the download name is no longer needed.
    QFile::remove(plain);
    OQLogInfo(QStringLiteral("The catalog of %1 was fetched from the server").arg(_remoteFolder));
}

std::unique_ptr<OQPackReader> OQPlanStore::packReader()
{
    // For a server store, one read-ahead wrapper is created on the first call and reused by every
    // later reader; it reads through the gated backend.
    if (_backend) {
        if (!_packsBackend)
            _packsBackend = std::make_unique<OQReadAheadBackend>(*_backend);
        return std::make_unique<OQPackReader>(*_packsBackend, remotePacksFolder());
    }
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
    // Waits for the server check first, so a pack goes only to a verified store.
    awaitServer();
    const QString local = OQPackReader::pathOf(packsFolder(), pack);
    const QString remote = OQPackReader::pathOf(remotePacksFolder(), pack);
    if (_serverLock)
        _serverLock->renew();
    _backend->makeFolder(QFileInfo(remote).path());
    _backend->putFile(remote, local);
    // The local pack is removed only after putFile returns, so an upload that throws leaves it in
    // place.
    QFile::remove(local);
}

void OQPlanStore::discardUnsentPacks()
{
    if (!_backend)
        return;
    // Deletes every *.pack file under the local packs folder, hidden ones and those in subfolders
    // included. packSealed() removes each pack once it is uploaded, so these are the ones whose
    // upload did not complete.
    QDirIterator it(
        packsFolder(), { QStringLiteral("*.pack") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

void OQPlanStore::publishCatalog(OQCatalog& catalog)
{
    if (!_backend)
        return;
    // A run that changed nothing restores is not worth a copy (a sealed copy of the whole catalog, a
    // few megabytes for tens of thousands of files): the copy on the server restores the same files.
    // Only the dates of such runs are missing from it until a run changes something.
    const QString publishedPath = QDir(_folder).filePath(QStringLiteral("catalog.published"));
    const QByteArray summary = catalog.contentSummary();
    const QList<OQStorageBackend::Entry> entries = _backend->list(_remoteFolder);
    // The saved summary is read with a 4096-byte cap; a missing file gives nullopt, which never
    // equals the summary. The copy is skipped only if the server also lists at least one copy.
    if (OQStoreFile::read(publishedPath, 4096) == summary && !OQCatalogCopies::namesIn(entries).isEmpty()) {
        OQLogInfo(QStringLiteral("The catalog copy of %1 on the server is current").arg(_remoteFolder));
        return;
    }
    const QString plain = QDir(_folder).filePath(catalogName + QStringLiteral(".copy"));
    const QString sealed = QDir(_folder).filePath(catalogCopyName);
    // Removes any leftover from an earlier attempt before copyTo writes the plain copy.
    QFile::remove(plain);
    try {
        catalog.copyTo(plain);
        OQCatalogCopy::seal(plain, sealed, keys());
        QFile::remove(plain);
        // However long the run paused, the copy goes only to a store still locked for it.
        if (_serverLock)
            _serverLock->renew(true);
        OQCatalogCopies(*_backend, _remoteFolder).publish(sealed, entries);
    } catch (...) {
        // On any failure, both temporary files are removed and the exception is passed on.
        QFile::remove(plain);
        QFile::remove(sealed);
        throw;
    }
    QFile::remove(sealed);
    // Saved atomically with QSaveFile, and only after a successful publish.
    QSaveFile published(publishedPath);
    if (!published.open(QIODevice::WriteOnly) || published.write(summary) != summary.size() || !published.commit())
        OQLogWarning(QStringLiteral("Cannot write %1: the next run sends its catalog copy again").arg(publishedPath));
}

void OQPlanStore::lockServer()
{
    // Does nothing for a local store, when a check thread was already started, or when a lock is
    // already held, so repeated calls are harmless.
    if (!_backend || _serverCheck.joinable() || _serverLock)
        return;
    const QString installation = installationId();
    if (!_checkWithLock) {
        // The server was already checked in openRemote(), so the lock is taken at once on this
        // thread.
        _serverLock = std::make_unique<OQServerStoreLock>(*_server, _remoteFolder, installation);
        return;
    }
    // Made here, on the caller's thread: a secure definition derives the keys the run uses next.
    const QByteArray definition = definitionBytes();
    // The thread runs with the caller's identity. Any exception goes into _serverState instead of
    // escaping the thread, and waiters then receive it.
    _serverCheck = std::thread([this, installation, definition, identity = OQThreadIdentity::current()] {
        try {
            const OQThreadIdentity acting(identity);
            checkServer([&definition] { return definition; });
            _serverLock = std::make_unique<OQServerStoreLock>(*_server, _remoteFolder, installation);
            _serverState.set_value();
        } catch (...) {
            _serverState.set_exception(std::current_exception());
        }
    });
}

void OQPlanStore::awaitServer() const
{
    // A local store has no server to wait for.
    if (_backend)
        _backend->wait();
}

QString OQPlanStore::installationId() const
{
    const QString path = QDir(_folder).filePath(QStringLiteral("installation"));
    // A stored id is accepted only if it has exactly 32 bytes, the hex length of a 16-byte UUID.
    // Anything else is replaced by a new id, written atomically, and a failed write throws.
    if (const std::optional<QByteArray> id = OQStoreFile::read(path, 64); id && id->size() == 32)
        return QString::fromLatin1(*id);
    const QByteArray id = QUuid::createUuid().toRfc4122().toHex();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(id) != id.size() || !out.commit())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("Cannot write %1").arg(path));
    return QString::fromLatin1(id);
}

std::optional<qint64> OQPlanStore::freeSpace()
{
    if (_backend)
        return _backend->freeSpace();
    // The free space is clamped to the largest qint64, since the probe returns an unsigned count.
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

OQBackupPlanInfo OQPlanStore::storedDefinition() const
{
    // What the store keeps: needsReattach is cleared, and the password, already hashed once, is
    // hashed again for a secure plan or emptied otherwise. The device info is stored without its
    // secrets.
    OQBackupPlanInfo stored = _plan;
    stored.setNeedsReattach(false);
    stored.setPassword(isSecure(_plan) ? hashedTwice(_plan.password()) : QByteArray());
    stored.setDeviceInfo(OQDeviceSecrets::without(stored.deviceInfo()));
    return stored;
}

QVariantMap OQPlanStore::storedDictionary()
{
    QVariantMap dictionary = storedDefinition().dictionary();
    if (!isSecure(_plan))
        return dictionary;
    // Whoever may read the destination learns no more than the reattach list shows.
    QVariantMap shown;
    // Only the shown keys the dictionary actually has are copied, plus the sealed whole
    // dictionary.
    for (const QString& key : shownDefinitionKeys) {
        if (dictionary.contains(key))
            shown.insert(key, dictionary.value(key));
    }
    // keys() may read, or with _create make, the store's salt, so building a secure definition can
    // write a salt.
    shown.insert(sealedDefinitionKey, keys()->sealDefinition(propertyListBytes(dictionary)));
    return shown;
}

QByteArray OQPlanStore::definitionBytes()
{
    return propertyListBytes(storedDictionary());
}

void OQPlanStore::writeDefinition()
{
    QString error;
    if (!OQPropertyList::writeFile(
            storedDictionary(), QDir(_folder).filePath(definitionName), OQPropertyList::Format::Binary, &error))
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("Cannot write the plan's definition in %1: %2").arg(_folder, error));
}

QByteArray OQPlanStore::salt(bool create) const
{
    const QString path = QDir(_folder).filePath(saltName);
    // For a server store, a local copy of the right length is used first; only otherwise is the
    // server listed.
    if (_server) {
        // Kept beside the local catalog too (a salt is no secret): browsing a store needs its keys,
        // and never the server.
        if (const std::optional<QByteArray> salt = OQStoreFile::read(path, OQStoreKeys::saltLength);
            salt && salt->size() == OQStoreKeys::saltLength)
            return *salt;
        std::optional<QByteArray> salt = readRemote(_server->list(_remoteFolder), saltName, OQStoreKeys::saltLength);
        // A server salt of the wrong length throws. A missing one throws unless `create` is set,
        // in which case a new salt is put on the server.
        if (salt && salt->size() != OQStoreKeys::saltLength)
            throw OQException(OQStoreErrors::DestinationError,
                QStringLiteral("The store's salt in %1 is damaged").arg(_remoteFolder));
        if (!salt && !create)
            throw OQException(
                OQStoreErrors::DestinationError, QStringLiteral("The store in %1 has no salt").arg(_remoteFolder));
        if (!salt) {
            salt = OQStoreKeys::newSalt();
            _server->put(OQStoreNames::join(_remoteFolder, saltName), *salt);
        }
        // The local copy is written best-effort: a failed write is ignored, and the next call
        // simply asks the server again.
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
    // A local read failure other than a missing file throws instead of creating a new salt over
    // one that cannot be read.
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
    // Derived once and cached. A secure plan's keys come from its password and salt(_create),
    // which may make the salt; other plans get plain keys.
    if (!_keys) {
        if (isSecure(_plan)) {
            _keys = OQStoreKeys::fromPassword(_plan.password(), salt(_create));
        } else {
            _keys = OQStoreKeys::plain();
        }
    }
    return _keys;
}
