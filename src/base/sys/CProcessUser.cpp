/*
 * Asks the system for the user and group ids of this process, and changes them. No answer is kept
 * between calls, so each one tells the ids as they are at that moment.
 */
#include "CProcessUser.h"

#include <cerrno>
#include <grp.h>
#include <unistd.h>

uid_t CProcessUser::effective()
{
    return ::geteuid();
}

bool CProcessUser::inGroup(gid_t gid)
{
    for (const gid_t group : groups()) {
        if (group == gid) return true;
    }
    return false;
}

std::vector<gid_t> CProcessUser::groups()
{
    // Where the system gives no supplementary groups, the effective group stands alone. It may
    // also stand twice, since the system's list can hold it too.
    std::vector<gid_t> groups{::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return groups;
    std::vector<gid_t> supplementary(static_cast<size_t>(count));
    const int got = ::getgroups(count, supplementary.data());
    if (got > 0) groups.insert(groups.end(), supplementary.begin(), supplementary.begin() + got);
    return groups;
}

int CProcessUser::become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    // The first change refused ends the chain, and the changes made before it stay.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return errno;
    return 0;
}

int CProcessUser::current(Ids& ids)
{
    if (::getresuid(&ids.realUser, &ids.effectiveUser, &ids.savedUser) != 0) return errno;
    if (::getresgid(&ids.realGroup, &ids.effectiveGroup, &ids.savedGroup) != 0) return errno;
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return errno;
    ids.groups.resize(static_cast<size_t>(count));
    const int got = ::getgroups(count, ids.groups.data());
    if (got < 0) return errno;
    ids.groups.resize(static_cast<size_t>(got));
    return 0;
}
