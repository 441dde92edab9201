// The floor of the online update: per entry only the system calls that the exchange with
// the carrier needs, with nothing of the launcher around them. The request (the header's
// bytes, read once, and the request lines) is written to a file of its own, the local
// file's size is read before and after, the carrier is started with the request path and
// waited for, its result is read, and both files are removed.
//
//   quorvane_updatefloor CARRIER HEADER FOLDER LOCAL_FILE ENTRIES
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// As many bytes as the twelve request lines the launcher writes for an entry of the bench.
const std::string REQUEST_LINES = std::string(425, 'x') + "\n</carrier-input>\n";

std::string readAll(const char* path)
{
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s CARRIER HEADER FOLDER LOCAL_FILE ENTRIES\n", argv[0]);
        return 2;
    }
    std::string carrier = argv[1];
    const std::string request = readAll(argv[2]) + REQUEST_LINES;
    const std::string folder = argv[3];
    const char* local = argv[4];
    const int entries = std::atoi(argv[5]);
    struct stat status
    {
    };
    for (int n = 1; n <= entries; ++n) {
        const std::string requestPath = folder + "/floor" + std::to_string(n) + ".xml";
        const std::string resultPath = folder + "/floor" + std::to_string(n) + "_o.xml";
        const int fd = open(requestPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
        close(fd);
        stat(local, &status);
        char* args[] = {carrier.data(), const_cast<char*>("--waitjava"), const_cast<char*>(requestPath.c_str()),
                        nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0) return 1;
        int child = 0;
        waitpid(pid, &child, 0);
        stat(local, &status);
        if (readAll(resultPath.c_str()).empty()) return 1;
        unlink(resultPath.c_str());
        unlink(requestPath.c_str());
    }
    return 0;
}
