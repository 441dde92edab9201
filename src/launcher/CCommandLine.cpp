#include "CCommandLine.h"

#include <cstdlib>

XString CCommandLine::keyword(const std::string& parameter)
{
    XString word(parameter);
    word.trim();
    word.toUpper();
    return word;
}

CCommandLine::Request CCommandLine::request(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2) return RUN;
    const XString first = keyword(arguments[1]);
    if (arguments.size() == 2) {
        if (first == "--HELP" || first == "-H") return HELP;
        if (first == "--VERSION" || first == "-V") return VERSION;
        if (first == "--CHECK") return CHECK;
    }
    if (first != "--CHECK") return RUN;
    if (arguments.size() == 3 && keyword(arguments[2]) == "--JSON") return CHECK_JSON;
    return CHECK_USAGE_ERROR;
}

XString CCommandLine::parameter(size_t n, const std::string& argument)
{
    XString value(argument);
    if (n >= 4) {
        value.trim();
        value.toUpper();
    }
    return value;
}

XString CCommandLine::timeout(const XString& text)
{
    if (std::strtol(text.c_str(), nullptr, 10) != 0) return text;
    return XString(DEFAULT_TIMEOUT);
}

std::string CCommandLine::usage()
{
    return "usage: quorvane INPUT CODE YEAR OPTION [--SHOW]  run a Sogei control, or Gerico for a CODE with GERICO\n"
           "       quorvane --RESTORE REPORT                 restore the staged JARs of the latest year\n"
           "       quorvane --UPDATE REPORT [TIMEOUT]        update the control modules through the carrier\n"
           "       quorvane --OPENDOC DOCUMENT               open a document with the desktop's application\n"
           "       quorvane --check [--json]                 diagnose the host tree, changing nothing\n"
           "       quorvane --help | --version\n"
           "\n"
           "The host tree is the folder above the executable's (BIN/../); the catalogue, the JARs,\n"
           "the Java runtimes, Gerico and the carrier lie below it. Keywords may be in any case.\n"
           "\n"
           "Results: beside INPUT, its .wri file (Sogei) or esitoNN.txt (Gerico) on success, and\n"
           "INPUT.log with the reason of a failure; for --RESTORE and --UPDATE, the file REPORT.\n"
           "Debug log: create the marker file BIN/quorvane.dbg; every run then writes\n"
           "/tmp/quorvane-PID.log.\n"
           "Exit status: 0 for every run of the host's modes; for --check 0 without a FAIL,\n"
           "1 with one, 2 for a usage error.\n"
           "\n"
           "More: man quorvane (share/man/man1/quorvane.1) and share/doc/quorvane/integration.md.\n";
}
