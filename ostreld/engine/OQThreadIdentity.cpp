#include "ostreld/engine/OQThreadIdentity.h"

#include "platform/OQException.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local OQUserCredentials actingFor(0, 0);

} // namespace

// The raw system calls: the C library's setgroups changes every thread of the process, the kernel's
// only the calling one, which is what a thread working for one user needs.
OQThreadIdentity::OQThreadIdentity(const OQUserCredentials& credentials)
{
    if (geteuid() != 0 || credentials.uid() == 0)
        return;
    // Without its account there is no group to take: the thread would keep the superuser's.
    if (!credentials.isResolved())
        throw OQException(
            QStringLiteral("OQIdentityException"), QStringLiteral("User %1 has no account").arg(credentials.uid()));
    const int count = getgroups(0, nullptr);
    _savedGroups.resize(std::size_t(std::max(count, 0)));
    if (count > 0)
        _savedGroups.resize(std::size_t(std::max(getgroups(count, _savedGroups.data()), 0)));
    std::vector<gid_t> groups = credentials.groups();
    if (syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
        throw OQException(QStringLiteral("OQIdentityException"),
            QStringLiteral("Cannot take the groups of user %1").arg(credentials.uid()));
    syscall(SYS_setfsgid, credentials.gid());
    syscall(SYS_setfsuid, credentials.uid());
    _switched = true;
    _previous = actingFor;
    actingFor = credentials;
    // Each switch answers the previous id whatever happens; asking again tells whether it took.
    if (int(syscall(SYS_setfsgid, -1)) != int(credentials.gid())
        || int(syscall(SYS_setfsuid, -1)) != int(credentials.uid())) {
        restore();
        throw OQException(
            QStringLiteral("OQIdentityException"), QStringLiteral("Cannot act as user %1").arg(credentials.uid()));
    }
}

OQUserCredentials OQThreadIdentity::current()
{
    return actingFor;
}

bool OQThreadIdentity::actsAsSuperuser()
{
    return geteuid() == 0 && int(syscall(SYS_setfsuid, -1)) == 0;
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
    actingFor = _previous;
    syscall(SYS_setfsuid, 0);
    syscall(SYS_setfsgid, 0);
    syscall(SYS_setgroups, _savedGroups.size(), _savedGroups.data());
}
