/*
 * Runs the service manager program with start or stop and the unit name, then waits for it and
 * reduces the outcome to an errno-style number for the helper's answer.
 */
#include "helper/OQServiceManager.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>

OQServiceManager::OQServiceManager(std::string programPath, std::string unit)
    : _programPath(std::move(programPath))
    , _unit(std::move(unit))
{
}

int OQServiceManager::run(OQHelperMessages::Command command) const
{
    std::string verb = command == OQHelperMessages::Command::load ? "start" : "stop";
    // posix_spawn takes non-const char pointers, so the program, verb and unit are copied into
    // local strings whose data() is writable.
    std::string program = _programPath;
    std::string unit = _unit;
    char* const arguments[] = { program.data(), verb.data(), unit.data(), nullptr };
    // Nothing of the caller's environment reaches a program that runs as root.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char language[] = "LANG=C";
    char* const environment[] = { path, language, nullptr };

    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions))
        return error;
    // Descriptors 0 and 1 go to /dev/null so the child cannot write into the client's stream;
    // descriptor 2 is inherited.
    int error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!error)
        error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (!error)
        error = posix_spawn(&child, _programPath.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    if (error)
        return error;

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    // A death by a signal or any non-zero exit, say 3, becomes EIO.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
}
