#!/bin/sh
# The catalogue's lines are read in one place, CCatalogoControlli::visitRecords, which
# decides for every reader what a damaged line and a header are: a second loop over the
# lines in src/catalogue/ would be a second set of those decisions, whichever reader it took.
# Read from the sources' tokens (tools/tokens.awk): every line read (readPipedLine,
# readPipedValue, ReadLn, ReadLnPart) and every file of lines made (a CPSFile, a CDataFile)
# in src/catalogue/ is one listed here by the function it is in, as "file|function|what|why";
# a function has at most as many of each as it has lines here.
# Arguments: the source folder.
tokens="$(cd "$(dirname "$0")/../.." && pwd)/tools/tokens.awk"
cd "$1" || exit 2
allowed='
src/catalogue/CCatalogoRecords.cpp|CCatalogoControlli::visitRecords|CPSFile|the one walk over the catalogue
src/catalogue/CCatalogoRecords.cpp|CCatalogoControlli::visitRecords|readPipedLine|the one walk over the catalogue
'
found=$(find src/catalogue \( -name '*.cpp' -o -name '*.h' \) -exec awk -f "$tokens" {} + \
    | ALLOWED=$allowed awk -F'\t' '
        BEGIN {
            n = split(ENVIRON["ALLOWED"], lines, "\n")
            for (i = 1; i <= n; i++) if (split(lines[i], f, "|") == 4 && f[4] != "") left[f[1] "|" f[2] "|" f[3]]++
        }
        { file[NR] = $1; line[NR] = $2; kind[NR] = $3; scope[NR] = $4; text[NR] = $5 }
        END {
            for (i = 1; i <= NR; i++) {
                if (kind[i] != "id" || scope[i] == "") continue
                t = text[i]
                # A read: the reader called. A file of lines: one made, named or not.
                if ((t == "readPipedLine" || t == "readPipedValue" || t == "ReadLn" || t == "ReadLnPart") && text[i + 1] == "(") {
                } else if ((t == "CPSFile" || t == "CDataFile") && text[i + 1] != "::" && text[i + 1] != "&" && text[i + 1] != "*") {
                } else continue
                if (left[file[i] "|" scope[i] "|" t]-- > 0) continue
                printf "%s:%d: %s in %s\n", file[i], line[i], t, scope[i]
            }
        }')
if [ -n "$found" ]; then
    echo "the catalogue is read outside visitRecords (walk it with visitRecords):"
    echo "$found"
    exit 1
fi
