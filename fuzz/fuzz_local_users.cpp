// The readers of /etc/passwd and /etc/group over any file: the users and groups given are
// those of the well-formed lines, in order, as a reference written apart from the parser
// finds them, whatever the length of the lines before them: nothing after a long line is
// lost or taken for the end.
#include "FuzzFiles.h"

#include "check/CLocalUsers.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// The lines of a file, the last one without its line end included.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines = split(text, '\n');
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// An id: decimal digits alone, below 4294967295 (the value that names no id).
bool referenceId(const std::string& text, unsigned long long& id)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (digits.size() > 10 || (digits.size() == 10 && digits > "4294967294")) return false;
    id = std::stoull(digits);
    return true;
}

bool referenceName(const std::string& name)
{
    return !name.empty() && name[0] != '+' && name[0] != '-';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/accounts";
    writeInput(path, data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);

    const CResult<std::vector<CLocalUsers::User>> readUsers = CLocalUsers::readUsers(path);
    if (!readUsers.ok()) std::abort();
    const std::vector<CLocalUsers::User>& users = readUsers.value();
    size_t at = 0;
    for (const std::string& line : linesOf(text)) {
        const std::vector<std::string> fields = split(line, ':');
        unsigned long long uid = 0;
        unsigned long long gid = 0;
        if (fields.size() != 7 || !referenceName(fields[0]) || !referenceId(fields[2], uid)
            || !referenceId(fields[3], gid)) {
            continue;
        }
        if (at >= users.size() || users[at].name != fields[0] || users[at].uid != uid || users[at].gid != gid) {
            std::abort();
        }
        ++at;
    }
    if (at != users.size()) std::abort();

    const CResult<std::vector<CLocalUsers::Group>> readGroups = CLocalUsers::readGroups(path);
    if (!readGroups.ok()) std::abort();
    const std::vector<CLocalUsers::Group>& groups = readGroups.value();
    at = 0;
    for (const std::string& line : linesOf(text)) {
        const std::vector<std::string> fields = split(line, ':');
        unsigned long long gid = 0;
        if (fields.size() != 4 || !referenceName(fields[0]) || !referenceId(fields[2], gid)) continue;
        const std::vector<std::string> members = fields[3].empty() ? std::vector<std::string>() : split(fields[3], ',');
        if (at >= groups.size() || groups[at].name != fields[0] || groups[at].gid != gid
            || groups[at].members != members) {
            std::abort();
        }
        ++at;
    }
    if (at != groups.size()) std::abort();
    return 0;
}
