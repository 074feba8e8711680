/*
 * Runs one request-and-response exchange with the privileged helper over a Unix socket pair.
 * execute creates the pair and spawns the program with both its standard input and its standard
 * output on one end. It then writes an empty authorization form and the request plist on the other
 * end, shuts that end's write direction and reads back one framed response. Finally it reaps the
 * child and folds the exit status and the response into one integer, with a non-success exit
 * status taking precedence.
 */
#include "service/OQHelperToolRunner.h"

#include "helper/OQHelperFrame.h"
#include "helper/OQHelperStatus.h"
#include "kit/core/OQFileDescriptor.h"

#include <cerrno>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

int statusOfExit(int waitStatus)
{
    if (!WIFEXITED(waitStatus))
        return OQHelperStatus::abnormalExit;
    const int exitStatus = WEXITSTATUS(waitStatus);
    if (exitStatus == 0)
        return OQHelperStatus::success;
    // Example: exit status 2 returns OQHelperStatus::exitBase + 2.
    if (exitStatus >= OQHelperStatus::requestUnreadable && exitStatus <= OQHelperStatus::responseUnwritable)
        return OQHelperStatus::exitBase + exitStatus;
    if (exitStatus == OQHelperToolRunner::pkexecDismissedStatus)
        return OQHelperStatus::userCanceled;
    return OQHelperStatus::abnormalExit;
}

int statusOfResponse(const OQHelperFrame::Source& source)
{
    OQPlist response;
    switch (OQHelperFrame::read(source, response)) {
    case OQHelperFrame::Error::none:
        // A readable response that carries no error number counts as malformed.
        return OQHelperMessages::errorNumber(response.get()).value_or(EBADMSG);
    case OQHelperFrame::Error::tooLarge:
        return ENOMEM;
    case OQHelperFrame::Error::unreadable:
        return EIO;
    case OQHelperFrame::Error::malformed:
        break;
    }
    return EBADMSG;
}

bool sendRequest(int fd, OQHelperMessages::Command command, const QString& definition)
{
    // polkit authorized the start of the helper; the form keeps its place in the framing and carries nothing.
    const unsigned char authorizationForm[OQHelperFrame::authorizationFormSize] = {};
    const OQPlist request = OQHelperMessages::request(command, definition.toStdString());
    return OQHelperFrame::writeAll(fd, authorizationForm, sizeof authorizationForm)
        && OQHelperFrame::write(fd, request.get());
}

}

OQHelperToolRunner::OQHelperToolRunner(QString program, QStringList arguments)
    : _program(std::move(program))
    , _arguments(std::move(arguments))
{
}

int OQHelperToolRunner::execute(OQHelperMessages::Command command, const QString& definition) const
{
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of the child except through the dup2 actions, whose
    // duplicates do not inherit the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return errno;
    OQFileDescriptor ours(ends[0]);
    OQFileDescriptor theirs(ends[1]);

    // argv points into these buffers, so the vector is filled completely before argv is built.
    std::vector<QByteArray> argumentBytes { _program.toLocal8Bit() };
    for (const QString& argument : _arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions))
        return error;
    int error = posix_spawn_file_actions_adddup2(&actions, theirs.fd(), 0);
    if (!error)
        error = posix_spawn_file_actions_adddup2(&actions, theirs.fd(), 1);
    pid_t child = -1;
    if (!error)
        error = posix_spawn(&child, argumentBytes.front().constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error)
        return error;
    // Closing our copy of the child's end lets the read below see end of file once the child is
    // gone, instead of waiting on this process's own descriptor.
    theirs = OQFileDescriptor(-1);

    // A helper that refuses early closes its end; what it tells by its exit status says more than a
    // failed write, so the exchange goes on to the wait either way.
    const bool sent = sendRequest(ours.fd(), command, definition);
    ::shutdown(ours.fd(), SHUT_WR);
    const int responseStatus = sent ? statusOfResponse(OQHelperFrame::descriptorSource(ours.fd())) : EIO;
    ours = OQFileDescriptor(-1);

    int waitStatus = 0;
    // Waiting is retried after signal interruptions; any other failure returns its errno.
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    const int exitStatus = statusOfExit(waitStatus);
    // Example: exit 0 with a response whose error number is 0 gives 0; pkexec exiting 126 gives
    // userCanceled whatever the response said.
    return exitStatus != OQHelperStatus::success ? exitStatus : responseStatus;
}
