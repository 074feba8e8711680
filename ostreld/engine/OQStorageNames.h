#pragma once

#include <QString>

// The names a storage back-end takes and answers: relative, '/'-separated, no component empty, "."
// or "..", no NUL, so that no name reaches above a back-end's root whatever built it or a server said.
class OQStorageNames final {
public:
    static bool isClean(const QString& name);
    // Whether `name` is one clean component (an entry of a listing).
    static bool isCleanComponent(const QString& name);
    // Raises OQStoreErrors::DestinationError for a name that is not clean.
    static void check(const QString& name);
    // `folder` and `name` joined ("" is the root).
    static QString join(const QString& folder, const QString& name);
};
