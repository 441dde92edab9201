#pragma once

#include <sys/types.h>
#include <vector>

// The user this process acts as, and the one change of it that the launcher makes.
class CProcessUser
{
public:
    // The effective user of this process.
    static uid_t effective();
    // Whether this process acts as a member of the group: its effective group or one of its
    // supplementary groups.
    static bool inGroup(gid_t gid);
    // The groups this process acts with: its effective group and its supplementary groups.
    static std::vector<gid_t> groups();
    // Makes this process the user `uid` for good: the `groups`, then the group `gid`, then
    // the user (once the user is changed, nothing else can be). 0, or the errno of the
    // change that was refused.
    static int become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);

    // The user and group ids of this process, real, effective and saved, and its
    // supplementary groups, as the system answers when asked.
    struct Ids
    {
        uid_t realUser = 0;
        uid_t effectiveUser = 0;
        uid_t savedUser = 0;
        gid_t realGroup = 0;
        gid_t effectiveGroup = 0;
        gid_t savedGroup = 0;
        std::vector<gid_t> groups;
    };
    // 0 with the ids in `ids`, or the errno of the question that failed.
    static int current(Ids& ids);
};
