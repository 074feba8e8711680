#pragma once

#include <sys/types.h>
#include <vector>

// A user and the groups whose access rights the engine honours on that user's behalf. A scan takes
// only what the plan's owner may read, and a restore writes only where the restoring user may
// write, even when the service itself runs as the superuser.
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

    // The kernel's rule for an entry with this mode and these owners: the owner's bits for the owner,
    // else the group's for a member, else the others'. The superuser reads anything and searches any folder.
    bool mayRead(mode_t mode, uid_t ownerUid, gid_t ownerGid) const;
    bool maySearch(mode_t mode, uid_t ownerUid, gid_t ownerGid) const;

private:
    bool hasPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid, mode_t ownerBit) const;

    uid_t _uid;
    gid_t _gid;
    std::vector<gid_t> _groups;
};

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
