#!/bin/sh
# A launcher held by strace is acted on only once it is inside the held call: every hold
# goes through qtest::HeldCall, and the function that holds a launcher waits for that very
# hold (held.waitUntilInside()) after making it. A file of /proc is read through
# qtest::readProcFile, which survives a process that ends. A private mount namespace comes
# from qtest::enterPrivateMountNamespace or the fixture mountns: `unshare -m` (and a bare
# unshare(CLONE_NEWNS)) fails in a chroot, whose / is no mount point. Read from the tests'
# tokens (tools/tokens.awk), so that a comment naming waitUntilInside() waits for nothing.
# Arguments: the source folder.
tokens="$(cd "$(dirname "$0")/../.." && pwd)/tools/tokens.awk"
cd "$1" || exit 2
found=$(find tests -name '*.cpp' -not -path 'tests/support/*' -not -path 'tests/fixtures/*' -exec awk -f "$tokens" {} + \
    | awk -F'\t' '
        { file[NR] = $1; line[NR] = $2; kind[NR] = $3; scope[NR] = $4; text[NR] = $5 }
        # The characters of a string literal, as far as they tell a path or a delay.
        function value(literal) {
            literal = substr(literal, index(literal, "\"") + 1)
            return substr(literal, 1, length(literal) - 1)
        }
        function statementEnd(t) { return t == ";" || t == "{" || t == "}" }
        END {
            # A strace delay is given to qtest::HeldCall, in the statement that makes one.
            for (i = 1; i <= NR; i++) {
                if (kind[i] == "op" && statementEnd(text[i])) { start = i + 1; continue }
                if (kind[i] != "str" || value(text[i]) !~ /delay_(enter|exit)=/) continue
                for (j = start; j <= NR && !(kind[j] == "op" && statementEnd(text[j])) && text[j] != "HeldCall"; j++) {}
                if (text[j] != "HeldCall") {
                    printf "%s:%d: a strace delay outside qtest::HeldCall (nothing can wait until the launcher is held)\n", file[i], line[i]
                }
            }
            # Every hold made in a function is waited for by name, later in that function.
            for (i = 1; i <= NR; i++) {
                if (kind[i] != "id" || text[i] != "HeldCall" || scope[i] == "") continue
                name = ""
                # HeldCall NAME, std::unique_ptr<qtest::HeldCall> NAME, NAME = HeldCall(...) or
                # NAME = std::make_unique<qtest::HeldCall>(...).
                if (kind[i + 1] == "id") name = text[i + 1]
                else if (text[i + 1] == ">" && kind[i + 2] == "id") name = text[i + 2]
                else {
                    for (j = i - 1; j > 0 && file[j] == file[i] && (text[j] == "::" || text[j] == "qtest" || text[j] == "std" \
                                                                   || text[j] == "<" || text[j] == "make_unique"); j--) {}
                    if (text[j] == "=" && kind[j - 1] == "id") name = text[j - 1]
                }
                waited = 0
                for (j = i + 1; j <= NR && file[j] == file[i] && scope[j] == scope[i] && !waited; j++) {
                    waited = name != "" && text[j] == name && (text[j + 1] == "." || text[j + 1] == "->") \
                             && text[j + 2] == "waitUntilInside" && text[j + 3] == "("
                }
                if (!waited) {
                    printf "%s:%d: %s holds a launcher%s and never waits until it is inside (waitUntilInside())\n", \
                           file[i], line[i], scope[i], name == "" ? "" : " as " name
                }
            }
            # A mount namespace made by unshare: CLONE_NEWNS, or the unshare program given
            # a mount option in the same statement (or in one shell command), unless it only
            # makes another namespace inside one that mountns made ("--propagation",
            # "unchanged").
            for (i = 1; i <= NR; i++) {
                if (kind[i] == "id" && text[i] == "CLONE_NEWNS") {
                    printf "%s:%d: a mount namespace made with unshare(CLONE_NEWNS), which fails in a chroot (use mountns or qtest::enterPrivateMountNamespace)\n", file[i], line[i]
                    continue
                }
                if (kind[i] != "str") continue
                v = value(text[i])
                mount = v ~ /(^|[ \/;&|(])unshare( [^;&|]*)? (-m|--mount|--mount-proc)( |$)/
                if (!mount && v !~ /(^|\/)unshare$/) continue
                unchanged = 0
                for (j = i + 1; j <= NR && !(kind[j] == "op" && statementEnd(text[j])); j++) {
                    if (kind[j] != "str") continue
                    w = value(text[j])
                    if (w == "-m" || w == "--mount" || w == "--mount-proc" || w ~ /^--mount=/) mount = 1
                    if (w == "unchanged") unchanged = 1
                }
                if (mount && !unchanged) {
                    printf "%s:%d: a mount namespace made with unshare, which fails in a chroot (use mountns or qtest::enterPrivateMountNamespace)\n", file[i], line[i]
                }
            }
            # A read of /proc: a file opened or read with a path that begins with /proc/.
            for (i = 1; i <= NR; i++) {
                if (kind[i] != "id" || (text[i] != "ifstream" && text[i] != "fopen" && text[i] != "readFile")) continue
                j = i + 1
                if (text[i] == "ifstream" && kind[j] == "id") j++
                if (text[j] != "(" && text[j] != "{") continue
                depth = 0
                for (; j <= NR; j++) {
                    if (text[j] == "(" || text[j] == "{") depth++
                    else if ((text[j] == ")" || text[j] == "}") && --depth == 0) break
                    else if (kind[j] == "str" && value(text[j]) ~ /^\/proc\//) {
                        printf "%s:%d: a read of /proc that fails when its process has ended (use qtest::readProcFile)\n", file[i], line[i]
                        break
                    }
                }
            }
        }')
# The scripts the tests and the benchmarks run, as shell: the same rule, by their lines.
scripts=$(grep -nE '(^|[^a-z_/-])unshare( [^;&|]*)? (-m|--mount|--mount-proc)( |$)' tests/packaging/*.sh bench/run.sh \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*#' \
    | sed 's/$/ (a mount namespace made with unshare, which fails in a chroot: use the fixture mountns)/')
found=$(printf '%s\n%s' "$found" "$scripts" | sed '/^$/d')
if [ -n "$found" ]; then
    echo "$found"
    exit 1
fi
