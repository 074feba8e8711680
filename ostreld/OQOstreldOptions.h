#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How ostreld was started: which bus it serves, where it keeps its state and its log.
struct OQOstreldOptions final {
    bool systemBus = false;
    QString stateFolder;
    QString logFolder;
    bool debug = false;
    // Seconds between two scheduled runs of every plan.
    int backupInterval = 3600;
    // Certificate authorities trusted for servers in addition to the system's (a PEM file); empty for none.
    QString extraCaFile;

    // The options of a command line; nothing (after printing the reason) when they are unusable.
    static std::optional<OQOstreldOptions> fromArguments(const QStringList& arguments);
    // The state folder when none is given: the user's data folder on the session bus,
    // /var/lib/ostreld on the system bus.
    static QString defaultStateFolder(bool systemBus);
};
