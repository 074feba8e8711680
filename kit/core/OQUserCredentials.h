#pragma once

#include <sys/types.h>
#include <vector>

// A user and the groups whose access rights a walk over the user's folders honours on that user's
// behalf, with the kernel's permission rule: the client's tally counts and the service's scan takes
// only what this user may search and read, even when the service itself runs as the superuser, so
// that the numbers the client shows are those the service backs up. The rule is applied here, on
// the attributes a walk fetches anyway, rather than left to failing system calls.
class OQUserCredentials final {
public:
    // The process's real user, group and supplementary groups.
    static OQUserCredentials ofProcess();
    // The account's primary group and the groups it belongs to; only the uid when the account is unknown.
    static OQUserCredentials ofUser(uid_t uid);

    OQUserCredentials(uid_t uid, gid_t gid, std::vector<gid_t> groups = {});

    uid_t uid() const { return _uid; }
    gid_t gid() const { return _gid; }
    const std::vector<gid_t>& groups() const { return _groups; }
    bool isMemberOf(gid_t group) const;
    // Whether the account was found (ofUser of an unknown uid has no group).
    bool isResolved() const { return _gid != gid_t(-1); }

    // The kernel's rule for an entry with this mode and these owners: only the first class that applies
    // counts (the owner's bits for the owner, else the group's for a member, else the others'), so an
    // owner without the owner bit is refused even when others may. The superuser reads anything and
    // searches any folder.
    bool mayRead(mode_t mode, uid_t ownerUid, gid_t ownerGid) const;
    // For a folder.
    bool maySearch(mode_t mode, uid_t ownerUid, gid_t ownerGid) const;

private:
    bool hasPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid, mode_t ownerBit) const;

    uid_t _uid;
    gid_t _gid;
    std::vector<gid_t> _groups;
};
