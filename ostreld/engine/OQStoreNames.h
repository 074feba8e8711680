#pragma once

#include <QString>

// The names a store speaks: relative '/'-separated paths whose components are neither empty, "." nor "..",
// and hold no control character (a line break would end an FTP command early). Names a server lists are
// held to the same rule, one component each, so that nothing it says can point outside the store.
class OQStoreNames final {
public:
    static bool isStoreName(const QString& name);
    // Raises OQStoreErrors::DestinationError unless `name` is a store name; `folder` names may be empty
    // (the root).
    static void check(const QString& name);
    static void checkFolder(const QString& folder);
    // Whether a name a server listed is one component of a store name.
    static bool isListedName(const QString& name);
    // A fresh name next to `name` under which its bytes travel until they are complete.
    static QString temporaryFor(const QString& name);
    // Whether a listed name is one temporaryFor() made: an upload not finished (or abandoned), not shown.
    static bool isTemporary(const QString& listedName);
    // The folder part of a name ("" at the root) and its last component.
    static QString folderOf(const QString& name);
    static QString join(const QString& folder, const QString& name);
};
