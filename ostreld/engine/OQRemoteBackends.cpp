#include "ostreld/engine/OQRemoteBackends.h"

#include "ostreld/engine/OQStoreErrors.h"

std::unique_ptr<OQStorageBackend> OQRemoteBackends::open(const QVariantMap&, const QString&)
{
    throw OQException(OQStoreErrors::DestinationError, QStringLiteral("No server destination is supported yet"));
}
