#pragma once

#include <cstddef>

// Whole reads and writes on a descriptor: short transfers and interrupted calls are resumed.
class OQDescriptorIo final {
public:
    // False at an error or, for a read, at the end of the file before `length` bytes; errno tells.
    static bool readAll(int fd, char* data, std::size_t length);
    static bool writeAll(int fd, const char* data, std::size_t length);
};
