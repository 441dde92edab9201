// The floor of one Sogei control: the system calls of the control's own work and of the same
// judgements and staging checks as the launcher makes, as bare calls, with nothing of the
// launcher's own code around them and no C++ streams. The input is looked at and the stale
// outputs removed; the catalogue, the Java runtime, the two JARs and their "_info" files in
// the master and the staging folder, the staging folder and the run folder are judged (each
// distinct entry's status read once, on the way from "/", its mode and owner looked at); the
// staging is checked (the staging folder listed, each staged JAR opened, both version files
// read and compared); the run folder is made and entered through descriptors; the two Java
// commands are started and waited for, the runtime's status read again at each start; their
// outputs are looked at and removed, and the run folder is removed. Linked like the host
// tree's launcher (static-pie).
//
//   quorvane_controlfloor HOST_TREE JAVA
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The entries judged so far, by path: each is read once.
std::vector<std::string> judged;

bool acceptable(const struct stat& status, bool last)
{
    if ((status.st_mode & S_IWOTH) == 0) return status.st_uid == 0 || status.st_uid == geteuid();
    return !last && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
}

// Judges every entry from "/" down to `path` (absolute, no links, no "." or ".."); false
// when one may have been written by another user.
bool judge(const std::string& path)
{
    std::vector<std::string> entries{"/"};
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end == path.size() || path[end] == '/') entries.push_back(path.substr(0, end));
    }
    for (const std::string& entry : entries) {
        bool seen = false;
        for (const std::string& done : judged) seen = seen || done == entry;
        if (seen) continue;
        struct stat status;
        if (fstatat(AT_FDCWD, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!acceptable(status, &entry == &entries.back())) return false;
        judged.push_back(entry);
    }
    return true;
}

bool readVersion(const std::string& path, char* version, size_t size, ssize_t& length)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    length = read(fd, version, size);
    close(fd);
    return length >= 0;
}

// The staging check of one current JAR: the staged copy is readable and not empty, and both
// version files say the same.
bool staged(const std::string& master, const std::string& staging, const std::string& jar)
{
    if (!judge(master + jar) || !judge(master + jar + "_info") || !judge(staging + jar)
        || !judge(staging + jar + "_info")) {
        return false;
    }
    const int fd = open((staging + jar).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    const bool used = fstat(fd, &status) == 0 && status.st_size > 0;
    close(fd);
    char installed[256];
    char copy[256];
    ssize_t installedLength = 0;
    ssize_t copyLength = 0;
    return used && readVersion(master + jar + "_info", installed, sizeof installed, installedLength)
           && readVersion(staging + jar + "_info", copy, sizeof copy, copyLength) && installedLength == copyLength
           && std::string(installed, installedLength) == std::string(copy, copyLength);
}

bool run(const std::string& java, std::vector<std::string> words)
{
    struct stat status;
    if (fstatat(AT_FDCWD, java.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !acceptable(status, true)) return false;
    words.insert(words.begin(), java);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, java.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int exit = 0;
    return waitpid(pid, &exit, 0) == pid && WIFEXITED(exit) && WEXITSTATUS(exit) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        const char usage[] = "usage: quorvane_controlfloor HOST_TREE JAVA\n";
        if (write(2, usage, sizeof usage - 1) < 0) return 2;
        return 2;
    }
    const std::string host = argv[1];
    const std::string java = argv[2];
    const std::string tel = host + "/in/a.tel";
    const std::string dgn = host + "/in/a.dgn";
    const std::string dcm = host + "/in/a.dcm";
    const std::string wri = host + "/in/a.wri";
    const std::string master = host + "/zk/2011/";
    const std::string staging = host + "/tempterm/zk/2011/";
    struct stat status;
    if (stat(tel.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 3;
    for (const std::string& stale : {dgn, dcm, wri, tel + ".log"}) {
        if (lstat(stale.c_str(), &status) == 0 && unlink(stale.c_str()) != 0) return 3;
    }
    const std::string catalogue = host + "/zk/controlli.txt";
    if (!judge(catalogue)) return 3;
    char text[65536];
    const int fd = open(catalogue.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, text, sizeof text) <= 0) return 3;
    close(fd);
    if (!judge(java)) return 3;
    const int stagingFd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (stagingFd < 0 || !judge(staging.substr(0, staging.size() - 1))) return 3;
    // The leftovers of killed runs: the staging folder listed once.
    DIR* listing = fdopendir(dup(stagingFd));
    if (listing == nullptr) return 3;
    while (readdir(listing) != nullptr) {}
    closedir(listing);
    if (!staged(master, staging, "ctrl.jar") || !staged(master, staging, "ctrllib.jar")) return 3;
    const std::string pid = std::to_string(getpid());
    if (mkdirat(stagingFd, pid.c_str(), 0700) != 0) return 3;
    const int runFolder = openat(stagingFd, pid.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (runFolder < 0 || fstat(runFolder, &status) != 0 || !acceptable(status, true) || fchdir(runFolder) != 0) {
        return 3;
    }
    const std::vector<std::string> options{"-Xms512M", "-Xmx1024M", "-Dfile.encoding=Cp1252", "-cp",
                                           "../ctrl.jar:../ctrllib.jar"};
    std::vector<std::string> dgnWords = options;
    dgnWords.insert(dgnWords.end(), {"it.sogei.test.Dgn", tel, dgn, dcm});
    std::vector<std::string> wriWords = options;
    wriWords.insert(wriWords.end(), {"it.sogei.test.Wri", dgn});
    if (!run(java, dgnWords) || stat(dgn.c_str(), &status) != 0) return 3;
    if (!run(java, wriWords) || stat(wri.c_str(), &status) != 0) return 3;
    for (const std::string& output : {dgn, dcm}) {
        if (lstat(output.c_str(), &status) == 0 && unlink(output.c_str()) != 0) return 3;
    }
    if (chdir(host.c_str()) != 0 || unlinkat(stagingFd, pid.c_str(), AT_REMOVEDIR) != 0) return 3;
    close(runFolder);
    close(stagingFd);
    return 0;
}
