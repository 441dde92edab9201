#!/usr/bin/env python3
"""What the tests run, against what `.ci/setup test` makes sure of: every program that a test
of tests/run.sh starts (by its path in the C++ tests, by its name in the shell code of the
tests, the benchmarks, the demo, the set-up script, the reference carrier and the CMake test
commands) comes from a package that .ci/packages marks for `test`, from one that such a
package depends on, or from one that every Debian machine has (Essential or of priority
required). Fails naming each program that comes from elsewhere, with the file that runs it.

    check-test-packages.py SOURCE
"""

import glob
import os
import re
import shutil
import subprocess
import sys

# The words that start a command in shell code: the start of a line or of a string, and what
# follows an operator, a keyword or a command that runs another.
SEPARATOR = re.compile(r"\|\||&&|[|;&(){}`]|\$\(|\b(?:then|do|else|elif|if|while|until|exec|xargs|env|command|"
                       r"nice|setsid|time|!)(?=\s)")
WORD = re.compile(r"^(?:/(?:usr/)?s?bin/[A-Za-z0-9_.+-]+|[A-Za-z][A-Za-z0-9_.+-]*)$")
# Programs that a test uses only when the machine has them: the benchmarks measure their
# rows of perf's counts only with perf.
OPTIONAL = {"perf"}
# Programs that the tests make themselves, in a private mount namespace.
OWN = {"/usr/bin/xdg-open", "/usr/bin/quorvane"}
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")
# Builtins and keywords that are also programs on some machines; the shell runs its own.
BUILTINS = {"echo", "printf", "test", "true", "false", "kill", "read", "cd", "pwd", "set", "shift", "exit",
            "return", "trap", "wait", "umask", "export", "unset", "local", "eval", "exec", "command", "type",
            "getopts", "case", "esac", "fi", "done", "for", "in", "[", "break", "continue"}


def shellFiles(source):
    files = glob.glob(os.path.join(source, "tests", "**", "*.sh"), recursive=True)
    files += glob.glob(os.path.join(source, "bench", "*.sh"))
    files += glob.glob(os.path.join(source, "demo", "*.sh"))
    files += [os.path.join(source, ".ci", "setup"), os.path.join(source, "examples", "carrier-hat.sh")]
    return sorted(files)


def unquoted(code):
    """Shell code with what its quotes hold replaced by a word, but for the code inside them:
    a single-quoted string handed to a shell (after -c) and what $(...) runs in a
    double-quoted one. Comments and the bodies of here-documents (data) are left out."""
    out, i, n = [], 0, len(code)
    heredocs = []
    while i < n:
        c = code[i]
        if c == "\n" and heredocs:
            out.append(c)
            end = heredocs.pop(0)
            lines = code[i + 1:].split("\n")
            skipped = 0
            for line in lines:
                skipped += len(line) + 1
                if line.strip() == end:
                    break
            i += 1 + skipped
            continue
        if c == "#" and (i == 0 or code[i - 1] in " \t\n;(&|"):
            while i < n and code[i] != "\n":
                i += 1
            continue
        if code.startswith("<<", i):
            match = re.match(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", code[i:])
            if match:
                heredocs.append(match.group(1))
                i += match.end()
                continue
        if c == "\\":
            out.append(code[i:i + 2])
            i += 2
            continue
        if c == "'":
            end = code.find("'", i + 1)
            end = n if end < 0 else end
            inner = code[i + 1:end]
            shell = re.search(r"-c\s*$", "".join(out[-8:]))
            out.append(" ; " + unquoted(inner) + " ; " if shell else "Q")
            i = end + 1
            continue
        if c == '"':
            j, depth, runs = i + 1, 0, []
            start = None
            while j < n:
                if code[j] == "\\":
                    j += 2
                    continue
                if code.startswith("$(", j):
                    if depth == 0:
                        start = j + 2
                    depth += 1
                    j += 2
                    continue
                if code[j] == ")" and depth > 0:
                    depth -= 1
                    if depth == 0:
                        runs.append(code[start:j])
                elif code[j] == '"' and depth == 0:
                    break
                j += 1
            out.append("Q" + "".join(" ; " + unquoted(run) + " ; " for run in runs))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def commandWords(code):
    """The words in command position in a piece of shell code."""
    words = []
    for line in unquoted(code).splitlines():
        # The patterns of a case arm ("GET | POST)") are no commands.
        line = re.sub(r"^\s*\(?[^()&;|\s]+(?:\s*\|\s*[^()&;|\s]+)*\)", "", line)
        for segment in SEPARATOR.split(line):
            parts = segment.strip().split()
            while parts and ASSIGNMENT.match(parts[0]):
                parts.pop(0)
            if parts:
                word = parts[0]
                if WORD.match(word) and word not in BUILTINS:
                    words.append(word)
    return words


def functions(code):
    return set(re.findall(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(\)", code, re.M))


def cppStrings(text):
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    return [re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), s)
            for s in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text)]


