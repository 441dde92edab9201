#include "CLocalUsers.h"

#include "base/CDataFile.h"
#include "base/XString.h"
#include "base/sys/CProcessUser.h"

#include <cstdlib>
#include <cstring>

std::vector<std::vector<std::string>> CLocalUsers::records(const std::string& path)
{
    std::vector<std::vector<std::string>> records;
    CDataFile file;
    if (!file.Open(path)) return records;
    for (;;) {
        const std::string line = file.ReadLn();
        if (file.stream.fail()) break;
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ':') fields.emplace_back();
            else fields.back() += c;
        }
        if (fields.size() >= 4) records.push_back(std::move(fields));
    }
    file.Close();
    return records;
}

std::string CLocalUsers::nameOf(uid_t uid)
{
    for (const std::vector<std::string>& user : records("/etc/passwd")) {
        if (user[2] == std::to_string(uid)) return user[0];
    }
    return std::string();
}

std::string CLocalUsers::groupNameOf(gid_t gid)
{
    for (const std::vector<std::string>& group : records("/etc/group")) {
        if (group[2] == std::to_string(gid)) return group[0];
    }
    return std::string();
}

bool CLocalUsers::become(const std::string& name, std::string& error)
{
    const std::string shown = XString(name).printable();
    for (const std::vector<std::string>& user : records("/etc/passwd")) {
        if (user[0] != name || name.empty()) continue;
        const unsigned long uid = std::strtoul(user[2].c_str(), nullptr, 10);
        const unsigned long gid = std::strtoul(user[3].c_str(), nullptr, 10);
        std::vector<gid_t> groups{static_cast<gid_t>(gid)};
        for (const std::vector<std::string>& group : records("/etc/group")) {
            std::string members = "," + group[3] + ",";
            if (members.find("," + name + ",") != std::string::npos) {
                groups.push_back(static_cast<gid_t>(std::strtoul(group[2].c_str(), nullptr, 10)));
            }
        }
        const int refused = CProcessUser::become(static_cast<uid_t>(uid), static_cast<gid_t>(gid), groups);
        if (refused != 0) {
            error = "cannot become " + shown + " (" + std::strerror(refused) + ")";
            return false;
        }
        return true;
    }
    error = "no local user is named '" + shown + "' (in /etc/passwd)";
    return false;
}
