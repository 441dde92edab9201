// Times two commands side by side: runs A and B alternately, each through /bin/sh -c,
// and prints the median wall time of each, the median of the ratios A/B of the runs
// made back to back (so that a machine whose load drifts does not tilt the figure), and
// the median CPU time (user + system, the command and everything it waited for).
//
//   quorvane_timer RUNS 'command A' 'command B'
//   -> a_wall_ms b_wall_ms ratio a_cpu_ms b_cpu_ms
//
// With --own-cpu it starts one program directly (no shell) and prints the median CPU
// time of that process alone, without the programs it started: read from the
// scheduler's account of the ended process before it is reaped.
//
//   quorvane_timer --own-cpu RUNS PROGRAM [ARGUMENT...]
//   -> own_cpu_ms
//
// With --peak it starts one program directly (no shell; any exit status but a signal is
// taken) and prints the median wall and CPU time of its runs and the largest resident size
// that the process reached in any of them.
//
//   quorvane_timer --peak RUNS PROGRAM [ARGUMENT...]
//   -> wall_ms cpu_ms max_rss_mb

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace {

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
};

double milliseconds(const timeval& t)
{
    return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

Sample runOnce(const std::string& command)
{
    timespec start;
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    // What the commands print is not part of the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
        std::exit(3);
    }
    Sample sample;
    sample.wallMs = (end.tv_sec - start.tv_sec) * 1000.0 + (end.tv_nsec - start.tv_nsec) / 1e6;
    sample.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The CPU time of the process alone, in milliseconds.
double ownCpuOnce(char** argv)
{
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    // The first field of schedstat: nanoseconds this task ran, its children not included.
    double nanoseconds = -1;
    if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r")) {
        if (std::fscanf(stat, "%lf", &nanoseconds) != 1) nanoseconds = -1;
        std::fclose(stat);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (nanoseconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cannot measure %s\n", argv[0]);
        std::exit(3);
    }
    return nanoseconds / 1e6;
}

// One run of the program, directly: wall and CPU time, and its largest resident size in KiB.
Sample peakOnce(char** argv, long& maxRssKb)
{
    timespec start;
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status)) {
        std::fprintf(stderr, "%s ended by a signal\n", argv[0]);
        std::exit(3);
    }
    Sample sample;
    sample.wallMs = (end.tv_sec - start.tv_sec) * 1000.0 + (end.tv_nsec - start.tv_nsec) / 1e6;
    sample.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    maxRssKb = std::max(maxRssKb, usage.ru_maxrss);
    return sample;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--own-cpu") {
        const int runs = std::atoi(argv[2]);
        std::vector<double> cpu;
        ownCpuOnce(argv + 3);
        for (int i = 0; i < runs; ++i) cpu.push_back(ownCpuOnce(argv + 3));
        std::printf("%.3f\n", median(cpu));
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "--peak") {
        const int runs = std::atoi(argv[2]);
        std::vector<double> wall, cpu;
        long maxRssKb = 0;
        for (int i = 0; i < runs; ++i) {
            const Sample sample = peakOnce(argv + 3, maxRssKb);
            wall.push_back(sample.wallMs);
            cpu.push_back(sample.cpuMs);
        }
        std::printf("%.1f %.1f %.1f\n", median(wall), median(cpu), maxRssKb / 1024.0);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RUNS 'command A' 'command B'\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<double> aWall, bWall, aCpu, bCpu, ratios;
    runOnce(argv[2]); // warm the caches of both sides once
    runOnce(argv[3]);
    for (int i = 0; i < runs; ++i) {
        // Alternate which side goes first, so neither always profits from the other's caches.
        const bool aFirst = i % 2 == 0;
        const Sample first = runOnce(aFirst ? argv[2] : argv[3]);
        const Sample second = runOnce(aFirst ? argv[3] : argv[2]);
        const Sample& a = aFirst ? first : second;
        const Sample& b = aFirst ? second : first;
        aWall.push_back(a.wallMs);
        bWall.push_back(b.wallMs);
        aCpu.push_back(a.cpuMs);
        bCpu.push_back(b.cpuMs);
        ratios.push_back(b.wallMs > 0 ? a.wallMs / b.wallMs : 0.0);
    }
    std::printf("%.2f %.2f %.3f %.2f %.2f\n", median(aWall), median(bWall), median(ratios), median(aCpu), median(bCpu));
    return 0;
}
