/*
 * Checks and builds the relative names a store back-end uses; check raises DestinationError for
 * any name isClean refuses, quoting at most 200 characters of it.
 */
#include "ostreld/engine/OQStorageNames.h"

#include "ostreld/engine/OQStoreErrors.h"

#include <QStringList>

bool OQStorageNames::isCleanComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool OQStorageNames::isClean(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Splitting keeps empty pieces, so "a//b", "/a" and "a/" each yield an empty component and are
    // refused.
    for (const QString& component : name.split(QLatin1Char('/'))) {
        if (!isCleanComponent(component))
            return false;
    }
    return true;
}

void OQStorageNames::check(const QString& name)
{
    if (!isClean(name))
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("\"%1\" is not a name a store may use").arg(name.left(200)));
}

QString OQStorageNames::join(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}
