/*
 * Spawns a program from the PATH with its output discarded, waits for it, and records wall time,
 * CPU time and peak memory from wait4; of also exits the bench when the run fails.
 */
#include "bench/support/OQToolRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool OQToolRun::succeeded() const
{
    // A status of -1 means the program was never started, so it is a failure even before the wait
    // macros are read.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

OQToolRun OQToolRun::measure(const std::vector<std::string>& arguments, const std::string& workingFolder)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null; error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The clock starts before the spawn, so wall time includes start-up.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    OQToolRun run;
    if (spawned != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        return run;
    }
    rusage usage {};
    // wait4 fills rusage for this child alone; CPU time is user plus system, and ru_maxrss is in
    // KiB on Linux.
    wait4(child, &run.status, 0, &usage);
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds
        = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

OQToolRun OQToolRun::of(const std::vector<std::string>& arguments)
{
    const OQToolRun run = measure(arguments);
    if (!run.succeeded()) {
        std::fprintf(stderr, "%s failed\n", arguments.front().c_str());
        std::exit(1);
    }
    return run;
}
