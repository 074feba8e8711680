/*
 * Allocates the listing buffer once and makes the raw getdents64 call that list() in the header
 * loops over.
 */
#include "kit/core/OQFolderListing.h"

#include "platform/OQException.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

OQFolderListing::OQFolderListing(std::size_t bufferSize)
    : _bufferSize(bufferSize)
    , _buffer(new char[bufferSize])
{
    OQAssert(bufferSize >= LongestEntrySize);
}

long OQFolderListing::readNext(int folderFd)
{
    const long length = syscall(SYS_getdents64, folderFd, _buffer.get(), _bufferSize);
    // syscall returns -1 and sets errno, which is folded into one negative value here.
    return length < 0 ? -errno : length;
}
