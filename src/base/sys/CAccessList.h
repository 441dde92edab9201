#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The access ACL of an entry (the extended attribute "system.posix_acl_access"), read and
// parsed by the launcher itself: no library beyond the C one is needed. An entry without one
// has only its mode, which the list then leaves to its caller.
class CAccessList
{
public:
    enum Tag : std::uint16_t {
        USER_OBJ = 0x01,
        USER = 0x02,
        GROUP_OBJ = 0x04,
        GROUP = 0x08,
        MASK = 0x10,
        OTHER = 0x20,
    };
    static constexpr std::uint16_t WRITE = 02;

    struct Entry
    {
        std::uint16_t tag = 0;
        std::uint16_t perm = 0;
        std::uint32_t id = 0; // the user or group of a USER or GROUP entry
    };
    std::vector<Entry> entries;

    // Whether the list names users or groups besides the owner, the group and the others: only
    // such a list has a mask, and only then do the mode's group bits show the mask.
    bool extended() const;
    // The permission of the first entry with `tag`, or -1 without one.
    int permission(std::uint16_t tag) const;

    // Reads the access ACL of the entry itself (a link is not followed). True with an empty
    // list when it has none (or its file system keeps none); false with the errno of the read
    // that failed in `error`, or EINVAL for a value that is no ACL.
    static bool read(const std::string& path, CAccessList& list, int& error);
    // Parses the value of the attribute as the kernel gives it (version 2, little-endian).
    static bool parse(const std::string& value, CAccessList& list);
};
