/*
 * Looks up a password entry, retrying getpwuid_r with a buffer quadrupled from 16 KiB until it
 * reaches 1 MiB.
 */
#include "kit/core/OQAccountEntry.h"

#include <cerrno>

namespace {
constexpr std::size_t largestAccountBuffer = 1 << 20;
}

OQAccountEntry::OQAccountEntry(uid_t uid)
    : _buffer(16384)
{
    int error = 0;
    while ((error = getpwuid_r(uid, &_entry, _buffer.data(), _buffer.size(), &_found)) == ERANGE
        && _buffer.size() < largestAccountBuffer)
        _buffer.resize(_buffer.size() * 4);
    if (error != 0)
        _found = nullptr;
}
