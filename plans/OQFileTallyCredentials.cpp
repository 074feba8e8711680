#include "plans/OQFileTallyCredentials.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

OQFileTallyCredentials OQFileTallyCredentials::processCredentials()
{
    std::vector<gid_t> groups;
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        groups.resize(static_cast<std::size_t>(count));
        groups.resize(static_cast<std::size_t>(std::max(getgroups(count, groups.data()), 0)));
    }
    return OQFileTallyCredentials(getuid(), getgid(), std::move(groups));
}

OQFileTallyCredentials::OQFileTallyCredentials(uid_t uid, gid_t gid, std::vector<gid_t> supplementaryGroups)
    : _uid(uid)
    , _gid(gid)
    , _supplementaryGroups(std::move(supplementaryGroups))
{
}

bool OQFileTallyCredentials::hasReadPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid) const
{
    return _uid == 0 || hasPermission(mode, ownerUid, ownerGid, S_IRUSR);
}

bool OQFileTallyCredentials::hasExecutePermission(mode_t mode, uid_t ownerUid, gid_t ownerGid) const
{
    // The super-user may search any folder, but runs a file only when someone may.
    if (_uid == 0)
        return S_ISDIR(mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    return hasPermission(mode, ownerUid, ownerGid, S_IXUSR);
}

bool OQFileTallyCredentials::hasPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid, mode_t ownerBit) const
{
    // Only the first class that applies counts: an owner without the owner bit is refused even when
    // the group or others may.
    if (_uid == ownerUid)
        return (mode & ownerBit) != 0;
    if (isMemberOf(ownerGid))
        return (mode & (ownerBit >> 3)) != 0;
    return (mode & (ownerBit >> 6)) != 0;
}

bool OQFileTallyCredentials::isMemberOf(gid_t group) const
{
    return _gid == group
        || std::find(_supplementaryGroups.begin(), _supplementaryGroups.end(), group) != _supplementaryGroups.end();
}
