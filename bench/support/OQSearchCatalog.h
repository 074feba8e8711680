#pragma once

#include <QtGlobal>

class OQCatalog;

// A catalog as large as a user's whole disk, without the files: entries in `folders` folders below
// `parent`, each named from four random syllables (the same names every time) so that a keyword of
// three syllables finds about one in 860.
class OQSearchCatalog final {
public:
    static void fill(OQCatalog& catalog, qint64 parent, int folders, int perFolder, double date);
};
