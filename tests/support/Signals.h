#pragma once

// Signals as a test sees them: whether a process is there, the masks /proc gives, and a
// program started with signals ignored, as hosts start it.

#include <string>
#include <vector>

#include <sys/types.h>

namespace qtest {

// Whether a process has that pid (another user's too).
bool processExists(pid_t pid);
// The signal mask of the `field` line ("SigIgn", "SigBlk") of a /proc/PID/status text; every
// bit set when the text has no such line.
unsigned long long signalMask(const std::string& status, const std::string& field);
// Whether `signal` is in the mask.
bool inMask(unsigned long long mask, int signal);
// The words that start `argv` with the signals `ignored` ("HUP", "INT HUP") ignored, as
// nohup or a non-interactive shell's background job start a program; as they are when
// `ignored` is empty.
std::vector<std::string> ignoring(const std::string& ignored, const std::vector<std::string>& argv);

} // namespace qtest
