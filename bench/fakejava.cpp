// A stand-in for java that does nothing but leave the outputs a control expects, so
// that the launcher's own cost can be measured without a JVM: it creates every
// missing argument ending in ".dgn" or ".dcm", the ".wri" beside an existing ".dgn",
// and the Gerico outcome "esito.txt" beside the file after "-elabora", each with one line
// (the launcher takes an empty output for a step the disk cut short).
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void touch(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return;
    const char line[] = "ok\n";
    if (write(fd, line, sizeof line - 1) < 0) {
        // The launcher finds the output empty and says so.
    }
    close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (endsWith(arg, ".dgn") || endsWith(arg, ".dcm")) {
            if (access(arg.c_str(), F_OK) == 0 && endsWith(arg, ".dgn")) touch(arg.substr(0, arg.size() - 4) + ".wri");
            else touch(arg);
        }
        if (arg == "-elabora" && i + 1 < argc) {
            const std::string source = argv[i + 1];
            touch(source.substr(0, source.rfind('/') + 1) + "esito.txt");
        }
    }
    return 0;
}
