#!/bin/sh
# Writes the Debian package's changelog from CHANGELOG.md: one entry per release, its items
# as the entry's lines (wrapped at 78 columns), dated from the release's heading.
# Arguments: CHANGELOG.md, the maintainer ("name <address>"), the file to write.
set -eu
source=$1 maintainer=$2 out=$3
awk -v maintainer="$maintainer" '
function flush_item(   n, words, i, line) {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
        line = line " " words[i]
    }
    print line
    item = ""
}
function close_entry(   cmd, stamp) {
    flush_item()
    if (version != "") {
        cmd = "LC_ALL=C date -u -R -d " date
        cmd | getline stamp
        close(cmd)
        printf "\n -- %s  %s\n\n", maintainer, stamp
    }
    version = ""
}
/^## \[[0-9]/ {
    close_entry()
    version = $2; gsub(/[][]/, "", version)
    date = $4
    printf "quorvane (%s) unstable; urgency=medium\n\n", version
    next
}
/^## / { close_entry(); next }
version == "" { next }
/^### / { flush_item(); sub(/^### /, ""); printf "  [ %s ]\n", $0; next }
/^- / { flush_item(); sub(/^- /, ""); item = $0; next }
/^  [^ ]/ && item != "" { sub(/^  /, ""); item = item " " $0; next }
{ flush_item() }
END { close_entry() }
' "$source" >"$out.new"
mv "$out.new" "$out"
