// Java's output into the debug log (CJava::copyIntoLog): for any bytes, the log holds the
// banners and the whole output, every piece between line ends (the empty one after a last
// line end included) as a line indented by two blanks, however long: nothing after a long
// line is lost.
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

std::string expectedLog(const std::string& output)
{
    std::string log = std::string(START_BANNER) + "\n\n";
    for (size_t start = 0;;) {
        const size_t end = output.find('\n', start);
        log += "  " + output.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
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
    if (readFile("/tmp/" + logName) != expectedLog(std::string(reinterpret_cast<const char*>(data), size))) {
        std::abort();
    }
    return 0;
}
