#pragma once

#include "ostreld/engine/OQStoreKeys.h"

#include <QString>
#include <memory>

// The catalog of a plan kept on a server travels as one sealed file: a fixed mark, the hash of the
// catalog's bytes and the catalog as one object of the store (OQObjectCodec: compressed, and in a
// secure store encrypted and authenticated), so that the server sees neither names nor contents and
// a copy cut short or altered is refused before anything opens it.
class OQCatalogCopy final {
public:
    // Writes the sealed form of the file at `plainPath` to a new file at `sealedPath`. Raises
    // OQException when either cannot be used.
    static void seal(const QString& plainPath, const QString& sealedPath, std::shared_ptr<const OQStoreKeys> keys);
    // Writes the catalog held by the sealed file to a new file at `plainPath`; false with the reason
    // when the copy is damaged or was not sealed with these keys (nothing is left at `plainPath`).
    static bool unseal(
        const QString& sealedPath, const QString& plainPath, std::shared_ptr<const OQStoreKeys> keys, QString* error);
};
