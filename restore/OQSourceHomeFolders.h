#pragma once

#include "restore/OQRestoreFolderItem.h"

#include <QList>
#include <QStringList>

// Which users' home folders the checked items of a files tree come from, for a restore to the
// current user's home: the names of the folders below the homes folder ("/home") that are checked,
// or that hold something checked. When the tree has not listed far enough to tell, the service has
// to be asked for the homes folder's listing (needsServiceQuestion).
class OQSourceHomeFolders final {
public:
    // The folder that holds the users' home folders: the parent of the user's own home as the
    // password database gives it, "/home" when that says nothing better.
    static QString homesFolder();

    OQSourceHomeFolders(const QList<OQRestoreFolderItemPtr>& roots, const QString& homesFolder);

    const QStringList& names() const { return _names; }
    bool needsServiceQuestion() const { return _needsServiceQuestion; }

    // The name to restore from without asking: the current user's own when it is a candidate, else
    // the only candidate; empty when the user must choose.
    static QString obviousChoice(const QStringList& names, const QString& currentUserName);

private:
    void addCheckedChildren(const OQTreeFolderItem& folder);
    void visit(const OQTreeFolderItem& folder, const QStringList& components);

    QStringList _homesComponents;
    QStringList _names;
    bool _needsServiceQuestion = false;
};
