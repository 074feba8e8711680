/*
 * Builds a user's ids and groups, from the process or from the account database, and checks a mode
 * against them. uid 0 passes mayRead and maySearch outright. Anyone else goes to hasPermission
 * with one owner bit, which it shifts down to the group or other class when the user is not the
 * owner.
 */
#include "kit/core/OQUserCredentials.h"

#include "kit/core/OQAccountEntry.h"

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

OQUserCredentials OQUserCredentials::ofProcess()
{
    std::vector<gid_t> groups;
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        groups.resize(std::size_t(count));
        groups.resize(std::size_t(std::max(getgroups(count, groups.data()), 0)));
    }
    return OQUserCredentials(getuid(), getgid(), std::move(groups));
}

OQUserCredentials OQUserCredentials::ofUser(uid_t uid)
{
    const OQAccountEntry account(uid);
    const passwd* found = account.entry();
    if (!found)
        return OQUserCredentials(uid, gid_t(-1));
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When 64 slots are too few, getgrouplist returns -1 and sets count to the number needed, so
    // the buffer is grown and the call is made once more. A second failure keeps only the primary
    // gid.
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(std::size_t(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            count = 0;
    }
    groups.resize(std::size_t(count));
    return OQUserCredentials(uid, found->pw_gid, std::move(groups));
}

OQUserCredentials::OQUserCredentials(uid_t uid, gid_t gid, std::vector<gid_t> groups)
    : _uid(uid)
    , _gid(gid)
    , _groups(std::move(groups))
{
}

bool OQUserCredentials::isMemberOf(gid_t group) const
{
    return _gid == group || std::find(_groups.begin(), _groups.end(), group) != _groups.end();
}

bool OQUserCredentials::mayRead(mode_t mode, uid_t ownerUid, gid_t ownerGid) const
{
    return _uid == 0 || hasPermission(mode, ownerUid, ownerGid, S_IRUSR);
}

bool OQUserCredentials::maySearch(mode_t mode, uid_t ownerUid, gid_t ownerGid) const
{
    return _uid == 0 || hasPermission(mode, ownerUid, ownerGid, S_IXUSR);
}

// The owner bit shifted by 3 is the group's and by 6 the others'. With S_IRUSR (0400) and mode
// 0604, a member of the owning group who is not the owner gets 0040, which is unset, and is
// refused even though others have 0004.
bool OQUserCredentials::hasPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid, mode_t ownerBit) const
{
    if (_uid == ownerUid)
        return (mode & ownerBit) != 0;
    if (isMemberOf(ownerGid))
        return (mode & (ownerBit >> 3)) != 0;
    return (mode & (ownerBit >> 6)) != 0;
}
