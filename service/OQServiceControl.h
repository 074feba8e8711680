#pragma once

#include <QString>

// Starting and stopping the background service from the client. A service on the user's session bus is
// the program installed beside the client, started directly and stopped with a termination signal; the
// system-wide service needs administrator rights, which the installed privileged helper provides once
// pkexec has had polkit authorize the user.
class OQServiceControl final {
public:
    // The service pane's start button: starts only, and its status is not shown.
    static void handleRestartOstreld();
    // Starts or stops the service; 0 on success, otherwise the status of OQHelperToolRunner or an errno value.
    static int startOstreld(bool start);

    // Where the installation put the helper; it is used only from there, root-owned and writable by root alone.
    static QString helperToolPath();

private:
    static int startSessionOstreld();
    static int stopSessionOstreld();
    static int runHelperTool(bool start);
};
