/*
 * Finds which user folders under the homes folder a restore selection touches. The constructor
 * splits the homes folder into path components and walks each selected root with visit, which
 * follows only selected children named like the next homes component. At the homes folder,
 * addCheckedChildren collects the selected child names. A root lying deeper gives its own
 * component just below the homes folder. A folder on the way with no listed children sets the
 * service-question flag instead of guessing. Duplicates from several roots are removed once, at
 * the end.
 */
#include "restore/OQSourceHomeFolders.h"

#include "kit/core/OQAccountEntry.h"

#include <QFileInfo>
#include <unistd.h>

namespace {
QStringList componentsOf(const QString& path)
{
    // Empty segments are skipped, so "/home/" and "/home" both give ["home"], and "/" gives an
    // empty list.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
}

QString OQSourceHomeFolders::homesFolder()
{
    const OQAccountEntry account(getuid());
    if (const passwd* found = account.entry(); found && found->pw_dir) {
        const QString parent = QFileInfo(QString::fromLocal8Bit(found->pw_dir)).path();
        // A home directly under "/", such as "/root", has "/" as its parent; with that, every
        // top-level folder name would count as a user, so "/home" is used instead.
        if (parent != QLatin1String("/") && !parent.isEmpty())
            return parent;
    }
    return QStringLiteral("/home");
}

OQSourceHomeFolders::OQSourceHomeFolders(const QList<OQRestoreFolderItemPtr>& roots, const QString& homesFolder)
    : _homesComponents(componentsOf(homesFolder))
{
    for (const OQRestoreFolderItemPtr& root : roots) {
        if (root->isSelected())
            visit(*root, componentsOf(root->fullPath()));
    }
    _names.removeDuplicates();
}

// Walks down the checked folders that lead to the homes folder, then takes the names below it.
void OQSourceHomeFolders::visit(const OQTreeFolderItem& folder, const QStringList& components)
{
    const int homes = int(_homesComponents.size());
    // Example: with homes ["home"], a root at "/home/ann/docs" gives ["home","ann","docs"]; the
    // prefix matches, so "ann" is taken without looking at children.
    if (components.size() > homes) {
        if (components.mid(0, homes) == _homesComponents)
            _names.append(components.at(homes));
        return;
    }
    // A path off the way to the homes folder, such as "/etc" against ["home"], contributes
    // nothing.
    if (components != _homesComponents.mid(0, components.size()))
        return;
    if (components.size() == homes) {
        addCheckedChildren(folder);
        return;
    }
    if (folder.numberOfChildren() == 0) {
        _needsServiceQuestion = true;
        return;
    }
    const QString next = _homesComponents.at(components.size());
    for (const OQTreeFolderItemPtr& child : folder.children()) {
        if (child->isSelected() && child->relativePath() == next)
            visit(*child, components + QStringList { next });
    }
}

void OQSourceHomeFolders::addCheckedChildren(const OQTreeFolderItem& folder)
{
    if (folder.numberOfChildren() == 0) {
        _needsServiceQuestion = true;
        return;
    }
    for (const OQTreeFolderItemPtr& child : folder.children()) {
        if (child->isSelected())
            _names.append(child->relativePath());
    }
}

QString OQSourceHomeFolders::obviousChoice(const QStringList& names, const QString& currentUserName)
{
    if (names.contains(currentUserName))
        return currentUserName;
    return names.size() == 1 ? names.constFirst() : QString();
}
