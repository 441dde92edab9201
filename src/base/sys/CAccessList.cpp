#include "CAccessList.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {

const char* const ATTRIBUTE = "system.posix_acl_access";
const std::uint32_t VERSION = 2;
const size_t HEADER_SIZE = 4;
const size_t ENTRY_SIZE = 8;

std::uint32_t littleEndian(const std::string& bytes, size_t at, size_t size)
{
    std::uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

bool CAccessList::extended() const
{
    return permission(MASK) >= 0;
}

int CAccessList::permission(std::uint16_t tag) const
{
    for (const Entry& entry : entries) {
        if (entry.tag == tag) return entry.perm;
    }
    return -1;
}

bool CAccessList::parse(const std::string& value, CAccessList& list)
{
    list.entries.clear();
    if (value.size() < HEADER_SIZE || (value.size() - HEADER_SIZE) % ENTRY_SIZE != 0) return false;
    if (littleEndian(value, 0, 4) != VERSION) return false;
    for (size_t at = HEADER_SIZE; at < value.size(); at += ENTRY_SIZE) {
        Entry entry;
        entry.tag = static_cast<std::uint16_t>(littleEndian(value, at, 2));
        entry.perm = static_cast<std::uint16_t>(littleEndian(value, at + 2, 2));
        entry.id = littleEndian(value, at + 4, 4);
        list.entries.push_back(entry);
    }
    return true;
}

bool CAccessList::read(const std::string& path, CAccessList& list, int& error)
{
    list.entries.clear();
    error = 0;
    // A list of a few entries fits; a longer one is asked for its size first.
    std::string value(256, '\0');
    for (;;) {
        const ssize_t got = ::lgetxattr(path.c_str(), ATTRIBUTE, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            break;
        }
        if (errno == ENODATA || errno == ENOTSUP) return true;
        if (errno != ERANGE) {
            error = errno;
            return false;
        }
        const ssize_t size = ::lgetxattr(path.c_str(), ATTRIBUTE, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) return true;
            error = errno;
            return false;
        }
        value.assign(static_cast<size_t>(size) + 64, '\0');
    }
    if (!parse(value, list)) {
        error = EINVAL;
        return false;
    }
    return true;
}
