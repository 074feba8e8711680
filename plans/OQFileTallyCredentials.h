#pragma once

#include <sys/types.h>
#include <vector>

// The user and groups whose access rights a file tally honours: a folder they may not search and a file
// they may not read stay out of the counts. The checks follow the kernel's order (owner bits for the
// owner, else group bits for a member of the file's group, else the bits for others), so that the
// numbers are those this user could back up.
class OQFileTallyCredentials final {
public:
    // The process's real user and group and its supplementary groups.
    static OQFileTallyCredentials processCredentials();

    OQFileTallyCredentials(uid_t uid, gid_t gid, std::vector<gid_t> supplementaryGroups = {});

    uid_t uid() const { return _uid; }
    gid_t gid() const { return _gid; }

    // For an entry with this mode (type and permission bits) and these owners. The super-user reads
    // everything and searches every folder, as the kernel lets it.
    bool hasReadPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid) const;
    bool hasExecutePermission(mode_t mode, uid_t ownerUid, gid_t ownerGid) const;

private:
    // The permission bit among owner/group/other that applies to these credentials, as the owner's bit.
    bool hasPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid, mode_t ownerBit) const;
    bool isMemberOf(gid_t group) const;

    uid_t _uid;
    gid_t _gid;
    std::vector<gid_t> _supplementaryGroups;
};
