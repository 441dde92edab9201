#include "CLocalUsers.h"

#include "base/CDataFile.h"
#include "base/XString.h"
#include "base/sys/CProcessUser.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

namespace {

// The fields of a line between its colons.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t colon = line.find(':', start);
        fields.push_back(line.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) return fields;
        start = colon + 1;
    }
}

// A name that a line can give: not empty, and no compatibility entry of the name services.
bool isName(std::string_view name)
{
    return !name.empty() && name[0] != '+' && name[0] != '-';
}

// An id of decimal digits alone, at most `largest`: no sign, no blank, no wrap-round.
template <typename Id> bool parseId(std::string_view text, Id& id)
{
    // (Id) -1 is no id: the system takes it for "unchanged".
    const auto largest = static_cast<unsigned long long>(std::numeric_limits<Id>::max()) - 1;
    if (text.empty()) return false;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
        if (value > largest) return false;
    }
    id = static_cast<Id>(value);
    return true;
}

// Gives every line of the file to `take`, whatever its length; fails with the errno when the
// file cannot be opened or read to its end.
CResult<void> readLines(const std::string& path, const std::function<void(std::string_view)>& take)
{
    CDataFile file;
    CResult<void> opened = file.Open(path);
    if (!opened.ok()) return opened;
    for (;;) {
        const CLineRead read = file.ReadLn(CDataFile::NO_LIMIT);
        if (read.isEnd()) break;
        if (read.isStop()) return CResultFailure{read.error(), ""};
        take(read.text());
    }
    file.Close();
    return {};
}

std::string listed(std::vector<gid_t> groups)
{
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::string text;
    for (const gid_t group : groups) text += (text.empty() ? "" : ", ") + std::to_string(group);
    return text.empty() ? "none" : text;
}

// What of the process's ids differs from the user's, or "".
std::string differences(const CProcessUser::Ids& ids, uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    std::vector<std::string> found;
    if (ids.realUser != uid || ids.effectiveUser != uid || ids.savedUser != uid) {
        found.push_back("its user ids are real " + std::to_string(ids.realUser) + ", effective "
                        + std::to_string(ids.effectiveUser) + ", saved " + std::to_string(ids.savedUser)
                        + " after the change, not " + std::to_string(uid));
    }
    if (ids.realGroup != gid || ids.effectiveGroup != gid || ids.savedGroup != gid) {
        found.push_back("its group ids are real " + std::to_string(ids.realGroup) + ", effective "
                        + std::to_string(ids.effectiveGroup) + ", saved " + std::to_string(ids.savedGroup)
                        + " after the change, not " + std::to_string(gid));
    }
    if (listed(ids.groups) != listed(groups)) {
        found.push_back("its groups are " + listed(ids.groups) + " after the change, not " + listed(groups));
    }
    std::string text;
    for (const std::string& difference : found) text += (text.empty() ? "" : "; ") + difference;
    return text;
}

} // namespace

std::optional<CLocalUsers::User> CLocalUsers::parseUser(std::string_view line)
{
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() != 7 || !isName(fields[0])) return std::nullopt;
    User parsed;
    if (!parseId(fields[2], parsed.uid) || !parseId(fields[3], parsed.gid)) return std::nullopt;
    parsed.name = fields[0];
    return parsed;
}

std::optional<CLocalUsers::Group> CLocalUsers::parseGroup(std::string_view line)
{
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() != 4 || !isName(fields[0])) return std::nullopt;
    Group parsed;
    if (!parseId(fields[2], parsed.gid)) return std::nullopt;
    parsed.name = fields[0];
    for (size_t start = 0; !fields[3].empty();) {
        const size_t comma = fields[3].find(',', start);
        parsed.members.emplace_back(fields[3].substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parsed;
}

CResult<std::vector<CLocalUsers::User>> CLocalUsers::readUsers(const std::string& path)
{
    std::vector<User> users;
    const CResult<void> read = readLines(path, [&](std::string_view line) {
        if (std::optional<User> user = parseUser(line)) users.push_back(std::move(*user));
    });
    if (!read.ok()) return read.failure();
    return users;
}

CResult<std::vector<CLocalUsers::Group>> CLocalUsers::readGroups(const std::string& path)
{
    std::vector<Group> groups;
    const CResult<void> read = readLines(path, [&](std::string_view line) {
        if (std::optional<Group> group = parseGroup(line)) groups.push_back(std::move(*group));
    });
    if (!read.ok()) return read.failure();
    return groups;
}

std::string CLocalUsers::nameOf(uid_t uid)
{
    // A name read only in part could be the wrong one's.
    const CResult<std::vector<User>> users = readUsers(PASSWD);
    if (!users.ok()) return std::string();
    for (const User& user : users.value()) {
        if (user.uid == uid) return user.name;
    }
    return std::string();
}

std::string CLocalUsers::groupNameOf(gid_t gid)
{
    const CResult<std::vector<Group>> groups = readGroups(GROUP);
    if (!groups.ok()) return std::string();
    for (const Group& group : groups.value()) {
        if (group.gid == gid) return group.name;
    }
    return std::string();
}

CResult<void> CLocalUsers::become(const std::string& name)
{
    const std::string shown = XString(name).printable();
    const CResult<std::vector<User>> users = readUsers(PASSWD);
    if (!users.ok()) {
        const int error = users.failure().error;
        return CResultFailure{error, std::string("cannot read ") + PASSWD + " (" + std::strerror(error) + ")"};
    }
    const auto user =
        std::find_if(users.value().begin(), users.value().end(), [&](const User& u) { return u.name == name; });
    if (user == users.value().end())
        return CResultFailure{0, "no local user is named '" + shown + "' (in " + PASSWD + ")"};
    const CResult<std::vector<Group>> groups = readGroups(GROUP);
    if (!groups.ok()) {
        const int error = groups.failure().error;
        return CResultFailure{error, std::string("cannot read ") + GROUP + " (" + std::strerror(error) + ")"};
    }
    std::vector<gid_t> memberOf{user->gid};
    for (const Group& group : groups.value()) {
        if (std::find(group.members.begin(), group.members.end(), name) != group.members.end()) {
            memberOf.push_back(group.gid);
        }
    }
    const int refused = CProcessUser::become(user->uid, user->gid, memberOf);
    if (refused != 0) return CResultFailure{refused, "cannot become " + shown + " (" + std::strerror(refused) + ")"};
    CProcessUser::Ids ids;
    const int unanswered = CProcessUser::current(ids);
    if (unanswered != 0) {
        return CResultFailure{unanswered, "cannot become " + shown + ": its ids cannot be read after the change ("
                                              + std::strerror(unanswered) + ")"};
    }
    const std::string differs = differences(ids, user->uid, user->gid, memberOf);
    if (!differs.empty()) return CResultFailure{0, "cannot become " + shown + ": " + differs};
    return {};
}
