/*
 * Merges folder lists into the fewest folders that cover them all, and tests whether one path lies
 * inside another. cleanPath expands a leading tilde and cleans the result. unionOfDirectories
 * compares only cleaned paths, through cleanPathIsInsideFolder, which expects both of its
 * arguments to be clean already.
 */
#include "kit/core/OQPathUtils.h"

#include "kit/core/OQKitStrings.h"

#include <QDir>

QStringList OQPathUtils::unionOnRootDirectoriesOfFilters(const OQFilterList& filters, bool caseInsensitiveFS)
{
    QStringList roots;
    for (const OQFilterPtr& filter : filters) {
        // Null entries in the list are skipped.
        if (filter)
            roots.append(filter->rootDirectories());
    }
    return unionOfDirectories(roots, caseInsensitiveFS);
}

QStringList OQPathUtils::unionOfDirectories(const QStringList& directories, bool caseInsensitiveFS)
{
    const Qt::CaseSensitivity sensitivity = caseInsensitiveFS ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QStringList result;
    for (const QString& directory : directories) {
        if (directory.isEmpty())
            continue;
        const QString cleaned = cleanPath(directory);
        bool covered = false;
        for (const QString& kept : std::as_const(result)) {
            // A duplicate counts as covered, because a folder contains itself.
            if (cleanPathIsInsideFolder(cleaned, kept, sensitivity)) {
                covered = true;
                break;
            }
        }
        if (covered)
            continue;
        // A new folder that covers kept ones takes the place of the first of them.
        qsizetype position = -1;
        // The loop walks backward so that removeAt cannot shift entries it has not tested yet, and
        // position ends at the lowest index removed. Example: adding /a to [/a/b, /c] gives [/a,
        // /c].
        for (qsizetype index = result.size() - 1; index >= 0; --index) {
            if (cleanPathIsInsideFolder(result.at(index), cleaned, sensitivity)) {
                result.removeAt(index);
                position = index;
            }
        }
        result.insert(position < 0 ? result.size() : position, cleaned);
    }
    return result;
}

QString OQPathUtils::cleanPath(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(OQKitStrings::expandTilde(path));
}

bool OQPathUtils::pathIsInsideFolder(const QString& path, const QString& folder, Qt::CaseSensitivity sensitivity)
{
    return cleanPathIsInsideFolder(cleanPath(path), cleanPath(folder), sensitivity);
}

bool OQPathUtils::cleanPathIsInsideFolder(QStringView path, QStringView folder, Qt::CaseSensitivity sensitivity)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The root folder contains every absolute path.
    if (folder.size() == 1 && folder.front() == QLatin1Char('/'))
        return path.startsWith(QLatin1Char('/'));
    // Past the folder's length the next character must be a slash, so /ab is not inside /a.
    if (path.size() < folder.size() || (path.size() > folder.size() && path.at(folder.size()) != QLatin1Char('/')))
        return false;
    const QStringView head = path.first(folder.size());
    // Equality tests the bytes at once; only the case-insensitive test needs an ordering compare.
    return sensitivity == Qt::CaseSensitive ? head == folder : head.compare(folder, sensitivity) == 0;
}
