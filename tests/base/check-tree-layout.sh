#!/bin/sh
# Every place of the host's tree (the catalogues, the master and staging folders, the run
# folder, the Java runtime, the Gerico folder, the carrier, the debug marker) is named by
# CTreeLayout in src/base/: a place spelled anywhere else would drift from the one the other
# modes use. What is looked for are the pieces of the places' names in the texts of the code
# (tools/tokens.awk: comments are no code), each text alone and joined to the texts it is
# put together with ("java/" + "linux/", "java/" "linux/", std::string("java/") + ...). A
# text that names such a piece for another reason stays only where it is listed here, as
# "file|function|piece|why".
# Arguments: the source folder.
tokens="$(cd "$(dirname "$0")/../.." && pwd)/tools/tokens.awk"
cd "$1" || exit 2
allowed='
src/check/CUpdateCheck.cpp|CUpdateCheck::checkCarrier|carrier-hat|the reference carrier where the package installs it, not a place of the tree
'
found=$(find src \( -name '*.cpp' -o -name '*.h' \) -not -path 'src/base/CTreeLayout.*' -exec awk -f "$tokens" {} + \
    | ALLOWED=$allowed awk -F'\t' '
        BEGIN {
            n = split(ENVIRON["ALLOWED"], lines, "\n")
            for (i = 1; i <= n; i++) if (split(lines[i], f, "|") == 4 && f[4] != "") ok[f[1] "|" f[2] "|" f[3]] = 1
        }
        # The characters of a literal as written, without its prefix, quotes and suffix.
        function value(literal,    quote, raw, body) {
            quote = index(literal, "\"")
            raw = quote > 1 && substr(literal, quote - 1, 1) == "R"
            body = substr(literal, quote + 1)
            body = substr(body, 1, last(body, "\"") - 1)
            if (raw) {
                body = substr(body, index(body, "(") + 1)
                body = substr(body, 1, last(body, ")") - 1)
            }
            return body
        }
        function last(s, c,    i) {
            for (i = length(s); i > 0; i--) if (substr(s, i, 1) == c) return i
            return 0
        }
        # The pieces of the places that `text` names: an exact text alone (`exact`), or a
        # piece of a text joined with its neighbours.
        function pieces(text, exact,    found) {
            found = ""
            if (exact && (text == "zk" || text == "java" || text == "ozl")) found = found " " text
            if (exact && text ~ /^gerico|gerico$/) found = found " gerico"
            if (text ~ /tempterm([^A-Za-z_]|$)/) found = found " tempterm"
            if (index(text, "zk/")) found = found " zk/"
            if (index(text, "java/linux")) found = found " java/linux"
            if (index(text, "gerico/")) found = found " gerico/"
            if (index(text, "ozl/")) found = found " ozl/"
            if (index(text, "carrier-hat")) found = found " carrier-hat"
            if (index(text, ".dbg")) found = found " .dbg"
            return found
        }
        function report(text, exact, at,    list, n, i) {
            n = split(pieces(text, exact), list, " ")
            for (i = 1; i <= n; i++) {
                if ((file[at] "|" scope[at] "|" list[i]) in ok) continue
                printf "%s:%d: \"%s\" names %s\n", file[at], line[at], text, list[i]
            }
        }
        # Between two texts that are put together: +, brackets, a conversion to a string.
        function joins(t) {
            return t == "+" || t == "(" || t == ")" || t == "::" || t == "std" || t == "string" || t == "string_view" \
                   || t == "XString"
        }
        {
            if ($1 != previousFile || !($3 == "str" || ($3 == "op" || $3 == "id") && joins($5))) flush()
            previousFile = $1
            if ($3 != "str") next
            v = value($5)
            file[NR] = $1
            line[NR] = $2
            scope[NR] = $4
            if (count++ == 0) runAt = NR
            run = run v
            report(v, 1, NR)
        }
        function flush() {
            if (count > 1) report(run, 0, runAt)
            run = ""
            count = 0
        }
        END { flush() }' | sort -u)
if [ -n "$found" ]; then
    echo "places of the tree spelled outside src/base/CTreeLayout (ask CTreeLayout):"
    echo "$found"
    exit 1
fi
