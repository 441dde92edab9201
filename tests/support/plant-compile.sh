#!/bin/sh
# A rule the compiler holds is only held if its old form still fails to compile: this
# compiles each form of a table as a source of a room, with that room's own command of the
# build (its include root, the header forced on it, its warnings), and checks that the form
# fails for the reason given, or compiles when it must. One line per form says what the
# compiler did.
#
#     plant-compile.sh TABLE SOURCE BUILD
#
# BUILD is a build folder configured from SOURCE (its compile_commands.json). The TABLE has
# one block per form:
#
#     @@ NAME | ROOM | fails REGEX  or  compiles
#     the source compiled, as many lines as it takes
#
# ROOM is a folder of src/ (engines, base/sys, ...); REGEX is looked for in what the compiler
# says (grep -E). A line "//@ NAME" in a block begins a file beside the source (a header it
# includes). Lines of the table that begin with @# are comments.
set -u
if [ "${1:-}" = --form ]; then
    # One form, in its own folder: the result in its folder's file "said".
    form=$2
    { read -r name; read -r room; read -r expect; } <"$form/meta"
    { read -r directory; read -r command; } <"$form/command"
    out=$(cd "$directory" && eval "$command -fsyntax-only -c \"\$form/planted.cpp\"" 2>&1)
    result=$?
    case $expect in
    compiles)
        if [ $result -eq 0 ]; then echo "ok      $name ($room): compiles"
        else echo "FAILED $name ($room): should compile, the compiler said:"; printf '%s\n' "$out" | sed 's/^/    /'; fi
        ;;
    fails\ *)
        regex=${expect#fails }
        said=$(printf '%s\n' "$out" | grep -E -- "$regex" | head -n 1 | sed "s|$form/||")
        if [ $result -ne 0 ] && [ -n "$said" ]; then echo "ok      $name ($room): fails, $said"
        else echo "FAILED $name ($room): should fail ($regex), the compiler said (status $result):"; printf '%s\n' "$out" | sed 's/^/    /'; fi
        ;;
    *) echo "FAILED $name ($room): no expectation $expect" ;;
    esac >"$form/said"
    exit 0
fi

table=$1 source=$(cd "$2" && pwd) build=$3
[ -f "$build/compile_commands.json" ] || { echo "$build has no compile_commands.json"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# For each room, the command that compiled one of its sources (the first one listed), without
# its object and its source: "directory TAB command", one room a line.
awk -v src="$source/src/" '
    function unquoted(s) {
        sub(/^[^:]*: "/, "", s)
        sub(/",?$/, "", s)
        gsub(/\\\\/, "\001", s)
        gsub(/\\"/, "\"", s)
        gsub("\001", "\\", s)
        return s
    }
    /^  "directory": / { directory = unquoted($0) }
    /^  "command": / { command = unquoted($0) }
    /^  "file": / {
        file = unquoted($0)
        if (substr(file, 1, length(src)) != src) next
        room = substr(file, length(src) + 1)
        sub(/\/[^\/]*$/, "", room)
        if (room in seen) next
        seen[room] = 1
        sub(/ -o [^ ]+/, "", command)
        at = 0
        for (i = index(command, " -c "); i > 0; i = index(substr(command, at + 1), " -c ")) at += i
        if (at > 0) command = substr(command, 1, at - 1)
        printf "%s\t%s\t%s\n", room, directory, command
    }
' "$build/compile_commands.json" >"$scratch/rooms"

awk -v forms="$scratch" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    /^@#/ { next }
    /^@@ / {
        n++
        split(substr($0, 4), field, / [|] /)
        dir = forms "/form" n
        system("mkdir \"" dir "\"")
        for (i = 1; i <= 3; i++) print trim(field[i]) > (dir "/meta")
        close(dir "/meta")
        out = dir "/planted.cpp"
        printf "" > out
        next
    }
    n && /^\/\/@ / { close(out); out = dir "/" substr($0, 5); printf "" > out; next }
    n { print > out }
' "$table"

status=0
for form in "$scratch"/form*; do
    room=$(sed -n 2p "$form/meta")
    line=$(awk -F'\t' -v room="$room" '$1 == room' "$scratch/rooms")
    if [ -z "$line" ]; then
        echo "FAILED $(sed -n 1p "$form/meta"): the build compiles no source of src/$room"
        status=1
        continue
    fi
    printf '%s\n' "$line" | awk -F'\t' '{ print $2; print $3 }' >"$form/command"
done
# A few at a time: each compile is short, and the machine runs other tests meanwhile.
for form in "$scratch"/form*; do
    [ -f "$form/command" ] && echo "$form"
done | xargs -P 4 -I{} /bin/sh "$0" --form {}
for form in $(ls -d "$scratch"/form* | sed 's/.*form//' | sort -n); do
    said="$scratch/form$form/said"
    [ -f "$said" ] || continue
    cat "$said"
    grep -q '^FAILED' "$said" && status=1
done
exit $status
