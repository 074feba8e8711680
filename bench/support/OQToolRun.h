#pragma once

#include <string>
#include <vector>

// One timed run of an outside tool (du, find...) with its output discarded.
struct OQToolRun final {
    double wallSeconds = 0;
    // The child's user and system time, from wait4.
    double cpuSeconds = 0;

    // Runs the command from the PATH; exits the program when it cannot run or fails.
    static OQToolRun of(const std::vector<std::string>& arguments);
};
