#!/bin/sh
# Every place of the host's tree (the catalogues, the master and staging folders, the run
# folder, the Java runtime, the Gerico folder, the carrier, the debug marker) is named by
# CTreeLayout in src/base/: a place spelled anywhere else would drift from the one the other
# modes use. The pieces looked for are those of the places' names; a text or comment that
# cannot ask the layout stays only where it is listed here, as "file|the line, trimmed|why".
cd "$1" || exit 2
allowed='
src/catalogue/CCatalogoRecords.cpp|// zk/, tempterm/zk/ or java/linux/.|a comment: the roots a record'"'"'s year and Java version must stay below
src/check/CUpdateCheck.cpp|"share/quorvane/examples/carrier-hat.sh)");|the reference carrier where the package installs it, not a place of the tree
'
found=$(find src \( -name '*.cpp' -o -name '*.h' \) -not -path 'src/base/CTreeLayout.*' -print0 \
    | xargs -0 grep -nE 'tempterm([^A-Za-z_]|$)|zk/|"zk"|java/linux|"java"|"gerico|gerico[/"]|ozl/|"ozl"|carrier-hat|\.dbg')
unlisted=$(printf '%s\n' "$found" | while IFS= read -r line; do
    [ -n "$line" ] || continue
    file=${line%%:*}
    code=$(printf '%s\n' "${line#*:*:}" | sed 's/^[[:space:]]*//;s/[[:space:]]*$//')
    # Through the environment: awk -v would read the backslashes of the code.
    printf '%s\n' "$allowed" | FILE=$file CODE=$code awk -F'|' '
        BEGIN { file = ENVIRON["FILE"]; code = ENVIRON["CODE"] }
        { n = split($0, f, "|") }
        n == 3 && f[1] == file && f[2] == code && f[3] != "" { hit = 1 }
        END { exit !hit }' || printf '%s\n' "$line"
done)
if [ -n "$unlisted" ]; then
    echo "places of the tree spelled outside src/base/CTreeLayout (ask CTreeLayout):"
    echo "$unlisted"
    exit 1
fi
