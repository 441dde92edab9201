/*
 * Reads and sets up signal state from the outside, through kill, /proc text and a shell.
 */
#include "Signals.h"

#include <cerrno>
#include <csignal>
#include <regex>

namespace qtest {

bool processExists(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

unsigned long long signalMask(const std::string& status, const std::string& field)
{
    std::smatch match;
    const std::regex line(field + ":\\s*([0-9a-f]+)");
    if (!std::regex_search(status, match, line)) return ~0ULL;
    return std::stoull(match[1].str(), nullptr, 16);
}

bool inMask(unsigned long long mask, int signal)
{
    // Signal 1 is bit 0, so SIGTERM, 15, tests 0x4000.
    return (mask & (1ULL << (signal - 1))) != 0;
}

std::vector<std::string> ignoring(const std::string& ignored, const std::vector<std::string>& argv)
{
    if (ignored.empty()) return argv;
    // Ignored signals stay ignored across exec; $0 and $@ hand argv on without the shell splitting
    // it.
    std::vector<std::string> words{"/bin/sh", "-c", "trap '' " + ignored + "; exec \"$0\" \"$@\""};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

} // namespace qtest
