/*
 * Loops a read or a write until every byte has moved, resuming after short transfers and retrying
 * calls interrupted by a signal; readAll and writeAll differ only in the system call they pass in.
 */
#include "ostreld/engine/OQDescriptorIo.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename Buffer, typename Transfer> bool transferAll(Buffer data, std::size_t length, Transfer transfer)
{
    while (length > 0) {
        const ssize_t n = transfer(data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A read returning 0 means end of file and gives false with errno left untouched.
        if (n <= 0)
            return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

} // namespace

bool OQDescriptorIo::readAll(int fd, char* data, std::size_t length)
{
    return transferAll(data, length, [fd](char* at, std::size_t left) { return ::read(fd, at, left); });
}

bool OQDescriptorIo::writeAll(int fd, const char* data, std::size_t length)
{
    return transferAll(data, length, [fd](const char* at, std::size_t left) { return ::write(fd, at, left); });
}
