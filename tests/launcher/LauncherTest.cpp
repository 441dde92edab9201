/*
 * Starts the real launcher executable inside a HostTree and compares what comes back with exact
 * texts: exit code, standard output and error, debug log, system log entries and the files left
 * behind. A test first prepares its tree, calling enableDebugLog where it wants the log, and only
 * then runs; the Run it gets holds the process result, the raw log and the same log without stamps
 * as plain. Tests that replace or hide /dev/log or the desktop opener need root, because they put
 * a private mount namespace in front of the launcher's command line. The exit code is expected to
 * be 0 even when the launcher refuses to do anything, so the texts carry the verdict.
 */
#include "HostTree.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const std::string BANNER = qtest::logBanner();
const std::string& CLOSING = qtest::LOG_CLOSING;
// Checks the shape alone, two digits per group: <05/03/11-09:07:42> fits, and so would
// <99/99/99-99:99:99>.
const std::string STAMP = "<[0-9]{2}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}>";

TEST(Launcher, MarkerAbsentWritesNoLogButTheModeRuns)
{
    // enableDebugLog is deliberately not called here, since the absent marker is the case under
    // test.
    HostTree host;
    host.write("zk/controlli.txt", "");
    host.makeDirs("tempterm/zk/");
    const HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_FALSE(run.logExists);
    EXPECT_EQ(run.result.out, "");
}

TEST(Launcher, MarkerPresentGivesBannerThenStampedLines)
{
    HostTree host;
    host.enableDebugLog();
    // The blanks and the lower case matter: the log must show each parameter first as it was given
    // and later as it was understood.
    const HostTree::Run run = host.run({"in/a.tel", " 730 ", "2010", " --entratel ", "--show"});
    EXPECT_EQ(run.result.exitCode, 0);
    ASSERT_TRUE(run.logExists);
    // rfind with position 0 can match only at the start, so this is a prefix test. The "<" behind
    // the banner is the opening of the first stamped line.
    EXPECT_EQ(run.log.rfind(BANNER + "<", 0), 0u) << "the banner carries no stamp";
    const std::vector<std::string> lines = qtest::splitLines(run.log.substr(BANNER.size()));
    ASSERT_GE(lines.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(std::regex_search(lines[i], std::regex("^" + STAMP))) << lines[i];
    }
    // Parameters are logged from the last to the first, with their blanks kept. The expected text
    // is 180 characters long, so the cut at 200 holds it whole; a longer expectation needs a
    // larger cut, or it can never match.
    EXPECT_EQ(run.plain.substr(BANNER.size(), 200)
                  .rfind("Inizio parsing dei parametri.\n"
                         "Lettura parametro 5 : --show\n"
                         "Lettura parametro 4 :  --entratel \n"
                         "Lettura parametro 3 : 2010\n"
                         "Lettura parametro 2 :  730 \n"
                         "Lettura parametro 1 : in/a.tel\n",
                         0),
              0u)
        << run.plain;
    // The second parameter keeps its blanks, hence two spaces on each side of 730, while the
    // fourth is trimmed and put in upper case: " --entratel " becomes --ENTRATEL. The fifth does
    // not appear on this line.
    EXPECT_TRUE(qtest::contains(run.plain, "Parametri : 'in/a.tel'  730  2010 --ENTRATEL\n")) << run.plain;
    EXPECT_TRUE(qtest::contains(run.plain, "Path di lavoro : " + host.workPath() + "\n"));
    // Compares the tail of the log, so nothing may follow the closing text.
    EXPECT_EQ(run.plain.substr(run.plain.size() - CLOSING.size()), CLOSING);
    EXPECT_EQ(run.result.out, "");
}

