#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One stored version of a file. versionCreationDate is when the version was stored, createDate
// when the file was first stored, lastModifiedDate the file's modification date in this version.
class OQVersionInfo final {
public:
    OQVersionInfo() = default;
    explicit OQVersionInfo(const QVariantMap& dictionary);
    QVariantMap dictionary() const;

    const QString& id() const { return _id; }
    void setId(const QString& id) { _id = id; }
    const QDateTime& versionCreationDate() const { return _versionCreationDate; }
    void setVersionCreationDate(const QDateTime& date) { _versionCreationDate = date; }
    const QDateTime& createDate() const { return _createDate; }
    void setCreateDate(const QDateTime& date) { _createDate = date; }
    const QDateTime& lastModifiedDate() const { return _lastModifiedDate; }
    void setLastModifiedDate(const QDateTime& date) { _lastModifiedDate = date; }
    quint64 originalSize() const { return _originalSize; }
    void setOriginalSize(quint64 size) { _originalSize = size; }

private:
    QString _id;
    QDateTime _versionCreationDate;
    QDateTime _createDate;
    QDateTime _lastModifiedDate;
    quint64 _originalSize = 0;
};
