#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariantMap>
#include <optional>

class OQBackupPlanProperties;

// What a plan row says about its plan's live state: the state line, and which of the row's
// transfer and scan controls show. The first rule that matches wins; paused beats everything.
class OQBackupPlanStateLine final {
    Q_DECLARE_TR_FUNCTIONS(OQBackupPlanViewController)

public:
    // The control sets of a row: P stops the scan indicator only; S hides the transfer controls and
    // spins the indicator; H hides the transfer controls and the indicator; T leaves the transfer
    // controls and hides the indicator; None leaves everything as it is.
    enum class ControlSet { None, P, S, H, T };

    struct Result {
        // Nothing when the state line stays as it was.
        std::optional<QString> stateLine;
        ControlSet controls = ControlSet::None;
    };

    OQBackupPlanStateLine() = delete;

    static Result forProperties(const OQBackupPlanProperties& properties, const QVariantMap& deviceInfo);
    // "Scanning...", then the count right-aligned in six places, then "files".
    static QString scanningStatusDesc(quint64 count);
    // A plan is shown as connected when its destination is reachable and it has no error at all.
    static bool isConnected(const OQBackupPlanProperties& properties);

private:
    static Result byBackupState(int backupState, const QString& classId);
    static QString disconnected(const QString& reason);
};
