/*
 * Fills the catalog with folders under parent and files with made-up names, each given one version
 * of 100 bytes, between begin and commit.
 */
#include "bench/support/OQSearchCatalog.h"

#include "ostreld/engine/OQCatalog.h"

#include <QRandomGenerator>

void OQSearchCatalog::fill(OQCatalog& catalog, qint64 parent, int folders, int perFolder, double date)
{
    // The fixed seed makes the same names each time; 12 syllables in groups of four allow 20736
    // different names.
    QRandomGenerator generator(3);
    const char* syllables[] = { "ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po", "qu", "di" };
    catalog.begin();
    for (int d = 0; d < folders; ++d) {
        const qint64 folder = catalog.ensureNode(parent, QStringLiteral("folder%1").arg(d), true);
        for (int f = 0; f < perFolder; ++f) {
            QString name;
            for (int s = 0; s < 4; ++s)
                name += QLatin1String(syllables[generator.bounded(12)]);
            OQCatalogVersion version;
            version.node = catalog.ensureNode(folder, name + QStringLiteral("-%1.txt").arg(f), false);
            version.run = 1;
            version.date = date;
            version.size = 100;
            catalog.addVersion(version);
        }
    }
    catalog.commit();
}
