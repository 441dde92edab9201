/*
 * Thin calls into the system; `become` stops at the first refusal, so errno belongs to that step.
 */
#include "CProcessUser.h"

#include <cerrno>
#include <grp.h>
#include <unistd.h>

uid_t CProcessUser::effective()
{
    return ::geteuid();
}

int CProcessUser::become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return errno;
    return 0;
}
