// The /proc readers of EProcess: any text is read without a crash, and the fields of
// well-formed lines, written as the kernel writes them, come back as they were put in:
// the stat line with any name (blanks and ")" too), the Tgid line among the status lines,
// the btime line among those of /proc/stat.
#include "base/EProcess.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void anyText(const std::string& text)
{
    EProcess::Stat stat;
    if (EProcess::parseStat(text, stat)) {
        // The name lies between the first "(" and the last ")".
        const size_t open = text.find('(');
        if (open == std::string::npos || text.compare(open + 1, stat.comm.size(), stat.comm) != 0) std::abort();
        if (text.rfind(')') != open + 1 + stat.comm.size()) std::abort();
    }
    unsigned long tgid = 0;
    EProcess::parseTgid(text, tgid);
    std::time_t boot = 0;
    EProcess::parseBootTime(text, boot);
}

// "pid (comm) S f4 ... f52": the kernel puts the name in parentheses as it is.
void statLine(FuzzedDataProvider& input)
{
    std::string comm = input.ConsumeRandomLengthString(64);
    comm = comm.substr(0, comm.find('\0'));
    const char state = input.PickValueInArray({'R', 'S', 'D', 'Z', 'T', 't', 'X', 'I'});
    std::string line = std::to_string(input.ConsumeIntegral<std::uint32_t>()) + " (" + comm + ") " + state;
    unsigned long long start = 0;
    for (int field = 4; field <= 52; ++field) {
        const auto value = input.ConsumeIntegral<unsigned long long>();
        if (field == 22) start = value;
        // A few fields are signed.
        const bool negative = field >= 16 && field <= 19 && input.ConsumeBool();
        line += " " + std::string(negative ? "-" : "") + std::to_string(value);
    }
    line += "\n";
    EProcess::Stat stat;
    if (!EProcess::parseStat(line, stat)) std::abort();
    if (stat.comm != comm || stat.state != state || stat.startTicks != start) std::abort();
}

// The status lines, the name escaped as the kernel escapes it.
void statusLines(FuzzedDataProvider& input)
{
    std::string name;
    for (const char c : input.ConsumeRandomLengthString(64)) {
        if (c == '\0') break;
        if (c == '\n') name += "\\n";
        else if (c == '\\') name += "\\\\";
        else name += c;
    }
    const auto tgid = input.ConsumeIntegral<std::uint32_t>();
    const std::string text = "Name:\t" + name + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + std::to_string(tgid)
                             + "\nNgid:\t0\nPid:\t" + std::to_string(input.ConsumeIntegral<std::uint32_t>())
                             + "\nPPid:\t1\n";
    unsigned long got = 0;
    if (!EProcess::parseTgid(text, got) || got != tgid) std::abort();
}

// /proc/stat: lines of counters, one btime line among them.
void statFile(FuzzedDataProvider& input)
{
    const auto boot = input.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
    std::string text = "cpu  1 2 3 4 5 6 7 0 0 0\n";
    const int before = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < before; ++i) {
        std::string counter = input.ConsumeRandomLengthString(32);
        for (char& c : counter) {
            if (c == '\n' || c == '\0') c = ' ';
        }
        text += "cpu" + std::to_string(i) + " " + counter + "\n";
    }
    text += "btime " + std::to_string(boot) + "\nprocesses 7\nprocs_running 1\n";
    std::time_t got = 0;
    if (!EProcess::parseBootTime(text, got) || got != static_cast<std::time_t>(boot)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    anyText(std::string(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider input(data, size);
    statLine(input);
    statusLines(input);
    statFile(input);
    return 0;
}
