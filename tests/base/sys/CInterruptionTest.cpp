// The stop signals, each in a process of its own: a signal handler installed, or a stop
// signal received, stays for the life of a process.
#include "base/sys/CInterruption.h"
#include "base/sys/CCommand.h"

#include "ForkedChild.h"
#include "JudgedProgram.h"
#include "TestSupport.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

// The words "name=0|1" for what a program started reports of its signals.
std::string childSignals()
{
    std::string status;
    if (!CCommand::capture(qtest::judged("/bin/cat"), {"/proc/self/status"}, CCommand::Options(), status))
        return "no child\n";
    const unsigned long long blocked = qtest::signalMask(status, "SigBlk");
    const unsigned long long ignored = qtest::signalMask(status, "SigIgn");
    std::string words;
    for (const auto& [name, signal] : {std::pair{"TERM", SIGTERM}, std::pair{"HUP", SIGHUP}, std::pair{"USR1", SIGUSR1},
                                       std::pair{"PIPE", SIGPIPE}}) {
        words += std::string("blocked.") + name + "=" + (qtest::inMask(blocked, signal) ? "1" : "0") + "\n";
        words += std::string("ignored.") + name + "=" + (qtest::inMask(ignored, signal) ? "1" : "0") + "\n";
    }
    return words;
}

// Each stop signal sets the state, and the debug log's line names it and the step it came in,
// once, whether the step ends first or the state is asked first.
TEST(CInterruption, AStopSignalSetsTheStateAndNamesItsStep)
{
    struct Case
    {
        int signal;
        const char* name;
    };
    for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
        const qtest::ForkedResult result = qtest::inForkedChild([&c] {
            CInterruption::install();
            std::cout << "before=" << CInterruption::interrupted() << "\n" << std::flush;
            {
                const CInterruption::Step step("copia del modulo");
                raise(c.signal);
            }
            std::cout << "received=" << CInterruption::received() << "\n";
            std::cout << "interrupted=" << CInterruption::interrupted() << "\n";
            std::cout << "again=" << CInterruption::interrupted() << "\n";
            return 0;
        });
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.out;
        EXPECT_EQ(result.out, "before=0\nRicevuto il segnale di arresto " + std::string(c.name)
                                  + " durante il passo 'copia del modulo'.\nreceived=" + std::to_string(c.signal)
                                  + "\ninterrupted=1\nagain=1\n")
            << c.name;
    }
}

// The step named is the one going on when the signal came: an inner step while it lasts, the
// outer one again once it has ended, and "avvio" before any.
TEST(CInterruption, TheStepNamedIsTheOneGoingOn)
{
    struct Case
    {
        const char* what;
        int when; // 0: before any step, 1: in the inner step, 2: after it, in the outer one
        const char* step;
    };
    for (const Case c : {Case{"before any step", 0, "avvio"}, Case{"inner step", 1, "interna"},
                         Case{"after the inner step", 2, "esterna"}}) {
        const qtest::ForkedResult result = qtest::inForkedChild([&c] {
            CInterruption::install();
            if (c.when == 0) raise(SIGTERM);
            const CInterruption::Step outer("esterna");
            {
                const CInterruption::Step inner("interna");
                if (c.when == 1) raise(SIGTERM);
            }
            if (c.when == 2) raise(SIGTERM);
            return CInterruption::interrupted() ? 0 : 1;
        });
        EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.out;
        EXPECT_EQ(result.out,
                  std::string("Ricevuto il segnale di arresto SIGTERM durante il passo '") + c.step + "'.\n")
            << c.what;
    }
}

// A stop signal that the host ignored is not a request to stop, and stays ignored in every
// program started; one it blocked is caught all the same. A program started gets the host's
// mask without the signals caught, and SIGPIPE as the host left it.
TEST(CInterruption, TheMaskAndTheIgnoredSignalsGivenToChildren)
{
    const qtest::ForkedResult result = qtest::inForkedChild([] {
        signal(SIGHUP, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGUSR1);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        CInterruption::install();
        const sigset_t caught = CInterruption::caught();
        const sigset_t mask = CInterruption::maskOfChildren();
        std::cout << "caught.TERM=" << sigismember(&caught, SIGTERM) << "\ncaught.HUP=" << sigismember(&caught, SIGHUP)
                  << "\nmask.TERM=" << sigismember(&mask, SIGTERM) << "\nmask.USR1=" << sigismember(&mask, SIGUSR1)
                  << "\n";
        raise(SIGHUP);
        std::cout << "after.HUP=" << CInterruption::interrupted() << "\n" << childSignals() << std::flush;
        // A blocked stop signal reaches the launcher: install unblocked it.
        raise(SIGTERM);
        std::cout << "after.TERM=" << CInterruption::received() << "\n";
        return 0;
    });
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, "caught.TERM=1\ncaught.HUP=0\nmask.TERM=0\nmask.USR1=1\nafter.HUP=0\n"
                          "blocked.TERM=0\nignored.TERM=0\nblocked.HUP=0\nignored.HUP=1\n"
                          "blocked.USR1=1\nignored.USR1=0\nblocked.PIPE=0\nignored.PIPE=0\nafter.TERM="
                              + std::to_string(SIGTERM) + "\n");

    // A host that ignores SIGPIPE passes that on; the launcher itself ignores it either way.
    const qtest::ForkedResult ignoring = qtest::inForkedChild([] {
        signal(SIGPIPE, SIG_IGN);
        CInterruption::install();
        std::cout << childSignals();
        return 0;
    });
    EXPECT_TRUE(qtest::contains(ignoring.out, "ignored.PIPE=1\n")) << ignoring.out;
}

// A stop signal that reaches the launcher while it waits for a program is passed on to it:
// the program ends by that signal, and its ending counts as cut short.
TEST(CInterruption, AStopSignalIsPassedOnToTheProgramWaitedFor)
{
    const qtest::ForkedResult result = qtest::inForkedChild([] {
        CInterruption::install();
        CCommand::Ending ending;
        // The program asks its parent, the launcher, to stop, and then waits to be ended.
        const bool ran = CCommand::run(qtest::judged("/bin/sh"), {"-c", "kill -TERM $PPID; exec sleep 30"},
                                       CCommand::Options(), ending);
        std::cout << "ran=" << ran << "\ninterrupted=" << ending.interrupted
                  << "\ncutShort=" << CCommand::cutShort(ending) << "\nsignal=" << CCommand::endingSignal(ending)
                  << "\n";
        // Nothing more is started once asked to stop.
        const bool again = CCommand::run(qtest::judged("/bin/true"), {});
        std::cout << "again=" << again << "\n";
        return 0;
    });
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // The line about the signal comes with the first question that asks whether one came.
    EXPECT_EQ(result.out, "ran=1\ninterrupted=1\ncutShort=1\nsignal=" + std::to_string(SIGTERM)
                              + "\nRicevuto il segnale di arresto SIGTERM durante il passo 'avvio'.\nagain=0\n");
}

} // namespace
