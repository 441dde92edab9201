#!/bin/sh
# The whole suite, the README's test command: installs what the machine lacks (.ci/setup),
# then runs three parts, each whatever the ones before it gave: every test with g++ (the
# `test` workflow: configure, build, run), the whole fault table over that build (label
# `faults`), and every test again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (the `sanitize` workflow). It ends with one summary of what
# failed, part by part and test by test, and exits with status 1 when anything did.
# CTEST_PARALLEL_LEVEL sets how many tests run at once (the number of processors by default).
#
#   tests/run.sh
set -u
cd "$(dirname "$0")/.." || exit 1
.ci/setup test || exit 1
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL

summary=$(mktemp) || exit 1
trap 'rm -f "$summary"' EXIT
# Runs one part; when it fails, notes it in the summary with the tests that failed in it
# (CTest's list of them in the part's build folder, made afresh by the part).
part() { # what, build folder, command...
    what=$1 build=$2
    shift 2
    echo "tests/run.sh: $what: $*"
    failures="$build/Testing/Temporary/LastTestsFailed.log"
    rm -f "$failures"
    status=0
    started=$(date +%s)
    "$@" || status=$?
    echo "tests/run.sh: $what took $(($(date +%s) - started)) s"
    [ "$status" = 0 ] && return 0
    if [ -s "$failures" ]; then
        echo "$what: $(grep -c . "$failures") failed test(s):" >>"$summary"
        sed 's/^[0-9]*:/    /' "$failures" >>"$summary"
    else
        echo "$what: failed with status $status before or without a failed test (see its output above)" >>"$summary"
    fi
}
part "the g++ run" build cmake --workflow --preset test
part "the fault table" build ctest --preset faults
part "the sanitizer run" build-sanitize cmake --workflow --preset sanitize

echo
if [ -s "$summary" ]; then
    echo "tests/run.sh: failed:"
    cat "$summary"
    exit 1
fi
echo "tests/run.sh: the g++ run, the fault table and the sanitizer run passed"
