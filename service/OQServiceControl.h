#pragma once

// Starting the background service from the client. A service on the user's session bus is the
// program installed beside the client and is started directly; a system-wide service needs
// administrator rights, which the privileged helper will provide.
class OQServiceControl final {
public:
    static void handleRestartOstreld();
};
