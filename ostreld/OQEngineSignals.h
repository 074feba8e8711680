#pragma once

#include "ostreld/engine/OQEngineListener.h"

class OQNotificationSender;

// Tells a user's clients what the engine and the plan commands report about that user's plans, as the
// notifications of the service's interface (records in their D-Bus form). Main thread only.
class OQEngineSignals final : public OQEngineListener {
public:
    explicit OQEngineSignals(OQNotificationSender& notifications);

    void propertiesChanged(uint uid, const QString& planId, const OQBackupPlanProperties& properties) override;
    void scanProgressed(uint uid, const QString& planId, quint64 scannedFiles) override;
    void fileTransferring(uint uid, const QString& planId, const OQTransferInfo& transfer) override;
    void freeSpaceChanged(uint uid, const QString& planId, quint64 freeBytes) override;

private:
    OQNotificationSender& _notifications;
};
