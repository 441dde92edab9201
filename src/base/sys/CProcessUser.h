#pragma once

#include <sys/types.h>
#include <vector>

// The user this process acts as, and the one change of it that the launcher makes.
class CProcessUser
{
public:
    // The effective user of this process.
    static uid_t effective();
    // The groups this process acts with: its effective group and its supplementary groups.
    static std::vector<gid_t> groups();
    // Makes this process the user `uid` for good: the `groups`, then the group `gid`, then
    // the user (once the user is changed, nothing else can be). 0, or the errno of the
    // change that was refused.
    static int become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
};
