#pragma once

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQTransferInfo.h"

#include <QString>

// What the engine tells about the plans it runs, for the layer above it to pass on: the engine knows
// nothing of how (the service turns each event into a notification of its interface). The engine
// calls its listener on the thread it lives on; its runners call the engine's relay on their own.
class OQEngineListener {
public:
    virtual ~OQEngineListener() = default;

    // The plan's live state changed: scan and backup states, counts, errors, free space, last update.
    virtual void propertiesChanged(uint uid, const QString& planId, const OQBackupPlanProperties& properties) = 0;
    // The running scan has looked at this many entries so far.
    virtual void scanProgressed(uint uid, const QString& planId, quint64 scannedFiles) = 0;
    // A file is being stored; the record carries the plan's stored and pending totals.
    virtual void fileTransferring(uint uid, const QString& planId, const OQTransferInfo& transfer) = 0;
    // Bytes the plan's destination can still take.
    virtual void freeSpaceChanged(uint uid, const QString& planId, quint64 freeBytes) = 0;
};
