#pragma once

#include "kit/core/OQStoredAndPendingFiles.h"

#include <QDateTime>
#include <QVariantMap>

// A plan's live state as the service reports it.
class OQBackupPlanProperties final : public OQStoredAndPendingFiles {
public:
    enum BackupState { BackupPending = 0, BackupInProgress = 1, BackupCompleted = 2 };
    enum ScanState { ScanIdle = 0, Scanning = 1, ProcessingScannedFiles = 2 };
    enum PauseState { Running = 0, Paused = 2 };
    // Bits of backupPlanErrors.
    enum BackupPlanError : quint32 {
        NotEnoughFreeSpace = 0x01,
        NoAccessRights = 0x02,
        BackupFolderNotFound = 0x04,
        TooManyFailedTransfers = 0x08,
        KeychainAccessError = 0x10,
        KeychainAccessError2 = 0x20,
        ServerUnreachable = 0x80,
        TooManyConnectedClients = 0x100,
        OperationTimeout = 0x200,
    };
    // deviceFreeSpace when the destination's free space is unknown.
    static constexpr quint64 UnknownFreeSpace = ~quint64(0);

    OQBackupPlanProperties() = default;
    explicit OQBackupPlanProperties(const QVariantMap& dictionary);
    QVariantMap dictionary() const;

    int backupState() const { return _backupState; }
    void setBackupState(int state) { _backupState = state; }
    int scanState() const { return _scanState; }
    void setScanState(int state) { _scanState = state; }
    int pauseState() const { return _pauseState; }
    void setPauseState(int state) { _pauseState = state; }
    bool connected() const { return _connected; }
    void setConnected(bool connected) { _connected = connected; }
    bool reattachInProgress() const { return _reattachInProgress; }
    void setReattachInProgress(bool inProgress) { _reattachInProgress = inProgress; }
    quint32 backupPlanErrors() const { return _backupPlanErrors; }
    void setBackupPlanErrors(quint32 errors) { _backupPlanErrors = errors; }
    quint64 scannedFiles() const { return _scannedFiles; }
    void setScannedFiles(quint64 count) { _scannedFiles = count; }
    const QDateTime& lastUpdateTime() const { return _lastUpdateTime; }
    void setLastUpdateTime(const QDateTime& time) { _lastUpdateTime = time; }
    quint64 deviceFreeSpace() const { return _deviceFreeSpace; }
    void setDeviceFreeSpace(quint64 bytes) { _deviceFreeSpace = bytes; }
    // The service numbers the runs asked of a plan from 1 (since it started); a run includes every
    // request made before it began. A client that asked for a run tells it from one that began
    // just before its request by these: its run is the first whose includedRun reaches the
    // requestedRun it read after asking.
    quint64 requestedRun() const { return _requestedRun; }
    void setRequestedRun(quint64 number) { _requestedRun = number; }
    quint64 includedRun() const { return _includedRun; }
    void setIncludedRun(quint64 number) { _includedRun = number; }

private:
    int _backupState = BackupPending;
    int _scanState = ScanIdle;
    int _pauseState = Running;
    bool _connected = false;
    bool _reattachInProgress = false;
    quint32 _backupPlanErrors = 0;
    quint64 _scannedFiles = 0;
    QDateTime _lastUpdateTime;
    quint64 _deviceFreeSpace = UnknownFreeSpace;
    quint64 _requestedRun = 0;
    quint64 _includedRun = 0;
};
