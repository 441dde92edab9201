// The floor of one Sogei control: only the system calls that a control cannot do without,
// with the C++ runtime linked in as the launcher has it and nothing of the launcher's checks
// around them. The stale WRI file is removed, the catalogue read, the run folder made and
// entered, the two Java commands started and waited for, their outputs looked at and
// removed, and the run folder removed. Linked like the host tree's launcher (static-pie).
//
//   quorvane_controlfloor HOST_TREE JAVA
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool run(const std::string& java, std::vector<std::string> words)
{
    words.insert(words.begin(), java);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, java.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: quorvane_controlfloor HOST_TREE JAVA\n";
        return 2;
    }
    const std::string host = argv[1];
    const std::string java = argv[2];
    const std::string tel = host + "/in/a.tel";
    const std::string dgn = host + "/in/a.dgn";
    const std::string dcm = host + "/in/a.dcm";
    const std::string wri = host + "/in/a.wri";
    unlink(wri.c_str());
    char catalogue[65536];
    const int fd = open((host + "/zk/controlli.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, catalogue, sizeof catalogue) <= 0) return 3;
    close(fd);
    const std::string runFolder = host + "/tempterm/zk/2011/" + std::to_string(getpid());
    if (mkdir(runFolder.c_str(), 0700) != 0 || chdir(runFolder.c_str()) != 0) return 3;
    const std::vector<std::string> options{"-Xms512M", "-Xmx1024M", "-Dfile.encoding=Cp1252", "-cp",
                                           "../ctrl.jar:../ctrllib.jar"};
    std::vector<std::string> dgnWords = options;
    dgnWords.insert(dgnWords.end(), {"it.sogei.test.Dgn", tel, dgn, dcm});
    std::vector<std::string> wriWords = options;
    wriWords.insert(wriWords.end(), {"it.sogei.test.Wri", dgn});
    struct stat status;
    if (!run(java, dgnWords) || stat(dgn.c_str(), &status) != 0) return 3;
    if (!run(java, wriWords) || stat(wri.c_str(), &status) != 0) return 3;
    unlink(dgn.c_str());
    unlink(dcm.c_str());
    if (chdir(host.c_str()) != 0 || rmdir(runFolder.c_str()) != 0) return 3;
    return 0;
}
