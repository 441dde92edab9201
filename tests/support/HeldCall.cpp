/*
 * Builds command lines that put strace in front of a program, and follows the trace file to learn
 * when the program has reached the call to be held. A HeldCall keeps that trace in its own
 * temporary folder, so the object has to stay alive while the program runs. The expected order is
 * words(), then starting the program with them, then waitUntilInside(), which re-reads the trace
 * until it can decide.
 */
#include "HeldCall.h"

#include "Files.h"
#include "Processes.h"

#include <unistd.h>

namespace qtest {

std::vector<std::string> underStrace(const std::vector<std::string>& injections, const std::vector<std::string>& paths,
                                     const std::string& trace)
{
    std::vector<std::string> words{"/usr/bin/strace", "-D", "-o", trace.empty() ? "/dev/null" : trace};
    for (const std::string& path : paths) words.insert(words.end(), {"-P", path});
    for (const std::string& injection : injections) words.insert(words.end(), {"-e", "inject=" + injection});
    return words;
}

HeldCall::HeldCall(const std::string& path, const std::string& syscall, const std::string& delay, int when)
    : HeldCall(std::vector<std::string>{path}, syscall, delay, when)
{
}

HeldCall::HeldCall(std::vector<std::string> paths, const std::string& syscall, const std::string& delay, int when)
    : paths_(std::move(paths)), syscall_(syscall), delay_(delay), when_(when)
{
}

std::vector<std::string> HeldCall::words(const std::vector<std::string>& argv) const
{
    std::vector<std::string> words{"/usr/bin/strace", "-DD", "-o", dir_ / "trace"};
    bool ownPid = false;
    for (const std::string& path : paths_) {
        words.insert(words.end(), {"-P", path});
        // One path with the placeholder is enough to send the whole command through the shell
        // below.
        ownPid = ownPid || contains(path, "{pid}");
    }
    words.insert(words.end(), {"-e", "trace=" + syscall_, "-e",
                               "inject=" + syscall_ + ":" + delay_ + ":when=" + std::to_string(when_)});
    // The pid is not known until the process exists, so a shell has to fill it in. Its "exec" then
    // replaces the shell with strace instead of starting another process, which keeps the number
    // valid.
    if (ownPid) {
        // strace -DD keeps the program in the shell's process, so the shell's $$ is its pid.
        const auto quoted = [](const std::string& word) {
            std::string text = "'";
            // A single quote cannot stand inside a single-quoted shell word, so the quotes are
            // closed, an escaped quote is added and they are opened again: it's becomes 'it'\''s'.
            for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return text + "'";
        };
        std::string script = "exec";
        for (const std::string& word : words) {
            std::string shell;
            size_t from = 0;
            // Only the pid is left for the shell to expand; the text around it stays quoted. The
            // word /run/{pid}/x becomes '/run/'"$$"'/x', and the 5 is the length of "{pid}".
            for (size_t at; (at = word.find("{pid}", from)) != std::string::npos; from = at + 5) {
                shell += quoted(word.substr(from, at - from)) + "\"$$\"";
            }
            script += " " + shell + quoted(word.substr(from));
        }
        // The last "sh" fills $0, so that "$@" begins with the first word of argv, appended below.
        // The program's own words thus reach it without passing through the quoting.
        words = {"/bin/sh", "-c", script + " \"$@\"", "sh"};
    }
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::string HeldCall::trace() const
{
    return readFile(dir_ / "trace");
}

bool HeldCall::waitUntilInside(double seconds) const
{
    // strace writes a call's line before it holds the program: on entering the call for a
    // delay before it (the line's first half), on leaving it for a delay after it (the whole
    // line, marked "(DELAYED)"). The program stays stopped until the delay has passed.
    const bool afterTheCall = delay_.rfind("delay_exit", 0) == 0;
    bool inside = false;
    waitUntil(
        [&] {
            // The count starts again at each poll because the whole trace is read anew.
            int calls = 0;
            const auto isHeldCall = [&](const std::string& line) {
                for (size_t from = 0;;) {
                    const size_t comma = syscall_.find(',', from);
                    // The opening parenthesis makes the name match whole: with "mkdir,mkdirat" a
                    // line "mkdirat(..." fails against "mkdir(" and matches the second name.
                    if (line.rfind(syscall_.substr(from, comma - from) + "(", 0) == 0) return true;
                    if (comma == std::string::npos) return false;
                    from = comma + 1;
                }
            };
            for (const std::string& line : splitLines(trace())) {
                // Returning true here only ends the wait early. `inside` is still false, so the
                // caller learns that the program ended before it was held.
                if (contains(line, "+++ exited") || contains(line, "+++ killed")) return true;
                // With when_ = 2 the first matching line makes calls 1 and is skipped; the second
                // makes it 2 and is judged. A delay after the call also needs the "(DELAYED)"
                // mark, so a line still without it leads to another poll.
                if (!isHeldCall(line) || ++calls < when_) continue;
                inside = !afterTheCall || contains(line, "(DELAYED)");
                return inside;
            }
            return false;
        },
        seconds);
    return inside;
}

} // namespace qtest
