#include "check/CLocalUsers.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A line of /etc/passwd names a user only when it is well-formed.
TEST(CLocalUsers, UserLines)
{
    struct Case
    {
        const char* line;
        bool user;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    const Case cases[] = {
        {"nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin", true, 65534, 65534},
        {"root::0:0:::", true, 0, 0},
        {"zeros:x:0007:00::/:/bin/sh", true, 7, 0},
        {"largest:x:4294967294:4294967294::/:/bin/sh", true, 4294967294u, 4294967294u},
        {"none:x:4294967295:0::/:/bin/sh", false},
        {"wraps:x:4294967296:0::/:/bin/sh", false},
        {"wraps:x:0:4294967296::/:/bin/sh", false},
        {"wraps:x:18446744073709551616:0::/:/bin/sh", false},
        {"wraps:x:99999999999999999999999:0::/:/bin/sh", false},
        {"negative:x:-1:0::/:/bin/sh", false},
        {"signed:x:+1:0::/:/bin/sh", false},
        {"blank:x: 1:0::/:/bin/sh", false},
        {"blank:x:1 :0::/:/bin/sh", false},
        {"hex:x:0x10:0::/:/bin/sh", false},
        {"hollow:x:::::", false},
        {"nouid:x::1::/:/bin/sh", false},
        {"nogid:x:1:::/:/bin/sh", false},
        {":x:1:1::/:/bin/sh", false},
        {"+::::::", false},
        {"+nobody::::::", false},
        {"-nobody::::::", false},
        {"+@netgroup::::::", false},
        {"few:x:1:1", false},
        {"many:x:1:1::/:/bin/sh:more", false},
        {"", false},
    };
    for (const Case& c : cases) {
        CLocalUsers::User user;
        user.name = "untouched";
        EXPECT_EQ(CLocalUsers::parseUser(c.line, user), c.user) << c.line;
        if (!c.user) {
            EXPECT_EQ(user.name, "untouched") << "a refused line changes nothing: " << c.line;
            continue;
        }
        EXPECT_EQ(user.name, std::string(c.line).substr(0, std::string(c.line).find(':'))) << c.line;
        EXPECT_EQ(user.uid, c.uid) << c.line;
        EXPECT_EQ(user.gid, c.gid) << c.line;
    }
}

TEST(CLocalUsers, GroupLines)
{
    struct Case
    {
        const char* line;
        bool group;
        gid_t gid = 0;
        std::vector<std::string> members = {};
    };
    const Case cases[] = {
        {"staff:x:50:ann,bob", true, 50, {"ann", "bob"}},
        {"empty:x:51:", true, 51, {}},
        {"one::52:ann", true, 52, {"ann"}},
        {"gaps:x:53:ann,,bob,", true, 53, {"ann", "", "bob", ""}},
        {"none:x:4294967295:ann", false},
        {"wraps:x:4294967296:ann", false},
        {"hollow:x::ann", false},
        {":x:54:ann", false},
        {"+:::", false},
        {"+staff:::ann", false},
        {"-staff:::", false},
        {"few:x:55", false},
        {"many:x:56:ann:more", false},
    };
    for (const Case& c : cases) {
        CLocalUsers::Group group;
        EXPECT_EQ(CLocalUsers::parseGroup(c.line, group), c.group) << c.line;
        if (!c.group) continue;
        EXPECT_EQ(group.gid, c.gid) << c.line;
        EXPECT_EQ(group.members, c.members) << c.line;
    }
}

// The files are read to their end, whatever the length of their lines; a file that cannot
// be read is no file without users.
TEST(CLocalUsers, FilesAreReadWhole)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "passwd", "root:x:0:0:root:/root:/bin/sh\n+::::::\nlong:x:1:1:" + std::string(70000, 'g')
                                         + ":/home:/bin/sh\nbroken:x:::::\nlast:x:2:3::/:/bin/sh");
    std::vector<CLocalUsers::User> users;
    int error = -1;
    ASSERT_TRUE(CLocalUsers::readUsers(dir / "passwd", users, error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].name, "root");
    EXPECT_EQ(users[1].name, "long");
    EXPECT_EQ(users[2].name, "last");
    EXPECT_EQ(users[2].gid, 3u);

    qtest::writeFile(dir / "group", "root:x:0:\n" + std::string(5000, ':') + "\nstaff:x:50:ann,last\n");
    std::vector<CLocalUsers::Group> groups;
    ASSERT_TRUE(CLocalUsers::readGroups(dir / "group", groups, error));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].members, (std::vector<std::string>{"ann", "last"}));

    EXPECT_FALSE(CLocalUsers::readUsers(dir / "missing", users, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(users.empty());
    EXPECT_FALSE(CLocalUsers::readGroups(dir.path(), groups, error)) << "a folder is no file";
    EXPECT_NE(error, 0);
}

} // namespace
