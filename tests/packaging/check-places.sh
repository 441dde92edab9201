#!/bin/sh
# The suite passes wherever the project is cloned: the repository (with the changes of its
# working tree) is cloned into a folder under /tmp, into a 0700 folder of root's and into a
# path with a blank and a non-ASCII letter, and each clone builds and runs a small part of the
# suite that has every kind of test that depends on where the clone is: a launcher run as
# another user, a launcher in a private /tmp, the static launcher, the benchmarks' smoke run,
# the set-up script run as another user and the packages made from the build. Only the end-to-end sources of those tests are
# built (QTEST_E2E_ONLY), so that the three builds stay small.
# Arguments: the source folder.
set -eu
source=$1
if [ "$(id -u)" != 0 ]; then
    why="needs root: the clones' tests run programs as another user (setpriv) and in private mount namespaces"
    echo "$why"
    if [ -n "${QTEST_SKIP_DIR:-}" ]; then mkdir -p "$QTEST_SKIP_DIR" && echo "$why" >>"$QTEST_SKIP_DIR/$$"; fi
    exit 77
fi
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "$source is no git work tree to clone"; exit 1; }
base=$(mktemp -d /tmp/quorvane-places-XXXXXX)
trap 'rm -rf "$base"' EXIT
chmod 755 "$base"
mkdir -m 700 "$base/private"
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
e2e="java/CaptureRunTest.cpp;engines/WriteAccessSharedTreeTest.cpp"
# The tests of each kind: another user, a private /tmp, the static launcher (the same tests
# over it), the benchmarks, the set-up script, the packages.
tests='^(e2e\.WriteAccessRun\.TwoUsersOfAGroupTakeTurnsInASharedTree|e2e\.CaptureRun\.NoCaptureNameMeansJavaDoesNotRun|e2e\.static|bench\.smoke|setup|packages)$'
failed=0
for place in "$base/quorvane" "$base/private/quorvane" "$base/a blank and città/quorvane"; do
    mkdir -p "$(dirname "$place")"
    git clone -q "$source" "$place"
    # What the working tree has beyond its last commit.
    (cd "$source" && git ls-files -z --cached --others --exclude-standard) \
        | (cd "$source" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$place"
    log="$base/log"
    if ! (cd "$place" && cmake --preset dev -DQTEST_E2E_ONLY="$e2e" && cmake --build build -j "$jobs" \
        --target quorvane_e2e bench_tools debian_files && ctest --test-dir build -R "$tests" -j "$jobs" --output-on-failure) \
        >"$log" 2>&1; then
        echo "in a clone at '$place':"
        cat "$log"
        failed=1
        continue
    fi
    ran=$(grep -c 'Test *#[0-9]*: .* Passed' "$log" || true)
    # The six tests with the machine-state fixture's two.
    if [ "$ran" != 8 ]; then
        echo "in a clone at '$place', $ran tests passed where 8 should have:"
        cat "$log"
        failed=1
    fi
    rm -rf "$place"
done
exit $failed
