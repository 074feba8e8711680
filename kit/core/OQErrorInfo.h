/*
 * Declares a plain value type for one failed file. It has four fields with getters and setters.
 * The constructor or errorInfoWithDictionary, which does the same, builds it from a dictionary,
 * and dictionary() turns it back into one.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One file that failed to transfer or to restore.
class OQErrorInfo final {
public:
    OQErrorInfo() = default;
    explicit OQErrorInfo(const QVariantMap& dictionary);
    static OQErrorInfo errorInfoWithDictionary(const QVariantMap& dictionary) { return OQErrorInfo(dictionary); }
    QVariantMap dictionary() const;

    const QString& fileName() const { return _fileName; }
    void setFileName(const QString& name) { _fileName = name; }
    const QString& filePath() const { return _filePath; }
    void setFilePath(const QString& path) { _filePath = path; }
    const QDateTime& timestamp() const { return _timestamp; }
    void setTimestamp(const QDateTime& timestamp) { _timestamp = timestamp; }
    const QString& expandedMessage() const { return _expandedMessage; }
    void setExpandedMessage(const QString& message) { _expandedMessage = message; }

private:
    QString _fileName;
    QString _filePath;
    // Invalid when never set; dictionary() then omits it.
    QDateTime _timestamp;
    QString _expandedMessage;
};
