#pragma once

#include <QString>
#include <QVariantMap>

// Progress of a plan's transfer. A negative transferSpeedBps means the rate is in files per second.
class OQTransferInfo final {
public:
    OQTransferInfo() = default;
    explicit OQTransferInfo(const QVariantMap& dictionary);
    QVariantMap dictionary() const;

    const QString& filePath() const { return _filePath; }
    void setFilePath(const QString& path) { _filePath = path; }
    quint64 transferredBytes() const { return _transferredBytes; }
    void setTransferredBytes(quint64 bytes) { _transferredBytes = bytes; }
    quint64 totalBytes() const { return _totalBytes; }
    void setTotalBytes(quint64 bytes) { _totalBytes = bytes; }
    double transferSpeedBps() const { return _transferSpeedBps; }
    void setTransferSpeedBps(double speed) { _transferSpeedBps = speed; }
    quint64 transferredFilesCount() const { return _transferredFilesCount; }
    void setTransferredFilesCount(quint64 count) { _transferredFilesCount = count; }
    quint64 transferFilesCount() const { return _transferFilesCount; }
    void setTransferFilesCount(quint64 count) { _transferFilesCount = count; }
    quint64 storedFilesCount() const { return _storedFilesCount; }
    void setStoredFilesCount(quint64 count) { _storedFilesCount = count; }
    quint64 storedFilesBytes() const { return _storedFilesBytes; }
    void setStoredFilesBytes(quint64 bytes) { _storedFilesBytes = bytes; }
    quint64 pendingFilesCount() const { return _pendingFilesCount; }
    void setPendingFilesCount(quint64 count) { _pendingFilesCount = count; }
    quint64 pendingFilesBytes() const { return _pendingFilesBytes; }
    void setPendingFilesBytes(quint64 bytes) { _pendingFilesBytes = bytes; }

private:
    QString _filePath;
    quint64 _transferredBytes = 0;
    quint64 _totalBytes = 0;
    double _transferSpeedBps = 0;
    quint64 _transferredFilesCount = 0;
    quint64 _transferFilesCount = 0;
    quint64 _storedFilesCount = 0;
    quint64 _storedFilesBytes = 0;
    quint64 _pendingFilesCount = 0;
    quint64 _pendingFilesBytes = 0;
};
