#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

class OQRestoreFolderItem;

// One entry of a folder's listing or of a search's results as the service tells it, read in one pass over
// its record: a large folder brings a hundred thousand records, and a lookup per key would compare long
// keys that share most of their characters several times each.
class OQListedEntry final {
public:
    explicit OQListedEntry(const QVariantMap& record);

    const QString& name() const { return _name; }
    // The folder that holds the entry (search results only).
    const QString& folderPath() const { return _folderPath; }
    bool isDeleted() const;

    // Gives a file's row what the record tells of the file.
    void describeFile(OQRestoreFolderItem& item) const;

private:
    QString _name;
    QString _folderPath;
    int _properties = 0;
    quint64 _size = 0;
    QDateTime _lastModifiedDate;
    QString _versionId;
};
