#pragma once

// What the tests that signal a launcher share (HostSignalsTest.cpp, SignalledProgramsTest.cpp,
// InterruptionTest.cpp, CheckInterruptionTest.cpp): the tree, the reports the runs end with,
// a launcher started as the leader of a process group, and the fixture.
#include "HostTree.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace hostsignals {

using qtest::HostTree;

inline const std::string CATALOGUE =
    qtest::catalogue({qtest::SogeiRecord(), qtest::bigRecord(), qtest::dcmRecord(), qtest::gericoRecord()});

inline const char* const DGN_FAILED =
    "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n";
inline const char* const WRI_FAILED =
    "ATTENZIONE\nIl comando di generazione del file WRI e' fallito, non ha prodotto alcun file!\n\n";
inline const char* const GERICO_FAILED = "ATTENZIONE\nIl motore di Gerico 2011 non ha generato il file di esito!\n\n";
inline const char* const STAGING_FAILED =
    "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n";
inline const char* const RESTORE_FAILED =
    "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n";
inline const char* const UPDATE_TITLE = "Aggiornamento controllo Sogei\n-----------------------------\n\n";
inline const char* const INTERRUPTED = "ATTENZIONE!\nAggiornamento interrotto!\n\n";

inline std::string signalLine(const std::string& signal, const std::string& step)
{
    return "Ricevuto il segnale di arresto " + signal + " durante il passo '" + step + "'.\n";
}

// A program started as the leader of a process group of its own. Every wait for it has a
// deadline, after which the whole group is killed, and a test that stops before its wait
// (a failed assertion) kills the group too, so that nothing waits for ever.
class Launcher
{
public:
    Launcher(const std::vector<std::string>& argv, const qtest::RunOptions& options) : child_(argv, options) {}
    ~Launcher()
    {
        if (!waited_) kill(-child_.pid(), SIGKILL);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    pid_t pid() const { return child_.pid(); }

    qtest::RunResult wait(double seconds)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        const pid_t group = child_.pid();
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) {
                kill(-group, SIGKILL);
            }
        });
        qtest::RunResult result = child_.wait();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
        waited_ = true;
        return result;
    }

private:
    qtest::Child child_;
    bool waited_ = false;
};

// Kills whatever still runs with `text` in its command line (what a launcher left behind)
// and waits until it has gone.
inline void killLeftovers(const std::string& text)
{
    qtest::waitUntil(
        [&] {
            const std::vector<pid_t> left = qtest::processesNaming(text);
            for (const pid_t pid : left) kill(pid, SIGKILL);
            return left.empty();
        },
        10);
}

class HostSignals : public testing::Test
{
protected:
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
        host.makeDirs("in");
        host.makeDirs("st");
        host.makeDirs("out");
    }

    void TearDown() override { killLeftovers(host.root()); }

    qtest::RunOptions options() const
    {
        qtest::RunOptions o;
        o.cwd = host.root();
        o.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
        o.newProcessGroup = true;
        return o;
    }

    // The pid of the fixture program of `role` ("dgn", "wri", "gerico") once it has started
    // and its record is whole; 0 when none started in time.
    pid_t started(const std::string& role) const
    {
        pid_t pid = 0;
        qtest::waitUntil([&] {
            if (host.records(role).empty()) return false;
            for (const std::string& name : qtest::listDir(host.path("records"))) {
                if (name.rfind(role + "-", 0) == 0) pid = std::stoi(name.substr(role.size() + 1));
            }
            return true;
        });
        return pid;
    }

    // Whether every file is there and not empty, waited for.
    bool written(const std::vector<std::string>& files) const
    {
        return qtest::waitUntil([&] {
            for (const std::string& file : files) {
                if (!host.has(file) || qtest::readFile(host.path(file)).empty()) return false;
            }
            return true;
        });
    }

    void carrier(const std::string& script) const
    {
        host.write("ozl/carrier-hat.sh", script);
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    }

    // Clears what a case left: the inputs and outputs, the records, the staging.
    void clear() const
    {
        host.clearRecords();
        for (const char* folder : {"in", "st", "out", "tempterm"}) {
            qtest::removeAll(host.path(folder));
        }
        host.makeDirs("in");
        host.makeDirs("st");
        host.makeDirs("out");
    }

    // The debug log of a run that has ended, removed from /tmp.
    static std::string logOf(const qtest::RunResult& result)
    {
        const std::string path = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::withoutStamps(qtest::readFile(path));
        qtest::removeAll(path);
        return log;
    }

    HostTree host;
};

} // namespace hostsignals
