/*
 * Uses a socket pair as a self-pipe. The constructor watches its non-blocking read end with a
 * QSocketNotifier and installs handleSignal for SIGTERM and SIGHUP. The handler writes one byte
 * per signal, and readSignal, run by the event loop, turns each byte into terminationRequested.
 */
#include "platform/OQTerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handler may only write to a descriptor: the byte it writes is the signal's number, read on the
// object's thread.
int signalPipe[2] = { -1, -1 };
constexpr int handledSignals[] = { SIGTERM, SIGHUP };

void handleSignal(int signalNumber)
{
    // write can change errno, which the interrupted code may be using.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}
}

OQTerminationSignals::OQTerminationSignals(QObject* parent)
    : QObject(parent)
{
    // On failure _notifier stays null and no handler is installed, and the destructor then does
    // nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    _notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &OQTerminationSignals::readSignal);
    struct sigaction action { };
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

OQTerminationSignals::~OQTerminationSignals()
{
    if (!_notifier)
        return;
    for (int signalNumber : handledSignals)
        ::signal(signalNumber, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void OQTerminationSignals::readSignal()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so this drains every pending byte, emitting once per signal,
    // and stops when read fails.
    while (::read(signalPipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}