// The marker is the executable's path followed by ".dbg", whatever the launcher is installed
// as: --help and --check name it so, and only it turns the log on.
TEST(Launcher, TheMarkerFollowsTheExecutablesName)
{
    HostTree host;
    host.write("zk/controlli.txt", "");
    host.makeDirs("tempterm/zk/");
    // A copy of the executable under another name. The content alone is not enough to start it,
    // hence the chmod that follows.
    host.write("bin/qv", qtest::readFile(host.binary()));
    chmod(host.path("bin/qv").c_str(), 0755);
    const std::string marker = host.path("bin/qv.dbg");

    const HostTree::Run help = host.runAs(host.path("bin/qv"), {"--help"});
    EXPECT_TRUE(qtest::contains(help.result.out, "marker file EXECUTABLE.dbg beside the executable, here\n  " + marker
                                                     + "\nevery run then writes /tmp/quorvane-PID.log.\n"))
        << help.result.out;
    // The check's line about the marker: its verdict, then the path and the detail.
    const auto markerLine = [&]() {
        // This goes through runProcess directly, so the lambda itself removes any log named after
        // the child's pid.
        const qtest::RunResult check = qtest::runProcess({host.path("bin/qv"), "--check"});
        qtest::removeAll("/tmp/quorvane-" + std::to_string(check.pid) + ".log");
        for (const std::string& line : qtest::splitLines(check.out)) {
            if (qtest::contains(line, "  debug marker  ")) return line;
        }
        // Without a matching line the whole output is returned, so that the failing expectation
        // prints what the check really said.
        return check.out;
    };
    std::string line = markerLine();
    // An absent marker is a normal state, so the verdict has to be "ok".
    EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
    EXPECT_TRUE(qtest::contains(line, "  " + marker + " ") && qtest::contains(line, "  absent: ")) << line;

    // This has to come before bin/qv.dbg is written; with both markers present, a log would no
    // longer tell which of them turned it on.
    host.write("bin/quorvane.dbg", "");
    EXPECT_FALSE(host.runAs(host.path("bin/qv"), {"--RESTORE", host.path("report.txt")}).logExists)
        << "the marker of another name";
    host.write("bin/qv.dbg", "");
    EXPECT_TRUE(host.runAs(host.path("bin/qv"), {"--RESTORE", host.path("report.txt")}).logExists);
    line = markerLine();
    EXPECT_TRUE(qtest::contains(line, "  " + marker + " ") && qtest::contains(line, "  present: ")) << line;
}

TEST(Launcher, SixParametersRunNoMode)
{
    HostTree host;
    host.enableDebugLog();
    const HostTree::Run run = host.run({"--RESTORE", "r", "3", "4", "5", "6"});
    EXPECT_EQ(run.result.exitCode, 0);
    // Equality over the whole log: no "Lettura parametro" line stands between the opening and the
    // closing, so the count is refused before any parameter is logged, although the first one is a
    // valid keyword.
    EXPECT_EQ(run.plain, BANNER + "Inizio parsing dei parametri.\n" + CLOSING);
}

TEST(Launcher, ParameterCountsAndFlags)
{
    struct Case
    {
        std::vector<std::string> parameters;
        std::string expected; // the "Parametri" line, or the count message and the end
    };
    // Three parameters start the integration and fail its count. With four, the option is trimmed
    // and put in upper case, and even the unknown "x" gets as far as the line, as X. In the last
    // case the line ends right after --SHOW, so the fifth parameter must not show up there.
    const Case cases[] = {
        {{"in/a.tel", "730", "2010"},
         "Avvio procedura di Integrazione con software dell'Agenzia delle Entrate.\n"
         "Numero di parametri parametri passati errato!\n\n\n**** Logging"},
        {{"in/a.tel", "730", "2010", "x"}, "Parametri : 'in/a.tel' 730 2010 X\n"},
        {{"in/a.tel", "730", "2010", " --gericoext "}, "Parametri : 'in/a.tel' 730 2010 --GERICOEXT\n"},
        {{"in/a.tel", "730", "2010", "--SHOW", "--ENTRATEL"}, "Parametri : 'in/a.tel' 730 2010 --SHOW\n"},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, so that a report found at the end can only come from this
        // run.
        HostTree host;
        host.enableDebugLog();
        const HostTree::Run run = host.run(c.parameters);
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_TRUE(qtest::contains(run.plain, c.expected)) << run.plain;
        EXPECT_FALSE(host.has("in/a.tel.log")) << "the launcher's own checks write no report";
    }
}

