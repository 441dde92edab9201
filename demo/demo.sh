#!/bin/sh
# The demo: builds the launcher and the demo engines (nothing else), installs them into a
# fresh demo host tree and runs every mode once, showing each command and what it left.
#
#   demo/demo.sh
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
# What a fresh machine lacks for the build and the demo (.ci/packages).
"$source/.ci/setup" demo
build="$source/build-demo"
mkdir -p "$build"
# The build speaks only when it fails.
cd "$source"
if ! { cmake --preset demo && cmake --build --preset demo; } >"$build/setup.log" 2>&1; then
    cat "$build/setup.log" >&2
    echo "demo: the build failed (the whole output is above and in $build/setup.log)" >&2
    exit 1
fi
. "$build/demo.env"
exec /bin/sh "$source/demo/run-demo.sh" "$build" "$source" "$jars" "$java" "$host"
