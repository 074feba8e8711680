#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QByteArray>
#include <QList>

// Reads the long listing FTP servers answer to LIST and SFTP servers give as each entry's long name,
// the same lines as `ls -l`: "drwxr-xr-x 2 owner group 4096 Dec 16 17:53 name". Only plain files and
// folders are taken; links, devices, lines that do not read as such and names that are not one store
// name component (OQStoreNames) are left out, so that a server cannot list its way outside the store.
class OQUnixListing final {
public:
    static QList<OQStorageBackend::Entry> parse(const QByteArray& listing);
};