// Two of its keywords start the desktop opener.
TEST(LauncherOpener, ModeKeywordsIgnoreCaseAndBlanks)
{
    QTEST_NEEDS_ROOT("the opener is hidden in a private mount namespace");
    struct Case
    {
        const char* keyword;
        const char* line;
    };
    // Keywords are compared whole after trimming and ignoring case: " --OpenDoc " still opens a
    // document, but "--RESTORE-" with its extra dash is no keyword and falls through to the
    // integration.
    const Case cases[] = {
        {"--opendoc", "Avvio apertura documento generico.\n"},
        {" --OpenDoc ", "Avvio apertura documento generico.\n"},
        {" --update ", "Avvio procedura di aggiornamento controlli Sogei.\n"},
        {"--Restore", "Avvio procedura ripristino dei controlli Sogei.\n"},
        {"--RESTORE-", "Avvio procedura di Integrazione con software dell'Agenzia delle Entrate.\n"},
    };
    for (const Case& c : cases) {
        HostTree host;
        host.enableDebugLog();
        qtest::RunOptions options;
        // The opener of the machine, if it has one, is not started by a test.
        options.prefix = qtest::privatePaths(host.path("ns"), "", "", true);
        const HostTree::Run run = host.run({c.keyword, host.path("doc.txt")}, options);
        EXPECT_EQ(run.result.exitCode, 0);
        // Parameter 1 is logged last, so the mode's line must follow it directly. The keyword is
        // expected here with its blanks, which shows that trimming serves the comparison and
        // leaves the logged text alone.
        EXPECT_TRUE(qtest::contains(run.plain, "Lettura parametro 1 : " + std::string(c.keyword) + "\n" + c.line))
            << c.keyword << "\n"
            << run.plain;
    }
}

// Runs the launcher with /dev/log and the desktop opener of the test's own.
qtest::RunOptions privately(const HostTree& host, const std::string& devLog, const std::string& opener = "",
                            bool noOpener = false)
{
    qtest::RunOptions options;
    // The prefix words go before the launcher's own command line. Callers pass an empty string for
    // a path they do not replace.
    options.prefix = qtest::privatePaths(host.path("ns"), devLog, opener, noOpener);
    return options;
}

TEST(LauncherSystemLog, NoParameters)
{
    QTEST_NEEDS_ROOT("/dev/log is replaced in a private mount namespace");
    // The listener must exist before the run, as its socket takes the place of /dev/log; its
    // entries are read once the launcher has ended.
    qtest::SyslogListener listener;
    HostTree host;
    host.enableDebugLog();
    const HostTree::Run run = host.run({}, privately(host, listener.socketPath()));
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "Errore : Parametri mancanti!\n") << "a person at a terminal sees it too";
    // Even with the marker present there is no debug log: this error goes to standard error and
    // the system log alone.
    EXPECT_FALSE(run.logExists);
    const auto entries = listener.receive();
    // Guards the entries[0] reads below and also rules out a second entry for the same error.
    ASSERT_EQ(entries.size(), 1u) << run.result.err;
    // Facility and severity share one number: LOG_USER is 8 and LOG_ERR is 3, so the entry carries
    // 11.
    EXPECT_EQ(entries[0].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(entries[0].ident, "quorvane");
    EXPECT_EQ(entries[0].message, "Errore : Parametri mancanti!");
}

