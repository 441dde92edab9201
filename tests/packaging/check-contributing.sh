#!/bin/sh
# The example test of CONTRIBUTING.md is a test as the suite's are: it keeps the form of
# .clang-format and compiles as written, with the include paths of the end-to-end tests.
# Arguments: the source folder, the C++ compiler.
set -eu
source=$1 compiler=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sed -n '/^```cpp$/,/^```$/p' "$source/CONTRIBUTING.md" | sed '1d;$d' >"$out/ExampleTest.cpp"
[ -s "$out/ExampleTest.cpp" ] || { echo "CONTRIBUTING.md shows no example test"; exit 1; }
cp "$source/.clang-format" "$out/"
(cd "$out" && clang-format --dry-run --Werror ExampleTest.cpp)
"$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$source/tests/support" -I"$source/src" "$out/ExampleTest.cpp"
