/*
 * Feeds hand-built attribute bytes to the parser and checks the decoded entries, then reads the
 * list of real files. The byte tests need no file system support, while the last part of the
 * reading test runs only where setfacl is installed.
 */
#include "base/sys/CAccessList.h"

#include "TestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

// Builds one entry of eight bytes, lowest byte first: two of tag, two of permission, four of id.
// Id 64103 is 0xFA67 and becomes 67 FA 00 00.
std::string entry(std::uint16_t tag, std::uint16_t perm, std::uint32_t id)
{
    std::string bytes;
    for (const unsigned value : {tag & 0xFFu, unsigned{tag} >> 8u, perm & 0xFFu, unsigned{perm} >> 8u})
        bytes += static_cast<char>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((id >> shift) & 0xFF);
    return bytes;
}

// The length is given because a string made from the literal alone would end at the first zero
// byte and hold one byte instead of four.
const std::string VERSION2("\x02\0\0\0", 4);

// The value of the attribute as the kernel gives it: a version, then entries of a tag, a
// permission and an id, little-endian; anything else is no list.
TEST(CAccessList, TheValueOfTheAttribute)
{
    const std::uint32_t none = 0xFFFFFFFF;
    CAccessList list;
    ASSERT_TRUE(CAccessList::parse(VERSION2 + entry(CAccessList::USER_OBJ, 7, none) + entry(CAccessList::USER, 6, 64103)
                                       + entry(CAccessList::GROUP_OBJ, 5, none) + entry(CAccessList::GROUP, 2, 70000)
                                       + entry(CAccessList::MASK, 7, none) + entry(CAccessList::OTHER, 5, none),
                                   list));
    ASSERT_EQ(list.entries.size(), 6u);
    EXPECT_EQ(list.entries[1].tag, CAccessList::USER);
    EXPECT_EQ(list.entries[1].perm, 6);
    EXPECT_EQ(list.entries[1].id, 64103u);
    EXPECT_EQ(list.entries[3].id, 70000u);
    EXPECT_TRUE(list.extended());
    EXPECT_EQ(list.permission(CAccessList::MASK), 7);
    EXPECT_EQ(list.permission(CAccessList::OTHER), 5);

    // The same list is parsed into again: a mask of -1 now shows that the earlier entries were
    // replaced, not added to.
    ASSERT_TRUE(CAccessList::parse(VERSION2 + entry(CAccessList::USER_OBJ, 7, none), list));
    EXPECT_FALSE(list.extended());
    EXPECT_EQ(list.permission(CAccessList::MASK), -1);

    // In turn: no bytes, a version cut to three bytes, another version number before a whole
    // entry, and an entry one byte short (4 + 7 = 11 bytes).
    for (const std::string& broken : {std::string(), std::string("\x02\0\0", 3),
                                      std::string("\x01\0\0\0", 4) + entry(CAccessList::USER_OBJ, 7, none),
                                      VERSION2 + entry(CAccessList::USER_OBJ, 7, none).substr(0, 7)}) {
        EXPECT_FALSE(CAccessList::parse(broken, list)) << broken.size() << " bytes";
    }
}

// An entry without an ACL has an empty list; a missing one says why.
TEST(CAccessList, ReadFromAnEntry)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "plain", "x\n");
    CAccessList list;
    // Starts at a value that is not success, so the 0 below must have been set by the call.
    int error = -1;
    EXPECT_TRUE(CAccessList::read(dir / "plain", list, error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_FALSE(CAccessList::read(dir / "none", list, error));
    EXPECT_EQ(error, ENOENT);
    if (qtest::exists("/usr/bin/setfacl")) {
        qtest::RunOptions options;
        options.cwd = dir.path();
        // The user is given by number, so no account of that id is needed; "plain" is found
        // through the working directory set above.
        ASSERT_EQ(qtest::runProcess({"/usr/bin/setfacl", "-m", "u:64103:rwx", "plain"}, options).exitCode, 0);
        ASSERT_TRUE(CAccessList::read(dir / "plain", list, error));
        EXPECT_TRUE(list.extended());
        bool named = false;
        for (const CAccessList::Entry& e : list.entries) named = named || (e.tag == CAccessList::USER && e.id == 64103);
        EXPECT_TRUE(named);
    }
}

} // namespace
