#pragma once

#include <unistd.h>
#include <utility>

// Owns a file descriptor and closes it when the scope ends; a negative one (a failed open) is held
// as it is, so the caller can test it and read errno.
class OQFileDescriptor final {
public:
    explicit OQFileDescriptor(int fd)
        : _fd(fd)
    {
    }
    ~OQFileDescriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    OQFileDescriptor(const OQFileDescriptor&) = delete;
    OQFileDescriptor& operator=(const OQFileDescriptor&) = delete;
    OQFileDescriptor(OQFileDescriptor&& other) noexcept
        : _fd(std::exchange(other._fd, -1))
    {
    }
    // Closes the descriptor held so far.
    OQFileDescriptor& operator=(OQFileDescriptor&& other) noexcept
    {
        if (this != &other) {
            if (_fd >= 0)
                ::close(_fd);
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }

    int fd() const { return _fd; }
    bool isValid() const { return _fd >= 0; }
    // Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};
