#include "CCommandLine.h"

#include "base/CTreeLayout.h"
#include "update/CControlliUpdate.h"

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
    // From three arguments on, only --check keeps its meaning: "--help x" is a host's call and
    // gives RUN.
    if (first != "--CHECK") return RUN;
    // --json and --user NAME, each at most once, in either order.
    bool json = false;
    bool user = false;
    for (size_t i = 2; i < arguments.size(); ++i) {
        const XString word = keyword(arguments[i]);
        // A repeated --json or --user, a --user without a value and one with an empty value fail
        // both conditions and end as a usage error. The extra ++i passes over the value, so a user
        // named "--json" is not read as the flag.
        if (word == "--JSON" && !json) json = true;
        else if (word == "--USER" && !user && i + 1 < arguments.size() && !arguments[i + 1].empty()) user = true, ++i;
        else return CHECK_USAGE_ERROR;
    }
    return json ? CHECK_JSON : CHECK;
}

std::string CCommandLine::checkUser(const std::vector<std::string>& arguments)
{
    for (size_t i = 2; i + 1 < arguments.size(); ++i) {
        if (keyword(arguments[i]) == "--USER") return arguments[i + 1];
    }
    return std::string();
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
    // A text with a character XML cannot carry is no number: the carrier request could not
    // carry it.
    if (!CControlliUpdate::holdsNonXmlCharacter(text) && std::strtol(text.c_str(), nullptr, 10) != 0) return text;
    // strtol reads a leading number, so "500" is kept, while "0", "abc" and an empty text end
    // here.
    return XString(DEFAULT_TIMEOUT);
}

std::string CCommandLine::usage(const EFile& executable)
{
    // The marker follows the executable's name, whatever the launcher was installed as.
    const std::string marker =
        "Debug log: create the marker file " + CTreeLayout::debugMarker(EFile("EXECUTABLE")) + " beside the executable"
        + (executable.empty() ? std::string(";\n") : ", here\n  " + CTreeLayout::debugMarker(executable) + "\n")
        + "every run then writes /tmp/quorvane-PID.log.\n";
    return "usage: quorvane INPUT CODE YEAR OPTION [--SHOW]\n"
           "       quorvane --RESTORE [REPORT]\n"
           "       quorvane --UPDATE [REPORT [TIMEOUT]]\n"
           "       quorvane --OPENDOC DOCUMENT\n"
           "       quorvane --check [--json] [--user NAME]\n"
           "       quorvane --help | --version\n"
           "\n"
           "  INPUT CODE YEAR OPTION  run the Sogei control CODE of YEAR over INPUT, or\n"
           "                          Gerico for a CODE with GERICO\n"
           "  --RESTORE               restore the staged JARs of the latest year\n"
           "  --UPDATE                update the control modules through the carrier\n"
           "  --OPENDOC               open a document with the desktop's application\n"
           "  --check                 diagnose the host tree, changing nothing; as root,\n"
           "                          --user NAME judges for that user\n"
           "\n"
           "The host tree is the folder above the executable's (BIN/../); the catalogue,\n"
           "the JARs, the Java runtimes, Gerico and the carrier lie below it. Keywords may\n"
           "be in any case.\n"
           "\n"
           "Results: beside INPUT, its .wri file (Sogei) or esitoNN.txt (Gerico) on\n"
           "success, and INPUT.log with the reason of a failure; for --RESTORE and\n"
           "--UPDATE, the file REPORT.\n"
           + marker
           + "Exit status: 0 for every run of the host's modes; for --check 0 without a FAIL,\n"
             "1 with one, 2 for a usage error.\n"
             "\n"
             "More: man quorvane, and share/doc/quorvane/integration.md.\n";
}

std::string CCommandLine::nothingDone(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2) return std::string();
    // The program's name is not counted: six arguments are five parameters, the most that pass.
    const size_t given = arguments.size() - 1;
    const std::string count = std::to_string(given) + (given == 1 ? " parameter" : " parameters");
    if (given > 5) return "quorvane: nothing done: " + count + " given, a run takes at most 5; see quorvane --help\n";
    const XString first = keyword(arguments[1]);
    if (first == "--RESTORE" || first == "--UPDATE" || first == "--OPENDOC" || given >= 4) return std::string();
    // For "--foo 730" the line reads: '--foo' is not a mode keyword, and a run takes INPUT CODE
    // YEAR OPTION, 2 parameters given. Without the leading dash the first part is left out.
    const std::string notAMode = first.rfind('-', 0) == 0 ? "'" + arguments[1] + "' is not a mode keyword, and " : "";
    return "quorvane: nothing done: " + notAMode + "a run takes INPUT CODE YEAR OPTION, " + count
           + " given; see quorvane --help\n";
}
