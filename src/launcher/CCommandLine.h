#pragma once

#include "base/EFile.h"
#include "base/XString.h"

#include <string>
#include <vector>

// The words a person types at a terminal, besides the host's calls: --help, --version
// and --check. Each applies only in the exact form below; every other command line is
// one of the host's calls and runs as always.
class CCommandLine
{
public:
    enum Request {
        RUN,               // one of the host's calls
        HELP,              // --help or -h alone
        VERSION,           // --version or -V alone
        CHECK,             // --check, perhaps with --user NAME
        CHECK_JSON,        // --check --json, perhaps with --user NAME
        CHECK_USAGE_ERROR, // --check followed by anything else
    };

    // A parameter as a keyword: trimmed of blanks and upper-cased, as the mode keywords are.
    static XString keyword(const std::string& parameter);
    static Request request(const std::vector<std::string>& arguments);
    // The NAME of a check's --user NAME, or "".
    static std::string checkUser(const std::vector<std::string>& arguments);
    // Parameter `n` of a host's call as it is kept: from the fourth on (the option flags)
    // trimmed and upper-cased, the others as given.
    static XString parameter(size_t n, const std::string& argument);
    // The update's time-out: the text itself when it reads as a non-zero number and holds no
    // character the request cannot carry (CControlliUpdate::holdsNonXmlCharacter), else the
    // default.
    static XString timeout(const XString& text);
    static constexpr const char* DEFAULT_TIMEOUT = "10000";
    // The short usage printed by --help, with the debug marker of `executable` (the running
    // launcher, empty when it cannot be found).
    static std::string usage(const EFile& executable);
    // For a command line of the host's modes that runs none (too few parameters for the
    // integration mode, more than five for any): the line for standard error that names the
    // reason and --help; empty when a mode runs. It follows main's choice of the mode.
    static std::string nothingDone(const std::vector<std::string>& arguments);
};
