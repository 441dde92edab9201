#!/bin/sh
# A room of src/ sees only its own folder and the rooms it links, through its include root;
# an include that climbs out of a folder ("..") or that a macro names would reach past that
# root, relative to the file that includes it. The build runs this over every file of a
# room before it compiles one: it names each such include and fails.
#
#     tools/check-includes.sh FILE...
#     tools/check-includes.sh SOURCE-FOLDER    (every source of its src/)
tokens="$(cd "$(dirname "$0")" && pwd)/tokens.awk"
if [ $# -eq 1 ] && [ -d "$1" ]; then
    cd "$1" || exit 2
    find src \( -name '*.cpp' -o -name '*.h' \) -exec awk -f "$tokens" {} +
elif [ $# -gt 0 ]; then
    awk -f "$tokens" "$@"
fi | awk -F'\t' '
    # After an #include, the header its first token names; an include named by anything
    # else (a macro) cannot be checked.
    $3 == "#" { include = $5 == "include" || $5 == "include_next"; first = 1; next }
    !include { next }
    $3 == "eod" { include = 0; next }
    !first { next }
    {
        first = 0
        name = substr($5, 2, length($5) - 2)
        if ($3 != "hdr") {
            printf "%s:%d: #include %s: an include names its header itself, not through a macro\n", $1, $2, $5
            status = 1
        } else if (("/" name "/") ~ /\/\.\.\//) {
            printf "%s:%d: #include %s: no include climbs out of a folder (..): name it from the room'"'"'s include root\n", $1, $2, $5
            status = 1
        }
    }
    END { exit status }'
