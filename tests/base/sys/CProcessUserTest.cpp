#include "base/sys/CProcessUser.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What a child that tried the change says: 0 when everything held, else the step that did
// not; -1 when it did not end by itself.
int inChild(int (*step)())
{
    const pid_t child = fork();
    if (child == 0) {
        // A child that hangs ends by the alarm: the wait below has a deadline.
        alarm(10);
        _exit(step());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(CProcessUser, TheEffectiveUserIsThisProcesss)
{
    EXPECT_EQ(CProcessUser::effective(), geteuid());
}

// Root becomes the user for good, with exactly the groups given; nobody else may change
// user, and the refusal says why. Run in a child: the change cannot be undone.
TEST(CProcessUser, BecomingAUserIsForGood)
{
    const int outcome = inChild([] {
        const uid_t nobody = 65534;
        if (geteuid() != 0) return CProcessUser::become(nobody, nobody, {nobody}) == EPERM ? 0 : 1;
        if (CProcessUser::become(nobody, nobody, {nobody, 4242}) != 0) return 2;
        if (getuid() != nobody || geteuid() != nobody || getgid() != nobody || getegid() != nobody) return 3;
        std::vector<gid_t> groups(8);
        const int count = getgroups(static_cast<int>(groups.size()), groups.data());
        // The kernel keeps them sorted.
        if (count != 2 || groups[0] != 4242 || groups[1] != nobody) return 4;
        // Back to root is refused: the change was for good.
        if (CProcessUser::become(0, 0, {0}) != EPERM) return 5;
        return getuid() == nobody ? 0 : 6;
    });
    EXPECT_EQ(outcome, 0);
}

} // namespace
