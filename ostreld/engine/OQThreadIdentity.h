#pragma once

#include "kit/core/OQUserCredentials.h"

#include <vector>

// While it lives, the calling thread reaches the file system as the given user (file system ids and
// groups of this thread only), so that the kernel refuses what that user may not do. Does nothing
// unless the process is the superuser acting for another user.
class OQThreadIdentity final {
public:
    explicit OQThreadIdentity(const OQUserCredentials& credentials);
    ~OQThreadIdentity();
    OQThreadIdentity(const OQThreadIdentity&) = delete;
    OQThreadIdentity& operator=(const OQThreadIdentity&) = delete;

private:
    void restore();

    bool _switched = false;
    std::vector<gid_t> _savedGroups;
};
