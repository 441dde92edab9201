#!/bin/sh
# A CResult cannot be dropped unlooked at, nor taken for a truth value: each form below must
# fail to compile, under the warnings of the build, while the form that asks ok() compiles.
# Usage: check-result.sh SOURCE_DIR COMPILER
src=$1/src
compiler=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
status=0
compiles() {
    {
        printf '#include "base/CResult.h"\n'
        printf 'CResult<int> find() { return 1; }\nCResult<void> stage() { return {}; }\n'
        printf 'int use() {\n%s\nreturn 0;\n}\n' "$1"
    } > "$work/planted.cpp"
    "$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$src" "$work/planted.cpp" 2> "$work/errors"
}
if ! compiles 'const CResult<int> r = find(); if (!r.ok()) return r.failure().error; return r.value();'; then
    echo "the form that looks at the result does not compile:"
    cat "$work/errors"
    status=1
fi
for planted in \
    'find();' \
    'stage();' \
    'if (find()) return 1;' \
    'bool found = find(); return found;' \
    'int year = find(); return year;' \
    'return find() ? 1 : 0;' \
    'if (!stage()) return 1;'; do
    if compiles "$planted"; then
        echo "compiles, and must not: $planted"
        status=1
    fi
done
exit $status
