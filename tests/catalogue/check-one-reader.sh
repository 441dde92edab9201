#!/bin/sh
# The catalogue's lines are read in one place, CCatalogoControlli::visitRecords, which
# decides for every reader what a damaged line and a header are: a second loop over the
# lines in src/catalogue/ would be a second set of those decisions.
cd "$1" || exit 2
found=$(grep -nE 'readPiped(Line|Value)|CPSFile[[:space:]]+[A-Za-z_]+[[:space:]]*;' src/catalogue/*.cpp \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
count=$(printf '%s\n' "$found" | grep -c 'readPiped')
if [ "$count" -ne 1 ] || [ "$(printf '%s\n' "$found" | grep -c 'CPSFile')" -ne 1 ]; then
    echo "the catalogue is read outside visitRecords (walk it with visitRecords):"
    echo "$found"
    exit 1
fi
