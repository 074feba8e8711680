#pragma once

#include "maintenance/OQUpdateInfo.h"
#include "platform/OQWindowController.h"

#include <QUrl>
#include <optional>

class QLabel;

// Offers a newer version: upgrade now (the upgrade page opens in the browser), change the update
// preferences, or not now. Runs application-modal.
class OQUpdatePanelController final : public OQWindowController {
    Q_OBJECT

public:
    // Creates the panel and runs it until it closes.
    static void displayUpdatePanelWithUpdateInfo(const OQUpdateInfo& info);
    // Creates the panel without running it, for callers that show it themselves. It owns itself.
    static OQUpdatePanelController* updatePanelWithUpdateInfo(const OQUpdateInfo& info);

    void onUpgradeNow();
    void onChangePreferences();

    QString text() const;
    // The address the upgrade opens: as it is when it starts with "http://" or "https://", else with
    // "http://" put in front; nothing for another scheme's address, or unless that gives an http(s) address
    // with a host.
    static std::optional<QUrl> upgradeURL(const QString& url);

private:
    explicit OQUpdatePanelController(const OQUpdateInfo& info);

    OQUpdateInfo _info;
    QLabel* _text;
};
