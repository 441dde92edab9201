// Java's output into the debug log (CJava::copyIntoLog): for any bytes, the log holds what
// a plain line-by-line copy through the standard stream's getline gives: the banners,
// every line indented by two blanks, and nothing after a line too long to be read.
#include "FuzzFiles.h"

#include "base/CEventLog.h"
#include "base/sys/Fd.h"
#include "java/CJava.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>

namespace {

const char* const START_BANNER = "****************** Inizio Output JAVA Sogei ********************\n";
const char* const END_BANNER = "******************* Fine Output JAVA Sogei *********************\n";

std::string expectedLog(const std::string& path)
{
    std::string log = std::string(START_BANNER) + "\n\n";
    std::ifstream in(path, std::ios_base::binary);
    char line[4096];
    while (!in.eof() && !in.fail()) {
        in.getline(line, sizeof line);
        log += "  ";
        if (!in.fail()) {
            // gcount counts the line end too, when there was one.
            const size_t length = static_cast<size_t>(in.gcount()) - (in.eof() ? 0 : 1);
            log.append(line, length);
        }
        log += '\n';
    }
    return log + "\n\n" + END_BANNER;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios_base::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string output = fuzzFolder() + "/java-output.txt";
    const std::string logName = fuzzFolder().substr(std::string("/tmp/").size()) + "/java.log";
    writeInput(output, data, size);
    fileLog.EnableOutput();
    fileLog.DisableTimeRef();
    fileLog.EnablepFileLog(logName);
    if (!fileLog.fileLogActive) std::abort();
    CJava::copyIntoLog(Fd(open(output.c_str(), O_RDONLY | O_CLOEXEC)), EFile(output));
    fileLog.EnableConsole();
    fileLog.DisableOutput();
    if (readFile("/tmp/" + logName) != expectedLog(output)) std::abort();
    return 0;
}
