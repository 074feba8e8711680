#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <vector>

// A user's entry in the password database. Accounts with long fields need a larger buffer than the
// usual one, so the lookup grows it, up to a bound, for as long as the system asks for more room.
class OQAccountEntry final {
public:
    explicit OQAccountEntry(uid_t uid);
    // The entry points into the object's own buffer.
    OQAccountEntry(const OQAccountEntry&) = delete;
    OQAccountEntry& operator=(const OQAccountEntry&) = delete;

    // None when the account is unknown or could not be read.
    const passwd* entry() const { return _found; }

private:
    std::vector<char> _buffer;
    passwd _entry {};
    passwd* _found = nullptr;
};
