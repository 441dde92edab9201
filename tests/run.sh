#!/bin/sh
# The whole suite, the README's test command: installs what the machine lacks (.ci/setup),
# then configures, builds and runs every test with g++ (the `test` workflow), and again with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer (the `sanitize` workflow).
# CTEST_PARALLEL_LEVEL sets how many tests run at once (the number of processors by default).
#
#   tests/run.sh
set -eu
cd "$(dirname "$0")/.."
.ci/setup test
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL
cmake --workflow --preset test
cmake --workflow --preset sanitize
