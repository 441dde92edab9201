#!/bin/sh
# Every failure message the launcher can write (the reports beginning "ATTENZIONE" or
# "ATTENZIONE!", the start-up failures beginning "Errore : ", and the debug log's own
# "Impossibile aprire il file di log ", on standard output) has its row in the table of
# failure messages of docs/integration.md, and every row of that table names a message the
# sources still write. A message is read from the sources as C++ writes it: its string
# literals joined, each value put between them (a variable, a call) written as {…}.
# Arguments: the source folder.
set -eu
tokens="$(cd "$(dirname "$0")/../.." && pwd)/tools/tokens.awk"
source=$1
guide="$source/docs/integration.md"
section="## Failure messages"
export LC_ALL=C

# One line per message: "file:line<TAB>text", the text with its line ends written as \n
# (as the guide writes them) and without the last ones; read from the sources' tokens
# (tools/tokens.awk), so that a comment is no message and a message split over lines is one.
messages() {
    find "$source/src" \( -name '*.cpp' -o -name '*.h' \) -print | sort | while read -r file; do
        awk -f "$tokens" "$file" | awk -F'\t' -v name="${file#"$source/"}" '
        { kind[NR] = $3; line[NR] = $2; text[NR] = $5 }
        function hex(d) { return index("0123456789abcdef", tolower(d)) - 1 }
        # The characters of a literal, undone but for \n.
        function literal(written,    out, n, p, c, e, v) {
            written = substr(written, index(written, "\"") + 1)
            for (n = length(written); n > 0 && substr(written, n, 1) != "\""; n--) {}
            out = ""
            for (p = 1; p < n; p++) {
                c = substr(written, p, 1)
                if (c != "\\") { out = out c; continue }
                e = substr(written, ++p, 1)
                if (e == "n") out = out "\\n"
                else if (e == "x") {
                    v = 0
                    while (substr(written, p + 1, 1) ~ /[0-9A-Fa-f]/) v = v * 16 + hex(substr(written, ++p, 1))
                    out = out sprintf("%c", v)
                } else out = out e
            }
            return out
        }
        END {
            for (i = 1; i <= NR; i++) {
                if (kind[i] != "str") continue
                start = i
                message = literal(text[i])
                if (message !~ /^(ATTENZIONE|Errore : |Impossibile aprire il file di log )/) continue
                # The texts put after it: literals beside it or after a +, each value
                # between them (up to the next + , ; or closing bracket) as {}.
                for (i++; i <= NR; ) {
                    if (kind[i] == "str") { message = message literal(text[i++]); continue }
                    if (text[i] != "+") break
                    if (kind[++i] == "str") { message = message literal(text[i++]); continue }
                    for (depth = 0; i <= NR; i++) {
                        t = text[i]
                        if (kind[i] == "str") continue
                        if (t == "(" || t == "[" || t == "{") depth++
                        else if ((t == ")" || t == "]" || t == "}") && depth-- == 0) break
                        else if (depth == 0 && (t == "+" || t == ";" || t == ",")) break
                    }
                    message = message "{}"
                }
                i--
                sub(/(\\n)+$/, "", message)
                printf "%s:%d\t%s\n", name, line[start], message
            }
        }'
    done
}

# The messages of the table: the code span of the first cell of every row, each {…} as {}.
rows() {
    awk -v section="$section" '
        $0 == section { inside = 1; next }
        inside && /^## / { inside = 0 }
        inside && /^\|/ {
            split($0, cells, "|")
            cell = cells[2]
            if (match(cell, /`[^`]+`/) == 0) next
            text = substr(cell, RSTART + 1, RLENGTH - 2)
            gsub(/\{[^}]*\}/, "{}", text)
            sub(/(\\n)+$/, "", text)
            print text
        }' "$guide"
}

found=$(messages)
table=$(rows)
[ -n "$found" ] || { echo "no failure message found in $source/src"; exit 1; }
grep -qxF -- "$section" "$guide" || { echo "docs/integration.md has no section \"$section\""; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "$found" | while IFS="$(printf '\t')" read -r where text; do
    printf '%s\n' "$table" | grep -qxF -- "$text" && continue
    printf '%s writes a failure message that docs/integration.md lacks. Add a row for it to\n' "$where"
    printf 'the table of section "%s" for where it is written, its first cell being\n' "$section"
    printf '    `%s`\n' "$(printf '%s' "$text" | sed 's/{}/{…}/g')"
    case $text in *"{}"*) printf '  with each {…} named for what it holds ({path}, {year}, ...),\n' ;; esac
    printf '  then its causes, the quorvane --check line that finds it (or none), and the fix.\n'
done >>"$out"
texts=$(printf '%s\n' "$found" | cut -f2-)
printf '%s\n' "$table" | grep -E '^(ATTENZIONE|Errore : |Impossibile aprire il file di log )' | while read -r text; do
    printf '%s\n' "$texts" | grep -qxF -- "$text" && continue
    printf 'docs/integration.md, "%s": no source writes\n    `%s`\n  any more; correct or remove its row.\n' \
        "$section" "$text"
done >>"$out"
[ -s "$out" ] || exit 0
cat "$out"
exit 1
