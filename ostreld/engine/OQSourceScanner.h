#pragma once

#include "kit/core/OQFilter.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQCatalog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// Walks what a plan takes, with the kit's filter semantics exactly as the client's file tally
// applies them and over the same walk (OQFolderWalk: getdents64 + statx, links never followed, a
// folder's own entries before its sub-folders, depth first): a folder is entered when the plan's
// owner may search it, a file counts when the owner may read it, no exclusion refuses it and an
// active inclusion accepts it. Kernel pseudo file systems are not walked, nor the folders given to
// skip (the store itself when it lies among the sources); folders the walk does not enter (too deep,
// or not to be opened) are refused.
class OQSourceScanner final {
public:
    struct Entry {
        QString name;
        OQEntryKind kind = OQEntryKind::File;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        qint64 ino = 0;
        quint32 mode = 0;
        quint32 uid = 0;
        quint32 gid = 0;
        QString link; // a link's target
    };

    // The entries of one folder the filters took. Their names stay as the file system has them, end
    // to end in one buffer kept from folder to folder, so that a scan finding most files unchanged
    // makes no string per file: only the entries a visitor needs by name are decoded.
    class TakenEntries final {
    public:
        qsizetype size() const { return _entries.size(); }
        bool isEmpty() const { return _entries.isEmpty(); }
        // What was found of the entry but its name, which is left empty.
        const Entry& attributes(qsizetype index) const { return _entries[index]; }
        QByteArrayView fileSystemName(qsizetype index) const;
        // The whole entry, its name decoded.
        Entry entry(qsizetype index) const;

        void clear();
        void append(const Entry& attributes, QByteArrayView fileSystemName);

    private:
        QList<Entry> _entries;
        // Where each name ends in _names; it starts where the one before it ends.
        QList<qsizetype> _nameEnds;
        QByteArray _names;
    };

    class Visitor {
    public:
        virtual ~Visitor() = default;
        virtual bool stopRequested() = 0;
        // A listed folder: its own attributes, whether the filters take the folder itself, the
        // entries they take, and the names of the sub-folders that will be walked next. `complete`
        // is false when the listing was cut short (a stop, an error).
        virtual void folderListed(const QString& path, const Entry& self, bool folderTaken, const TakenEntries& taken,
            const QStringList& subFolders, bool complete)
            = 0;
        virtual void folderLeft(const QString& path) = 0;
        // A file the filters take that the owner may not read, or a folder not entered: the owner may
        // not, it cannot be opened, or it lies too deep.
        virtual void refused(const QString& path, const QString& reason) = 0;
        virtual void rootMissing(const QString& root) = 0;
        // How many entries have been looked at so far.
        virtual void progress(quint64 scannedFiles) = 0;
    };

    OQSourceScanner(
        OQFilterList inclusions, OQFilterList exclusions, OQUserCredentials credentials, QStringList skippedFolders);
    ~OQSourceScanner();

    // The folders the walk starts from.
    QStringList roots() const;
    void scan(Visitor& visitor);

private:
    class Walk;

    OQFilterList activeInclusions() const;

    OQFilterList _inclusions;
    OQFilterList _exclusions;
    OQUserCredentials _credentials;
    QStringList _skippedFolders;
};
