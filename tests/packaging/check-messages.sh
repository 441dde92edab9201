#!/bin/sh
# Every failure message the launcher can write (the reports beginning "ATTENZIONE" or
# "ATTENZIONE!", the start-up failures beginning "Errore : ", and the debug log's own
# "Impossibile aprire il file di log ", on standard output) has its row in the table of
# failure messages of docs/integration.md, and every row of that table names a message the
# sources still write. A message is read from the sources as C++ writes it: its string
# literals joined, each value put between them (a variable, a call) written as {…}.
# Arguments: the source folder.
set -eu
source=$1
guide="$source/docs/integration.md"
section="## Failure messages"
export LC_ALL=C

# One line per message: "file:line<TAB>text", the text with its line ends written as \n
# (as the guide writes them) and without the last ones.
messages() {
    find "$source/src" \( -name '*.cpp' -o -name '*.h' \) -print | sort | while read -r file; do
        awk -v name="${file#"$source/"}" -v q="'" '
        { text = text $0 "\n" }
        function hex(d) { return index("0123456789abcdef", tolower(d)) - 1 }
        # The literal that starts at position p (its opening quote), undone but for \n;
        # sets `after` to the position after its closing quote.
        function literal(p,    out, c, e, v) {
            out = ""
            for (p++; p <= n; p++) {
                c = substr(text, p, 1)
                if (c == "\"") break
                if (c != "\\") { out = out c; continue }
                e = substr(text, ++p, 1)
                if (e == "n") out = out "\\n"
                else if (e == "x") {
                    v = 0
                    while (substr(text, p + 1, 1) ~ /[0-9A-Fa-f]/) v = v * 16 + hex(substr(text, ++p, 1))
                    out = out sprintf("%c", v)
                } else out = out e
            }
            after = p + 1
            return out
        }
        function blanks(p) {
            while (p <= n && substr(text, p, 1) ~ /[ \t\n]/) p++
            return p
        }
        # The end of an expression that starts at p: the first +, ), ; or , outside brackets.
        function expression(p,    c, depth) {
            depth = 0
            for (; p <= n; p++) {
                c = substr(text, p, 1)
                if (c == "\"") { literal(p); p = after - 1; continue }
                if (c == "(" || c == "[" || c == "{") depth++
                else if ((c == ")" || c == "]" || c == "}") && depth-- == 0) return p
                else if (depth == 0 && (c == "+" || c == ";" || c == ",")) return p
            }
            return p
        }
        function lineOf(p) { return split(substr(text, 1, p), ignored, "\n") }
        END {
            n = length(text)
            for (i = 1; i <= n; i++) {
                c = substr(text, i, 1)
                two = substr(text, i, 2)
                if (two == "//") { i = index(substr(text, i), "\n") + i - 1; continue }
                if (two == "/*") { i = index(substr(text, i + 2), "*/") + i + 2; continue }
                if (c == q) {
                    for (i++; i <= n && substr(text, i, 1) != q; i++) if (substr(text, i, 1) == "\\") i++
                    continue
                }
                if (c != "\"") continue
                start = i
                message = literal(i)
                i = after - 1
                if (message !~ /^(ATTENZIONE|Errore : |Impossibile aprire il file di log )/) continue
                for (;;) {
                    p = blanks(after)
                    c = substr(text, p, 1)
                    if (c == "\"") { message = message literal(p); continue }
                    if (c != "+") break
                    p = blanks(p + 1)
                    if (substr(text, p, 1) == "\"") { message = message literal(p); continue }
                    after = expression(p)
                    message = message "{}"
                }
                i = after - 1
                sub(/(\\n)+$/, "", message)
                printf "%s:%d\t%s\n", name, lineOf(start), message
            }
        }' "$file"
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
