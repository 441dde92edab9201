#!/bin/sh
# A program is started only once CWriteAccess has judged who could have written it: every
# source outside src/base/ that starts one through CCommand judges with CWriteAccess::judge.
cd "$1" || exit 2
found=""
for file in $(grep -rlE 'CCommand::(run|start)[[:space:]]*\(' src --include='*.cpp' | grep -v '^src/base/'); do
    grep -q 'CWriteAccess::judge' "$file" || found="$found $file"
done
if [ -n "$found" ]; then
    echo "programs started without CWriteAccess::judge in:$found"
    exit 1
fi
