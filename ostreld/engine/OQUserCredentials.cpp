/*
 * Builds user credentials, either from the process or from the account database. It answers read
 * and search questions with the owner, group and other rule of Unix modes, and the superuser is
 * always allowed. An OQThreadIdentity constructor, when a superuser process acts for another user,
 * replaces the calling thread's groups and file system ids through raw system calls. Its restore
 * puts back ids 0 and the saved groups.
 */
#include "ostreld/engine/OQUserCredentials.h"

#include "platform/OQException.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

OQUserCredentials OQUserCredentials::ofProcess()
{
    std::vector<gid_t> groups;
    // A count of 0 only asks for the number. The second call may return fewer entries, and -1
    // leaves none.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        groups.resize(std::size_t(count));
        groups.resize(std::size_t(std::max(getgroups(count, groups.data()), 0)));
    }
    return OQUserCredentials(getuid(), getgid(), std::move(groups));
}

OQUserCredentials OQUserCredentials::ofUser(uid_t uid)
{
    // getpwuid_r copies the entry's strings into this buffer.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return OQUserCredentials(uid, gid_t(-1));
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When 64 entries are too few, getgrouplist returns -1 and sets count to the number needed, so
    // one retry suffices. A second failure leaves no groups at all.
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
    // The primary gid counts as membership as well.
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

bool OQUserCredentials::hasPermission(mode_t mode, uid_t ownerUid, gid_t ownerGid, mode_t ownerBit) const
{
    // Only the first matching class decides: an owner whose owner bit is clear is refused even if
    // the group or other bits allow.
    if (_uid == ownerUid)
        return (mode & ownerBit) != 0;
    if (isMemberOf(ownerGid))
        return (mode & (ownerBit >> 3)) != 0;
    return (mode & (ownerBit >> 6)) != 0;
}

// The raw system calls: the C library's setgroups changes every thread of the process, the kernel's
// only the calling one, which is what a thread working for one user needs.
OQThreadIdentity::OQThreadIdentity(const OQUserCredentials& credentials)
{
    // Nothing changes unless the process is root and the target is not.
    if (geteuid() != 0 || credentials.uid() == 0)
        return;
    const int count = getgroups(0, nullptr);
    _savedGroups.resize(std::size_t(std::max(count, 0)));
    // The thread's current groups are kept so that restore can put them back.
    if (count > 0)
        _savedGroups.resize(std::size_t(std::max(getgroups(count, _savedGroups.data()), 0)));
    std::vector<gid_t> groups = credentials.groups();
    if (syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
        throw OQException(QStringLiteral("OQIdentityException"),
            QStringLiteral("Cannot take the groups of user %1").arg(credentials.uid()));
    syscall(SYS_setfsgid, credentials.gid());
    syscall(SYS_setfsuid, credentials.uid());
    // Set before the check, so that restore undoes a partial switch.
    _switched = true;
    // setfsuid answers the previous id whatever happens; asking again tells whether it took.
    if (int(syscall(SYS_setfsuid, -1)) != int(credentials.uid())) {
        restore();
        throw OQException(
            QStringLiteral("OQIdentityException"), QStringLiteral("Cannot act as user %1").arg(credentials.uid()));
    }
}

OQThreadIdentity::~OQThreadIdentity()
{
    restore();
}

void OQThreadIdentity::restore()
{
    if (!_switched)
        return;
    _switched = false;
    // Ids go back to 0, which the constructor required of the euid, and then the saved groups come
    // back.
    syscall(SYS_setfsuid, 0);
    syscall(SYS_setfsgid, 0);
    syscall(SYS_setgroups, _savedGroups.size(), _savedGroups.data());
}
