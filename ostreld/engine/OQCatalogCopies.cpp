#include "ostreld/engine/OQCatalogCopies.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Stores made before copies had names of their own hold this one, older than any numbered copy.
const QString singleCopyName = QStringLiteral("catalog.copy");

// "catalog-<number>.copy", the number zero-padded so that listings sort as the numbers do.
const QRegularExpression numberedCopy(QStringLiteral("^catalog-([0-9]{16})\\.copy$"));

// The number of a copy's name; -1 for the single copy of older stores, nothing for other names.
std::optional<qint64> numberOf(const QString& name)
{
    if (name == singleCopyName)
        return -1;
    const QRegularExpressionMatch match = numberedCopy.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

QString nameOf(qint64 number)
{
    return QStringLiteral("catalog-%1.copy").arg(number, 16, 10, QLatin1Char('0'));
}

} // namespace

OQCatalogCopies::OQCatalogCopies(OQStorageBackend& backend, QString storeFolder)
    : _backend(backend)
    , _storeFolder(std::move(storeFolder))
{
}

QStringList OQCatalogCopies::namesIn(const QList<OQStorageBackend::Entry>& entries)
{
    QList<std::pair<qint64, QString>> copies;
    for (const OQStorageBackend::Entry& entry : entries) {
        if (const std::optional<qint64> number = numberOf(entry.name); number && !entry.isFolder)
            copies.append({ *number, entry.name });
    }
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList names;
    for (const auto& copy : std::as_const(copies))
        names.append(copy.second);
    return names;
}

void OQCatalogCopies::publish(const QString& sealedPath, const QList<OQStorageBackend::Entry>& entries)
{
    const QStringList older = namesIn(entries);
    // Numbered by the time, and above every copy there, whatever this computer's clock says.
    qint64 number = QDateTime::currentMSecsSinceEpoch();
    if (!older.isEmpty())
        number = std::max(number, *numberOf(older.constFirst()) + 1);
    _backend.putFile(OQStoreNames::join(_storeFolder, nameOf(number)), sealedPath);
    for (const QString& name : older) {
        try {
            _backend.remove(OQStoreNames::join(_storeFolder, name));
        } catch (const OQException& exception) {
            // The newest copy is in place; an older one left behind goes with the next copy.
            OQLogWarning(exception.logText(QStringLiteral("An older catalog copy of %1 stays").arg(_storeFolder)));
        }
    }
}

bool OQCatalogCopies::fetchNewest(const QList<OQStorageBackend::Entry>& entries, const QString& sealedPath,
    qint64 maxBytes, const std::function<bool(QString* error)>& open)
{
    const QStringList names = namesIn(entries);
    if (names.isEmpty())
        return false;
    QString firstError;
    for (const QString& name : names) {
        QString error;
        try {
            _backend.getFile(OQStoreNames::join(_storeFolder, name), sealedPath, maxBytes);
            if (open(&error))
                return true;
        } catch (const OQException& exception) {
            if (exception.name() == OQStoreErrors::DestinationGone)
                throw;
            error = exception.reason();
        }
        OQLogWarning(QStringLiteral("The catalog copy %1 of %2 cannot be used: %3").arg(name, _storeFolder, error));
        if (firstError.isEmpty())
            firstError = error;
    }
    throw OQException(OQStoreErrors::DestinationError,
        QStringLiteral("No catalog copy of %1 on the server can be used: %2").arg(_storeFolder, firstError));
}
