/*
 * Turns a long-format listing into entries. Each line is cut into eight space-separated fields,
 * and the rest is taken as the name. A line becomes an entry only if its mode marks a plain file
 * or folder, its size is a non-negative number, and its name passes OQStoreNames::isListedName and
 * survives a round trip through UTF-8. Refused lines are counted for a single warning, except the
 * "." and ".." lines.
 */
#include "ostreld/engine/OQUnixListing.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQStoreNames.h"

namespace {

// Fields before the name: mode, links, owner, group, size, month, day, time or year.
constexpr int fieldsBeforeName = 8;

std::optional<OQStorageBackend::Entry> entryOf(const QByteArray& line)
{
    qsizetype at = 0;
    QList<QByteArray> fields;
    while (fields.size() < fieldsBeforeName) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        // at >= line.size() means nothing follows the eighth field, so the line holds no name.
        if (at == start || at >= line.size())
            return std::nullopt;
        fields.append(line.sliced(start, at - start));
    }
    // One space separates the last field from the name, which may itself hold spaces.
    const QByteArray nameBytes = line.sliced(at + 1);
    const QByteArray& mode = fields[0];
    // Ten characters such as "drwxr-xr-x"; any type other than '-' or 'd', such as 'l' for a link,
    // is refused.
    if (mode.size() != 10 || (mode[0] != '-' && mode[0] != 'd'))
        return std::nullopt;
    bool sizeIsNumber = false;
    const qint64 size = fields[4].toLongLong(&sizeIsNumber);
    if (!sizeIsNumber || size < 0)
        return std::nullopt;
    const QString name = QString::fromUtf8(nameBytes);
    // Invalid UTF-8 decodes to replacement characters and fails the comparison, so such a name is
    // dropped rather than altered.
    if (!OQStoreNames::isListedName(name) || name.toUtf8() != nameBytes)
        return std::nullopt;
    return OQStorageBackend::Entry { name, size, mode[0] == 'd' };
}

} // namespace

QList<OQStorageBackend::Entry> OQUnixListing::parse(const QByteArray& listing)
{
    QList<OQStorageBackend::Entry> entries;
    int refused = 0;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith("total "))
            continue;
        // Lines naming "." or ".." are dropped without being counted as refused.
        if (const std::optional<OQStorageBackend::Entry> entry = entryOf(line))
            entries.append(*entry);
        else if (!line.endsWith(" .") && !line.endsWith(" .."))
            ++refused;
    }
    if (refused > 0)
        OQLogWarning(
            QStringLiteral("A server listing held %1 lines that name no file or folder of the store").arg(refused));
    return entries;
}
