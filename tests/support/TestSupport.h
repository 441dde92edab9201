#pragma once

// Helpers shared by the unit and end-to-end tests, one header per subject: files
// (Files.h), processes (Processes.h) and their signals (Signals.h), held system calls
// (HeldCall.h), a system-log
// listener (SyslogListener.h), a loopback HTTP server (HttpServer.h) and the catalogue's
// texts (Catalogue.h); here, the places of the build and the marker of tests that need
// root. Everything is real: real files, real processes, real sockets.

#include "Catalogue.h"
#include "Files.h"
#include "HeldCall.h"
#include "HttpServer.h"
#include "Processes.h"
#include "Signals.h"
#include "SyslogListener.h"

#include <string>

#include <unistd.h>

// Skips a test that needs root, with the reason, when it does not run as root, or as a root
// that cannot do what the tests need of it (CI runs as root, so there every test runs). A
// test whose body holds this marker, or the one below, carries the CTest label "root", read
// from its source (support/RootLabels.cmake).
#define QTEST_NEEDS_ROOT(why)                                                                                          \
    if (qtest::lacksRoot()) GTEST_SKIP() << qtest::whatRootLacks() << ": " << (why)
// Whether to leave out a case of a table that `needs` root, when the test does not run as
// root; the other cases run.
#define QTEST_CASE_NEEDS_ROOT(needs) ((needs) && qtest::lacksRoot())

namespace qtest {

// Whether the test runs without root. A test that CTest runs without the label "root" fails
// here: the label comes from the markers above, and the scan of the sources missed this one.
bool lacksRoot();
// "" when the test runs as root that can make a private mount namespace and has the
// capabilities of changing users, groups and owners and of passing over permission bits;
// otherwise what it lacks ("needs root", or what this root cannot do).
std::string whatRootLacks();

// The reference carrier under test: examples/carrier-hat.sh, or the one that
// QUORVANE_TEST_CARRIER names.
std::string referenceCarrier();

// The machine's Java executable, found by the build.
std::string javaExecutable();
// The folder holding the compiled Java fixture JARs.
std::string fixtureJarDir();
// The launcher under test: the built one, or the one that QUORVANE_TEST_LAUNCHER names
// (to run the end-to-end tests against another build).
std::string launcherBinary();
// A compiled fixture program or JAR.
std::string fixture(const std::string& name);
// The source tree.
std::string sourceDir();

} // namespace qtest
