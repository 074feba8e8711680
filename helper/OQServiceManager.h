#pragma once

#include "helper/OQHelperMessages.h"

#include <string>

// Starts or stops the one service unit through the system's service manager, run by a fixed path with a
// fixed environment, its input and output on /dev/null (the helper's output is the client's socket).
class OQServiceManager final {
public:
    OQServiceManager(std::string programPath, std::string unit);

    // 0 when the service manager ran and succeeded, EIO when it failed, or the errno of starting it.
    int run(OQHelperMessages::Command command) const;

private:
    std::string _programPath;
    std::string _unit;
};