TEST(LauncherSystemLog, ExecutableNotFound)
{
    QTEST_NEEDS_ROOT("/dev/log is replaced in a private mount namespace");
    qtest::SyslogListener listener;
    HostTree host;
    host.enableDebugLog();
    // Started by a bare name that no folder of the search path holds.
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"PATH=/nonexistent"};
    options.prefix = qtest::privatePaths(host.path("ns"), listener.socketPath());
    // Inserted in front of the prefix's last word, so that this word stays directly before the
    // binary.
    options.prefix.insert(options.prefix.end() - 1, {"--as", "quorvane"});
    const qtest::RunResult result = qtest::runProcess({host.binary(), "--restore"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Errore : Non e' possibile rilevare correttamente il percorso dell'eseguibile!\n");
    // The marker's name is built from the executable's path, so without that path no marker can be
    // found and no log is written, although enableDebugLog was called.
    EXPECT_FALSE(qtest::exists("/tmp/quorvane-" + std::to_string(result.pid) + ".log"));
    const auto entries = listener.receive();
    ASSERT_EQ(entries.size(), 1u) << result.err;
    EXPECT_EQ(entries[0].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(entries[0].ident, "quorvane");
    EXPECT_EQ(entries[0].message, "Errore : Non e' possibile rilevare correttamente il percorso dell'eseguibile!");
}

// A stand-in for the desktop opener that records its arguments.
std::string openerStandIn(const HostTree& host, const std::string& record)
{
    // Ends each argument with a NUL, the one byte an argument cannot contain, so a split would
    // show: "two  words.pdf" cut at its blanks would be recorded as two entries. The record's path
    // stands in single quotes in the script and so must not contain one. Each run overwrites the
    // record.
    host.write("opener", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record + "'\n");
    chmod(host.path("opener").c_str(), 0755);
    return host.path("opener");
}

TEST(LauncherOpener, DocumentReachesTheOpenerAsOneArgument)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    HostTree host;
    host.enableDebugLog();
    const std::string opener = openerStandIn(host, host.path("opened"));
    // Quotes, a command substitution, backquotes and shell separators in one name: if a shell
    // evaluated it, the touch would run.
    const std::string document = host.path("-my doc's \"$(touch canary)\";`id`|&.pdf");
    const HostTree::Run run = host.run({" --OPENDOC ", document}, privately(host, "", opener));
    EXPECT_EQ(run.result.exitCode, 0);
    // Adding the character '\0' appends a real NUL byte, so the comparison demands exactly one
    // argument, byte for byte.
    EXPECT_EQ(host.read("opened"), document + '\0') << run.result.err;
    EXPECT_FALSE(host.has("canary"));
    EXPECT_TRUE(qtest::contains(run.plain, "Avvio apertura documento generico.\n" + std::string("\n\n**** Logging")));
}

TEST(LauncherOpener, HostileDocumentNames)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    HostTree host;
    const std::string record = host.path("opened");
    const std::string opener = openerStandIn(host, record);
    // Each name breaks a different kind of quoting or splitting: doubled blanks, both quotes,
    // substitutions, separators, a newline, and bytes that are not valid UTF-8.
    const char* const names[] = {"two  words.pdf",      "it's.pdf",           "say \"hi\".pdf",
                                 "$(touch canary).pdf", "`touch canary`.pdf", "a;touch canary|b&c.pdf",
                                 "line\nbreak.pdf",     "caff\xe8\xff.pdf"};
    for (const char* name : names) {
        // Without this, a record from the previous name would remain if the opener did not start.
        qtest::removeAll(record);
        host.run({"--OPENDOC", name}, privately(host, "", opener)); // relative, and so also with a leading dash below
        EXPECT_EQ(host.read("opened"), std::string(name) + '\0') << name;
        // The record needs no removal before this second run: the one left by the first lacks the
        // leading dash and could not pass for this result.
        host.run({"--OPENDOC", std::string("-") + name}, privately(host, "", opener));
        EXPECT_EQ(host.read("opened"), "-" + std::string(name) + '\0') << name;
        EXPECT_FALSE(host.has("canary")) << name;
    }
}

TEST(LauncherOpener, MissingOpenerRunsNothing)
{
    QTEST_NEEDS_ROOT("the opener is hidden in a private mount namespace");
    HostTree host;
    host.enableDebugLog();
    const HostTree::Run run = host.run({"--OPENDOC", host.path("doc.pdf")}, privately(host, "", "", true));
    EXPECT_EQ(run.result.exitCode, 0);
    // The whole log is compared: a missing opener adds no line of its own between the mode's line
    // and the closing.
    EXPECT_EQ(run.plain, BANNER + "Inizio parsing dei parametri.\nLettura parametro 2 : " + host.path("doc.pdf")
                             + "\nLettura parametro 1 : --OPENDOC\nAvvio apertura documento generico.\n" + CLOSING)
        << run.result.err;
}

