#!/bin/sh
# One release everywhere: the version of CMakeLists.txt is what the launcher prints for
# --version and in its debug log banner, what the man page and the change log name.
# Arguments: the launcher, the project's version, the configured man page, the source folder.
set -eu
launcher=$1 version=$2 manpage=$3 source=$4
failed=0
check() { # what, found, expected
    if [ "$2" != "$3" ]; then
        echo "$1: '$2', expected '$3'"
        failed=1
    fi
}

check "quorvane --version" "$("$launcher" --version)" "quorvane $version"
check "quorvane -v" "$("$launcher" " -v ")" "quorvane $version"

host=$(mktemp -d)
trap 'rm -rf "$host"' EXIT
mkdir "$host/bin"
cp "$launcher" "$host/bin/quorvane"
touch "$host/bin/quorvane.dbg"
sh -c 'echo $$ > "$0/pid"; exec "$0/bin/quorvane" a b c d e f' "$host"
log=/tmp/quorvane-$(cat "$host/pid").log
check "debug log banner" "$(sed -n 2p "$log")" "rel. $version"
rm -f "$log"

check "man page" "$(sed -n 's/^\.TH QUORVANE 1 "[^"]*" "quorvane \([^"]*\)".*/\1/p' "$manpage")" "$version"
check "CHANGELOG.md" "$(sed -n 's/^## \[\([0-9][^]]*\)\].*/\1/p' "$source/CHANGELOG.md" | head -n 1)" "$version"
# Nowhere else may a release be written.
others=$(grep -rnE '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+' "$source/README.md" "$source/docs" "$source/src" \
             "$source/examples" "$source/tests" "$source/CONTRIBUTING.md" "$source/ARCHITECTURE.md" 2>/dev/null | grep -v -e '1\.6\.0_20' -e '0\.0\.0\.0' -e '127\.0\.0\.1' || true)
if [ -n "$others" ]; then
    echo "a release written outside CMakeLists.txt and CHANGELOG.md:"
    echo "$others"
    failed=1
fi
exit $failed
