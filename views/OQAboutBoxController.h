#pragma once

#include "platform/OQWindowController.h"

class QTableWidget;

// The About box: the program's name, version and copyright, the destination types it has modules
// for, and the way to its licence.
class OQAboutBoxController final : public OQWindowController {
    Q_OBJECT

public:
    // The one About box, made when none is open; callers then show it.
    static OQAboutBoxController* aboutBoxController();

    void showWindow() override;
    // Opens the licence as a sheet on the About box.
    void onLicense();

    // The installed-modules table: one row per destination type, with its picture, name and version.
    QTableWidget* installedModulesTable() const { return _installedModules; }

private:
    OQAboutBoxController();

    void fillInstalledModules();

    QTableWidget* _installedModules;
};
