#pragma once

#include "kit/core/OQUserCredentials.h"

#include <vector>

// While it lives, the calling thread reaches the file system as the given user (file system ids and
// groups of this thread only), so that the kernel refuses what that user may not do. Does nothing
// unless the process is the superuser acting for another user. Refuses (OQException) a user whose
// account cannot be resolved, and any switch the kernel did not make.
class OQThreadIdentity final {
public:
    explicit OQThreadIdentity(const OQUserCredentials& credentials);
    // Whom the calling thread acts for: a thread doing part of its work takes the same identity.
    static OQUserCredentials current();
    // Whether the calling thread reaches the file system as the superuser.
    static bool actsAsSuperuser();
    ~OQThreadIdentity();
    OQThreadIdentity(const OQThreadIdentity&) = delete;
    OQThreadIdentity& operator=(const OQThreadIdentity&) = delete;

private:
    void restore();

    bool _switched = false;
    OQUserCredentials _previous { 0, 0 };
    std::vector<gid_t> _savedGroups;
};
