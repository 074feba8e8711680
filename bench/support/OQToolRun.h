#pragma once

#include <string>
#include <vector>

// One timed run of an outside program (du, restic, the bench itself...) with its output discarded.
struct OQToolRun final {
    double wallSeconds = 0;
    // The child's user and system time, from wait4.
    double cpuSeconds = 0;
    long peakKiB = 0;
    // The wait status; -1 when the program could not be started.
    int status = -1;

    bool succeeded() const;

    // Runs the command from the PATH, in the working folder when one is given.
    static OQToolRun measure(const std::vector<std::string>& arguments, const std::string& workingFolder = {});
    // As measure, but exits the bench when the command cannot run or fails.
    static OQToolRun of(const std::vector<std::string>& arguments);
};
