#include "PrivateMounts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qtest {

namespace {

bool fail(std::string& why, const std::string& what)
{
    why = what + ": " + std::strerror(errno);
    return false;
}

bool makeDir(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// An overlay over `folder`, so that entries can be added or hidden in it privately. The
// file systems mounted below `folder` are kept in place.
bool overlay(const std::string& folder, const std::string& scratch, const std::string& name, std::string& why)
{
    // overlayfs wants the upper and work folders on one file system, here the scratch tmpfs.
    const std::string upper = scratch + "/" + name + "-upper";
    const std::string work = scratch + "/" + name + "-work";
    const std::string kept = scratch + "/" + name + "-kept";
    if (!makeDir(upper) || !makeDir(work) || !makeDir(kept)) return fail(why, "mkdir in " + scratch);
    // The submounts (such as /dev/pts and /dev/shm) would be hidden by the overlay.
    if (mount(folder.c_str(), kept.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fail(why, "bind " + folder);
    const std::string options = "lowerdir=" + folder + ",upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) != 0) return fail(why, "overlay on " + folder);
    for (const char* sub : {"pts", "shm", "mqueue", "hugepages"}) {
        const std::string from = kept + "/" + sub;
        const std::string to = folder + "/" + sub;
        struct stat status;
        // Only /dev gets these back; a name that is not a folder there is skipped.
        if (folder == "/dev" && stat(from.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        }
    }
    return true;
}

// `path` shows the file `source` (bind-mounted over an empty file made for it).
bool show(const std::string& source, const std::string& path, std::string& why)
{
    // On an overlay this only hides the lower file, and O_EXCL then makes sure the mount point is
    // a fresh file.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) return fail(why, "create " + path);
    close(fd);
    if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return fail(why, "bind over " + path);
    return true;
}

} // namespace

bool enterPrivateMountNamespace(std::string& why)
{
    if (unshare(CLONE_NEWNS) != 0) return fail(why, "unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
    if (errno != EINVAL) return fail(why, "make / private");
    // In a chroot, / is a folder inside some mount and cannot be made private itself.
    // Entering the namespace again puts the process at the namespace's own root, where the
    // namespace's copies of all mounts can be made private; then it goes back into the
    // chroot and to its folder.
    const int top = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int self = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    bool done = false;
    if (top < 0 || here < 0 || self < 0) fail(why, "open / . and /proc/self/ns/mnt");
    else if (setns(self, CLONE_NEWNS) != 0) fail(why, "enter its own mount namespace");
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(why, "make the namespace's / private");
    else if (fchdir(top) != 0 || chroot(".") != 0 || fchdir(here) != 0) fail(why, "go back into the chroot");
    else done = true;
    for (const int fd : {top, here, self}) {
        if (fd >= 0) close(fd);
    }
    return done;
}

bool enterPrivatePaths(const PrivatePaths& paths, std::string& why)
{
    if (!enterPrivateMountNamespace(why)) return false;
    if (mount("tmpfs", paths.scratch.c_str(), "tmpfs", 0, nullptr) != 0) return fail(why, "tmpfs on " + paths.scratch);
    if (!paths.devLog.empty()) {
        if (!overlay("/dev", paths.scratch, "dev", why) || !show(paths.devLog, "/dev/log", why)) return false;
    }
    if (!paths.opener.empty() || paths.noOpener || !paths.launcher.empty()) {
        if (!overlay("/usr/bin", paths.scratch, "bin", why)) return false;
        if (!paths.launcher.empty() && !show(paths.launcher, "/usr/bin/quorvane", why)) return false;
    }
    if (!paths.opener.empty() || paths.noOpener) {
        if (paths.noOpener) {
            if (unlink("/usr/bin/xdg-open") != 0 && errno != ENOENT) return fail(why, "hide /usr/bin/xdg-open");
        } else if (!show(paths.opener, "/usr/bin/xdg-open", why)) {
            return false;
        }
    }
    return true;
}

} // namespace qtest
