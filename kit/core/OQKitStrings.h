#pragma once

#include <QString>

// The kit's names: the service's bus name, notification names shared with the user's other
// programs, and the per-user folders (as tilde paths; expand them before use).
class OQKitStrings final {
public:
    // The service's registered D-Bus name, also used as its object path root.
    static QString daemonDO();
    // A new upper-case GUID, 8-4-4-4-12.
    static QString generateGUID();

    // Distributed notification names.
    static QString clientWillCloseNotification();
    static QString clientDidBecomeFocusedNotification();
    static QString clientQueryFocusedNotification();
    static QString clientOpenRestoreBackupPlanWindowNotification();
    static QString clientHideStatusItemChangedNotification();
    static QString clientRestoreWindowDidBecomeFocusedNotification();
    static QString clientRestoreWindowQueryFocusedNotification();

    // Per-user support folders, each directly inside an earlier one, in the order they are created.
    static QString companyUserSupportFolder();
    static QString ostrelQuorvaneUserSupportFolder();
    static QString ostrelQuorvaneUserLogsFolder();
    static QString ostrelQuorvaneUserUpdateFolder();
    static QString ostrelQuorvaneUserImportedQuickPicksFolder();
    static QString ostrelQuorvaneUserDestinationImages();
    static QString ostrelQuorvaneUserFlickrTokenFolder();

    // The logs folder, already expanded (log file paths are used as they stand).
    static QString ostrelQuorvaneLogsFolder();
    // Where the service puts plans it could not read any more.
    static QString ostrelQuorvaneDBBackupFolder();
    // The name of the folder on the Desktop that receives restores "to my desktop".
    static QString ostrelQuorvaneRestoreDestinationFolder();
    // The online disk's host and user domain, seeded into every device's settings.
    static QString internetDiskHost();
    static QString internetDiskUserDomain();

    // The product's version, the kind of build (the build configuration) and the build number.
    static QString version();
    static QString buildType();
    static QString build();
    // The feedback server's project names for configuration reports, feedback and crash reports.
    static QString scoutProjectConfiguration();
    static QString scoutProjectFeedback();
    static QString scoutProjectCrashReport();
    // Crash logs of the service, the client and the agent (absolute; they may not exist).
    static QString ostrelDaemonCrashLogFile();
    static QString ostrelClientCrashLogFile();
    static QString ostrelAgentCrashLogFile();

    // "~" or "~/..." with the home folder in place of the tilde; other paths unchanged.
    static QString expandTilde(const QString& path);
    // The reverse: a path inside the home folder written with a leading "~".
    static QString abbreviateWithTilde(const QString& path);
};
