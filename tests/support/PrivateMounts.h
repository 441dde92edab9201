#pragma once

// Machine-wide paths that the programs of a test must see as the test's own, in a
// private mount namespace of the calling process (root only): /dev/log can be the test's
// system-log listener and /usr/bin/xdg-open a stand-in, or absent. Nothing changes for
// the rest of the machine, and two test runs never meet. The caller must be a single
// thread (a forked child, or a small program that then starts the program under test).

#include <string>

namespace qtest {

struct PrivatePaths
{
    std::string devLog;    // a socket to appear at /dev/log, or "" to leave /dev alone
    std::string opener;    // a program to appear at /usr/bin/xdg-open, or "" to leave it alone
    bool noOpener = false; // /usr/bin/xdg-open absent
    std::string launcher;  // a program to appear at /usr/bin/quorvane, as the Debian package puts it, or ""
    std::string scratch;   // an empty folder for the namespace's own files
};

// False, with the reason, when the namespace could not be made.
bool enterPrivatePaths(const PrivatePaths& paths, std::string& why);

// Puts the calling process (a single thread) into a mount namespace of its own from which no
// mount reaches the rest of the machine, as `unshare -m` does; unlike it, also in a chroot,
// whose / is no mount point. False, with the reason, when it cannot.
bool enterPrivateMountNamespace(std::string& why);

} // namespace qtest