def needed(source):
    """(program, file) for every program the tests run."""
    found = []
    for path in shellFiles(source):
        code = open(path, encoding="utf-8", errors="replace").read()
        own = functions(code) | OPTIONAL
        found += [(word, path) for word in commandWords(code) if word not in own]
    for path in glob.glob(os.path.join(source, "tests", "**", "*.cpp"), recursive=True) + glob.glob(
            os.path.join(source, "tests", "**", "*.h"), recursive=True):
        text = open(path, encoding="utf-8", errors="replace").read()
        strings = cppStrings(text)
        for i, string in enumerate(strings):
            if re.match(r"^/(usr/)?s?bin/[A-Za-z][A-Za-z0-9_.+-]*$", string):
                found.append((string, path))
            # The code handed to a shell, and the words of commands a test builds.
            if i > 0 and strings[i - 1] == "-c" or re.search(r"&&|\|\||\$\(|; ", string):
                found += [(word, path) for word in commandWords(string)]
    for path in glob.glob(os.path.join(source, "**", "CMakeLists.txt"), recursive=True):
        if "/build" in path[len(source):]:
            continue
        text = open(path, encoding="utf-8", errors="replace").read()
        for command in re.findall(r"add_test\(NAME\s+\S+\s+COMMAND\s+/bin/sh\s+-c\s+\"((?:[^\"\\]|\\.)*)\"", text):
            found += [(word, path) for word in commandWords(command.replace('\\"', '"'))]
    return found


def packages():
    """Every installed package: whether every Debian machine has it, and what it needs."""
    listing = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Essential}\t${Priority}\t${Depends}, "
                              "${Pre-Depends}\t${Provides}\t${db:Status-Abbrev}\n"], capture_output=True, text=True,
                             check=True).stdout
    base, needs, provided = set(), {}, {}
    for line in listing.splitlines():
        name, essential, priority, depends, provides, status = line.split("\t")
        if not status.startswith("ii"):
            continue
        if essential == "yes" or priority == "required":
            base.add(name)
        needs[name] = [[re.sub(r"[\s(:].*", "", choice.strip()) for choice in alternatives.split("|")]
                       for alternatives in depends.split(",") if alternatives.strip()]
        for virtual in provides.split(","):
            if virtual.strip():
                provided.setdefault(re.sub(r"[\s(:].*", "", virtual.strip()), set()).add(name)
    return base, needs, provided


def closure(roots, needs, provided):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for real in ({name} if name in needs else set()) | provided.get(name, set()):
            if real in seen:
                continue
            seen.add(real)
            for alternatives in needs.get(real, []):
                todo.extend(alternatives)
    return seen


def owners(programs):
    """The package of each program, found by its path or, for a bare name, on the PATH: None
    for a program this machine lacks, "" for one that no package installed."""
    paths, candidates = {}, {}
    for program in programs:
        path = program if program.startswith("/") else shutil.which(program)
        if not path or not os.path.exists(path):
            paths[program] = None
            continue
        paths[program] = path
        forms = {path, os.path.realpath(path)}
        for form in list(forms):
            forms.add("/usr" + form if not form.startswith("/usr/") else form[len("/usr"):])
        candidates[program] = forms
    every = sorted(set().union(*candidates.values())) if candidates else []
    listing = subprocess.run(["dpkg", "-S", *every], capture_output=True, text=True).stdout if every else ""
    byPath = {}
    for line in listing.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        package, path = line.split(": ", 1)
        byPath[path.strip()] = package.split(",")[0].split(":")[0].strip()
    found = {}
    for program, path in paths.items():
        if path is None:
            found[program] = None
        else:
            found[program] = next((byPath[f] for f in sorted(candidates[program]) if f in byPath), "")
    return found


def main(argv):
    source = argv[1]
    listed = []
    for line in open(os.path.join(source, ".ci", "packages"), encoding="utf-8"):
        words = line.split()
        if words and not words[0].startswith("#") and "test" in words[1].split(","):
            listed.append(words[0])
    base, needs, provided = packages()
    missingListed = [p for p in listed if p not in needs]
    sure = closure(listed, needs, provided) | base
    failed = False
    for name in missingListed:
        print(".ci/packages names %s for the tests, which this machine lacks (run .ci/setup test)" % name)
        failed = True
    runs = [(program, path) for program, path in needed(source) if program not in OWN]
    packageOf = owners({program for program, _ in runs})
    reported = set()
    for program, path in runs:
        package = packageOf[program]
        if program in reported or (package is not None and package != "" and package in sure):
            continue
        # A bare word that names no program here is no command (a word of a message).
        if package is None and not program.startswith("/"):
            continue
        where = os.path.relpath(path, source)
        if package is None:
            print("%s runs %s, which this machine does not have" % (where, program))
        elif package == "":
            if not program.startswith("/"):
                continue
            print("%s runs %s, which no package installed" % (where, program))
        else:
            print("%s runs %s (package %s), which .ci/packages does not make sure of for the tests" %
                  (where, program, package))
        reported.add(program)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
