#pragma once

#include <QVariantMap>

// How much of a plan its destination already holds and how much still waits to go there, in files
// and bytes. A plan's live state and its transfer progress both report these, under the same keys.
class OQStoredAndPendingFiles {
public:
    quint64 storedFilesCount() const { return _storedFilesCount; }
    void setStoredFilesCount(quint64 count) { _storedFilesCount = count; }
    quint64 storedFilesBytes() const { return _storedFilesBytes; }
    void setStoredFilesBytes(quint64 bytes) { _storedFilesBytes = bytes; }
    quint64 pendingFilesCount() const { return _pendingFilesCount; }
    void setPendingFilesCount(quint64 count) { _pendingFilesCount = count; }
    quint64 pendingFilesBytes() const { return _pendingFilesBytes; }
    void setPendingFilesBytes(quint64 bytes) { _pendingFilesBytes = bytes; }

protected:
    OQStoredAndPendingFiles() = default;
    explicit OQStoredAndPendingFiles(const QVariantMap& dictionary);
    ~OQStoredAndPendingFiles() = default;
    OQStoredAndPendingFiles(const OQStoredAndPendingFiles&) = default;
    OQStoredAndPendingFiles& operator=(const OQStoredAndPendingFiles&) = default;

    void addToDictionary(QVariantMap& dictionary) const;

private:
    quint64 _storedFilesCount = 0;
    quint64 _storedFilesBytes = 0;
    quint64 _pendingFilesCount = 0;
    quint64 _pendingFilesBytes = 0;
};
