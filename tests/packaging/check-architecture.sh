#!/bin/sh
# ARCHITECTURE.md draws the rooms as the build links them: each room's line in its drawing
# names the rooms that room's quorvane_room(... LINKS ...) in CMakeLists.txt names, no more
# and no fewer, and every room of the build has its line.
# Arguments: the source folder.
set -eu
source=$1
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "room: linked rooms" from the build, one line per room, the linked rooms sorted.
awk '
/^quorvane_room\(/ { text = ""; inside = 1 }
inside { text = text " " $0 }
inside && /\)/ {
    inside = 0
    sub(/^ *quorvane_room\( */, "", text)
    n = split(text, words, /[ \t)]+/)
    links = ""; taking = 0
    for (i = 2; i <= n; i++) {
        if (words[i] == "LINKS") { taking = 1; continue }
        if (words[i] == "SOURCES" || words[i] == "FLOOR") { taking = 0; continue }
        if (taking && words[i] ~ /^quorvane_/ && words[i] != "quorvane_version") {
            sub(/^quorvane_/, "", words[i]); links = links " " words[i]
        }
    }
    print words[1] ":" links
}' "$source/CMakeLists.txt" | while IFS=: read -r room links; do
    printf '%s:%s\n' "$room" "$(printf '%s\n' $links | sort | tr '\n' ' ' | sed 's/ $//')"
done | sort >"$work/built"

# The same from the drawing: a line "level  src/{folder}/  links  what", the folder's last
# part naming the room, "(the floor)" linking none.
awk '
/^## The rooms/ { section = 1; next }
/^## / { section = 0 }
section && /^```/ { block = !block; next }
section && block && $1 ~ /^[0-9]+$/ && $2 ~ /^src\// {
    room = $2; sub(/^src\//, "", room); sub(/\/$/, "", room); sub(/^.*\//, "", room)
    rest = $0; sub(/^ *[0-9]+ +src\/[^ ]+ +/, "", rest)
    links = ""
    if (rest !~ /^\(the floor\)/) {
        split(rest, parts, /  +/); n = split(parts[1], names, /, */)
        for (i = 1; i <= n; i++) links = links " " names[i]
    }
    print room ":" links
}' "$source/ARCHITECTURE.md" | while IFS=: read -r room links; do
    printf '%s:%s\n' "$room" "$(printf '%s\n' $links | sort | tr '\n' ' ' | sed 's/ $//')"
done | sort >"$work/drawn"

if [ ! -s "$work/built" ]; then echo "no room found in CMakeLists.txt"; exit 1; fi
if ! diff -u "$work/built" "$work/drawn" >"$work/diff"; then
    echo "ARCHITECTURE.md draws the rooms otherwise than CMakeLists.txt links them (- built, + drawn):"
    tail -n +3 "$work/diff"
    exit 1
fi
echo "ok: $(wc -l <"$work/built") rooms drawn as the build links them"
