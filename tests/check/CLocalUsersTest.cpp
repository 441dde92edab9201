/*
 * Parses passwd and group lines one at a time, then whole files written to a temporary folder. A
 * single line gives an optional: a refused line has no value, and the fields are compared just for
 * accepted ones. A file gives a CResult, so a file that was read but has bad lines stays apart
 * from one that could not be read, whose failure carries an error number.
 */
#include "check/CLocalUsers.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A line of /etc/passwd names a user only when it is well-formed.
TEST(CLocalUsers, UserLines)
{
    struct Case
    {
        // The name is not a field of the case: the loop below takes it from the text before the
        // first colon.
        const char* line;
        bool user;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    // The limits are those of a 32-bit uid_t. 4294967295 is (uid_t)-1, which chown takes as "leave
    // unchanged", so 4294967294 is the largest accepted. 4294967296 cut to 32 bits and
    // 18446744073709551616 cut to 64 bits would both become 0, which is root; they must be
    // refused, not wrapped.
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
        const std::optional<CLocalUsers::User> parsed = CLocalUsers::parseUser(c.line);
        EXPECT_EQ(parsed.has_value(), c.user) << c.line;
        // A mismatch is already recorded by the line above; dereferencing an empty optional here
        // would be undefined.
        if (!c.user || !parsed) continue;
        const CLocalUsers::User& user = *parsed;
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
    // An empty member list gives no members, yet gaps in a list are kept: "ann,,bob," gives four
    // members, the second and the last of them empty.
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
        const std::optional<CLocalUsers::Group> parsed = CLocalUsers::parseGroup(c.line);
        EXPECT_EQ(parsed.has_value(), c.group) << c.line;
        if (!c.group || !parsed) continue;
        const CLocalUsers::Group& group = *parsed;
        EXPECT_EQ(group.gid, c.gid) << c.line;
        EXPECT_EQ(group.members, c.members) << c.line;
    }
}

// The files are read to their end, whatever the length of their lines; a file that cannot
// be read is no file without users.
TEST(CLocalUsers, FilesAreReadWhole)
{
    qtest::TempDir dir;
    // Of the five lines, "+::::::" and the one with no uid are skipped without ending the read.
    // The 70000 characters outgrow a fixed line buffer of common size, and the last line has no
    // line end but still counts.
    qtest::writeFile(dir / "passwd", "root:x:0:0:root:/root:/bin/sh\n+::::::\nlong:x:1:1:" + std::string(70000, 'g')
                                         + ":/home:/bin/sh\nbroken:x:::::\nlast:x:2:3::/:/bin/sh");
    const CResult<std::vector<CLocalUsers::User>> read = CLocalUsers::readUsers(dir / "passwd");
    ASSERT_TRUE(read.ok());
    const std::vector<CLocalUsers::User>& users = read.value();
    // Fatal, because the indexing below needs three elements.
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].name, "root");
    EXPECT_EQ(users[1].name, "long");
    EXPECT_EQ(users[2].name, "last");
    EXPECT_EQ(users[2].gid, 3u);

    // The line of 5000 colons is malformed and must cost neither of its neighbours.
    qtest::writeFile(dir / "group", "root:x:0:\n" + std::string(5000, ':') + "\nstaff:x:50:ann,last\n");
    const CResult<std::vector<CLocalUsers::Group>> groups = CLocalUsers::readGroups(dir / "group");
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups.value().size(), 2u);
    EXPECT_EQ(groups.value()[1].members, (std::vector<std::string>{"ann", "last"}));

    const CResult<std::vector<CLocalUsers::User>> missing = CLocalUsers::readUsers(dir / "missing");
    ASSERT_FALSE(missing.ok()) << "no file is no file without users";
    EXPECT_EQ(missing.failure().error, ENOENT);
    // On Linux a folder can be opened for reading and fails at the first read, so an error after a
    // successful open has to be reported too.
    const CResult<std::vector<CLocalUsers::Group>> folder = CLocalUsers::readGroups(dir.path());
    ASSERT_FALSE(folder.ok()) << "a folder is no file";
    EXPECT_NE(folder.failure().error, 0);
}

} // namespace