TEST(LauncherTerminal, HelpAndVersionStandAlone)
{
    HostTree host;
    host.enableDebugLog();
    struct Case
    {
        const char* word;
        bool help;
    };
    // The long and short words are tried in mixed case and with blanks around them, as the mode
    // keywords are.
    for (const Case c : {Case{"--help", true}, Case{" -H ", true}, Case{"--HELP", true}, Case{"--version", false},
                         Case{"-V", false}, Case{" --Version ", false}}) {
        const HostTree::Run run = host.run({c.word});
        EXPECT_EQ(run.result.exitCode, 0) << c.word;
        EXPECT_EQ(run.result.err, "") << c.word;
        EXPECT_FALSE(run.logExists) << c.word << ": no debug log";
        if (c.help) {
            EXPECT_EQ(run.result.out.rfind("usage: quorvane INPUT CODE YEAR OPTION", 0), 0u) << run.result.out;
            // The synopsis of the man page, whose optional parameters the modes really have.
            for (const char* part : {"quorvane --RESTORE [REPORT]\n", "quorvane --UPDATE [REPORT [TIMEOUT]]\n",
                                     "quorvane --OPENDOC DOCUMENT\n", "quorvane --check [--json] [--user NAME]\n",
                                     "quorvane.dbg", "/tmp/quorvane-PID.log", "INPUT.log", "man quorvane"}) {
                EXPECT_TRUE(qtest::contains(run.result.out, part)) << part;
            }
            // An 80-column terminal shows every line whole.
            size_t start = 0;
            // The condition finds the next newline and start moves just past it, so end - start is
            // the length of one line without its newline, at most 79. Text after the last newline
            // would not be measured.
            for (size_t end; (end = run.result.out.find('\n', start)) != std::string::npos; start = end + 1) {
                EXPECT_LT(end - start, 80u) << run.result.out.substr(start, end - start);
            }
        } else {
            EXPECT_EQ(run.result.out, std::string("quorvane ") + QTEST_VERSION + "\n");
        }
    }
    EXPECT_EQ(qtest::listDir(host.root()), (std::vector<std::string>{"bin", "records"})) << "no report anywhere";

    // Anywhere but alone, they are the host's parameters as always.
    const HostTree::Run run = host.run({"--help", "730", "2011", "x"});
    EXPECT_EQ(run.result.out, "");
    EXPECT_TRUE(qtest::contains(run.plain, "Parametri : '--help' 730 2011 X\n")) << run.plain;
}

// A call that runs no mode says why on standard error, once; what the host sees stays.
TEST(LauncherTerminal, ACallThatRunsNoModeSaysWhy)
{
    struct Case
    {
        std::vector<std::string> parameters;
        std::string reason; // "" when a mode runs and standard error stays empty
    };
    // Above five parameters only the count is reported, even when the first is a valid keyword
    // such as --RESTORE. The wording follows the number: "1 parameter given", but "3 parameters
    // given".
    const Case cases[] = {
        {{"--chek"}, "'--chek' is not a mode keyword, and a run takes INPUT CODE YEAR OPTION, 1 parameter given"},
        {{"in/a.tel", "730", "2011"}, "a run takes INPUT CODE YEAR OPTION, 3 parameters given"},
        {{"--RESTORE", "r", "3", "4", "5", "6"}, "6 parameters given, a run takes at most 5"},
        {{"in/a.tel", "730", "2011", "x", "--SHOW", "6", "7"}, "7 parameters given, a run takes at most 5"},
        {{"--RESTORE"}, ""},
        {{" --update "}, ""},
        {{"in/a.tel", "730", "2011", "x"}, ""},
    };
    for (const Case& c : cases) {
        // Each case runs with and without the marker, because the text on standard error must not
        // depend on the debug log.
        for (const bool debugLog : {false, true}) {
            HostTree host;
            if (debugLog) host.enableDebugLog();
            const HostTree::Run run = host.run(c.parameters);
            const std::string what = c.parameters[0] + (debugLog ? " with the debug log" : "");
            EXPECT_EQ(run.result.exitCode, 0) << what;
            EXPECT_EQ(run.result.out, "") << what;
            // Exact equality also proves that the reason is printed once, for example "quorvane:
            // nothing done: 6 parameters given, a run takes at most 5; see quorvane --help".
            EXPECT_EQ(run.result.err, c.reason.empty()
                                          ? std::string()
                                          : "quorvane: nothing done: " + c.reason + "; see quorvane --help\n")
                << what;
            // Holds for the cases that do run a mode as well: none of them leaves a new entry in
            // the root of the tree.
            EXPECT_EQ(qtest::listDir(host.root()), (std::vector<std::string>{"bin", "records"})) << what;
        }
    }
}

TEST(LauncherTerminal, HelpWritesNoSystemLogEntry)
{
    QTEST_NEEDS_ROOT("/dev/log is replaced in a private mount namespace");
    qtest::SyslogListener listener;
    HostTree host;
    for (const char* word : {"--help", "--version"}) {
        const HostTree::Run run = host.run({word}, privately(host, listener.socketPath()));
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    }
    // One listener serves both runs and is read only after the second, so an entry from either
    // would show here.
    EXPECT_TRUE(listener.receive().empty());
}

} // namespace
