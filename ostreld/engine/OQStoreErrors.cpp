/*
 * Turns errno values from the destination into one of three exception names, and tells when a
 * catalog failure means a full disk.
 */
#include "ostreld/engine/OQStoreErrors.h"

#include "ostreld/engine/OQSystemError.h"

#include <cerrno>

void OQStoreErrors::raise(int error, const QString& what)
{
    QString name = DestinationError;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        name = DestinationFull;
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case ENOTCONN:
    case EIO:
        name = DestinationGone;
        break;
    default:
        break;
    }
    throw OQException(name, QStringLiteral("%1: %2").arg(what, OQSystemError::text(error)));
}

bool OQStoreErrors::isFull(const OQException& exception)
{
    // The text is SQLite's message for a full database, which arrives inside the reason of an
    // OQSqliteException.
    return exception.name() == DestinationFull
        || exception.reason().contains(QLatin1String("database or disk is full"));
}
