/*
 * Declares the transfer progress record, a copyable value. To the stored and pending counts it
 * inherits, it adds the file being worked on, bytes moved against a total, the rate, and files
 * moved against a count. It converts to and from a dictionary, and its setters let a sender fill
 * it field by field.
 */
#pragma once

#include "kit/core/OQStoredAndPendingFiles.h"

#include <QString>
#include <QVariantMap>

// Progress of a plan's transfer. A negative transferSpeedBps means the rate is in files per second.
class OQTransferInfo final : public OQStoredAndPendingFiles {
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

private:
    QString _filePath;
    quint64 _transferredBytes = 0;
    quint64 _totalBytes = 0;
    // Zero by default, like every other field, so an unset rate is neither a bytes nor a files
    // rate.
    double _transferSpeedBps = 0;
    quint64 _transferredFilesCount = 0;
    quint64 _transferFilesCount = 0;
};
