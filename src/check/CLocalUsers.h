#pragma once

#include "base/CResult.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The local users and groups, read directly from /etc/passwd and /etc/group: the launcher
// asks no name service, linked statically it could not load one. Only well-formed lines
// count: a name that is no compatibility entry of the name services ("+", "+name", "-name",
// "+@netgroup"), and numeric ids that fit their types; every other line names nobody.
class CLocalUsers
{
public:
    // A user of a line "name:password:uid:gid:gecos:home:shell".
    struct User
    {
        std::string name;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    // A group of a line "name:password:gid:member,member".
    struct Group
    {
        std::string name;
        gid_t gid = 0;
        std::vector<std::string> members;
    };

    static constexpr const char* PASSWD = "/etc/passwd";
    static constexpr const char* GROUP = "/etc/group";

    // The user of one line, or none when the line is not well-formed: seven fields, a name,
    // and a uid and a gid of decimal digits alone that fit uid_t and gid_t (the value of
    // (uid_t) -1, which names no user, refused).
    static std::optional<User> parseUser(std::string_view line);
    // The group of one line, or none when it is not well-formed: four fields, a name, and a
    // gid as for a user. An empty member list has no members.
    static std::optional<Group> parseGroup(std::string_view line);
    // The users or the groups of the well-formed lines of a file (PASSWD, GROUP), in their
    // order, lines of any length; fails with the errno when the file cannot be opened or read
    // to its end.
    static CResult<std::vector<User>> readUsers(const std::string& path);
    static CResult<std::vector<Group>> readGroups(const std::string& path);

    // The name of a local user, or "".
    static std::string nameOf(uid_t uid);
    // The name of a local group, or "".
    static std::string groupNameOf(gid_t gid);
    // Makes this process the local user `name` for good: its groups, group and user, then
    // asks the system whether it is that user with those groups. Fails, with why as its text,
    // when there is no such user, the change is refused or it did not take.
    static CResult<void> become(const std::string& name);
};
