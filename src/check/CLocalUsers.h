#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The local users and groups, read directly from /etc/passwd and /etc/group: the launcher
// asks no name service, linked statically it could not load one.
class CLocalUsers
{
public:
    // The name of a local user, or "".
    static std::string nameOf(uid_t uid);
    // The name of a local group, or "".
    static std::string groupNameOf(gid_t gid);
    // Makes this process the local user `name` for good: its groups, group and user. False,
    // with why in `error`, when there is no such user or the change is refused.
    static bool become(const std::string& name, std::string& error);

private:
    // The records of a colon-separated account file with at least four fields.
    static std::vector<std::vector<std::string>> records(const std::string& path);
};
