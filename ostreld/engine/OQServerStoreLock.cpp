/*
 * Takes, renews and releases a file named "lock" in a store's folder on a server. The file holds
 * an installation name, a host name and a renewal time in seconds. The constructor reads any
 * current holder and refuses one of another installation until it is staleAfter old. It then
 * writes its own record and reads it back, so that of two writers only the one written last goes
 * on. renew rewrites the record at most every renewEvery unless forced, and refuses when another
 * installation has written it meanwhile. The destructor removes the file only while it still names
 * this installation. Every refusal is an OQException thrown by refuse.
 */
#include "ostreld/engine/OQServerStoreLock.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <QSysInfo>
#include <exception>

namespace {

const QString lockName = QStringLiteral("lock");
// A lock entry of zero size or larger than this counts as no lock, so it is overwritten without
// being read.
constexpr qint64 largestLock = 4096;
const QByteArray mark = QByteArrayLiteral("OQLOCK1");

} // namespace

OQServerStoreLock::OQServerStoreLock(OQStorageBackend& backend, QString storeFolder, QString installation)
    : _backend(backend)
    , _storeFolder(std::move(storeFolder))
    , _installation(std::move(installation))
{
    // A lock of this same installation is taken over at once, whatever its age.
    if (const std::optional<Holder> held = holder(); held && held->installation != _installation) {
        // Age in seconds: a lock renewed three hours ago is 10800 seconds old, not below 7200, so
        // it is taken over with a warning.
        const qint64 age = held->renewed.secsTo(QDateTime::currentDateTimeUtc());
        if (age < staleAfter.count())
            refuse(*held);
        OQLogWarning(QStringLiteral("The lock of %1 on the server, held by %2 from %3, is stale; it is taken over")
                         .arg(_storeFolder, held->installation, held->host));
    }
    write();
    // Read back: of two writers at the same moment, only the one the lock names goes on.
    if (const std::optional<Holder> held = holder(); !held || held->installation != _installation)
        refuse(held.value_or(Holder { QStringLiteral("another installation"), QString(), QDateTime() }));
}

OQServerStoreLock::~OQServerStoreLock()
{
    // While an exception unwinds, the server is not asked again, and no second exception can leave
    // the destructor.
    if (std::uncaught_exceptions() > 0)
        return;
    try {
        if (const std::optional<Holder> held = holder(); held && held->installation == _installation)
            _backend.remove(nameIn(_storeFolder));
    } catch (const OQException& exception) {
        OQLogWarning(exception.logText(QStringLiteral("The lock of %1 on the server stays").arg(_storeFolder)));
    }
}

void OQServerStoreLock::renew(bool force)
{
    // A record written less than 600 seconds ago is left as it is unless forced, so frequent calls
    // cost no server traffic.
    if (!force && _renewed.secsTo(QDateTime::currentDateTimeUtc()) < renewEvery.count())
        return;
    if (const std::optional<Holder> held = holder(); held && held->installation != _installation)
        refuse(*held);
    write();
}

QString OQServerStoreLock::nameIn(const QString& storeFolder)
{
    return OQStoreNames::join(storeFolder, lockName);
}

QByteArray OQServerStoreLock::encode(const Holder& holder)
{
    // Split on newlines this gives five parts: mark, installation, host, seconds, and the empty
    // text after the final newline; decode accepts exactly that shape.
    return mark + '\n' + holder.installation.toUtf8() + '\n' + holder.host.toUtf8() + '\n'
        + QByteArray::number(holder.renewed.toSecsSinceEpoch()) + '\n';
}

std::optional<OQServerStoreLock::Holder> OQServerStoreLock::decode(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    bool isNumber = false;
    // A missing fourth line yields an empty array whose conversion fails, so a record that is too
    // short is rejected.
    const qint64 renewed = lines.value(3).toLongLong(&isNumber);
    if (lines.size() != 5 || lines[0] != mark || lines[1].isEmpty() || !isNumber || !lines[4].isEmpty())
        return std::nullopt;
    return Holder { QString::fromUtf8(lines[1]), QString::fromUtf8(lines[2]),
        QDateTime::fromSecsSinceEpoch(renewed, Qt::UTC) };
}

std::optional<OQServerStoreLock::Holder> OQServerStoreLock::holder()
{
    for (const OQStorageBackend::Entry& entry : _backend.list(_storeFolder)) {
        if (entry.name != lockName || entry.isFolder)
            continue;
        // Returning here, before any decoding, gives nothing without the unreadable-lock warning.
        if (entry.size <= 0 || entry.size > largestLock)
            return std::nullopt;
        const std::optional<Holder> held = decode(_backend.get(nameIn(_storeFolder), 0, entry.size));
        if (!held)
            OQLogWarning(
                QStringLiteral("The lock of %1 on the server cannot be read; it is taken over").arg(_storeFolder));
        return held;
    }
    return std::nullopt;
}

void OQServerStoreLock::write()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    _backend.put(nameIn(_storeFolder), encode({ _installation, QSysInfo::machineHostName(), now }));
    _renewed = now;
}

void OQServerStoreLock::refuse(const Holder& holder) const
{
    throw OQException(OQStoreErrors::DestinationError,
        QStringLiteral("The store %1 on the server is being written by another installation (%2%3, last seen %4); "
                       "its lock is taken over once it is %5 hours old")
            .arg(_storeFolder, holder.installation,
                holder.host.isEmpty() ? QString() : QStringLiteral(" on %1").arg(holder.host),
                holder.renewed.toString(Qt::ISODate))
            .arg(staleAfter.count() / 3600));
}
