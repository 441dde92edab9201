#!/bin/sh
# A launcher held by strace is acted on only once it is inside the held call: every hold
# goes through qtest::HeldCall, and every test source that holds a launcher waits for it.
# A file of /proc is read through qtest::readProcFile, which survives a process that ends.
# A private mount namespace comes from qtest::enterPrivateMountNamespace or the fixture
# mountns: `unshare -m` (and a bare unshare(CLONE_NEWNS)) fails in a chroot, whose / is no
# mount point.
cd "$1" || exit 2
status=0
tests=$(find tests -name '*.cpp' -not -path 'tests/support/*' -not -path 'tests/fixtures/*')
found=$(grep -nE 'delay_(enter|exit)=' $tests | grep -v 'HeldCall')
if [ -n "$found" ]; then
    echo "a strace delay outside qtest::HeldCall (nothing can wait until the launcher is held):"
    echo "$found"
    status=1
fi
for file in $tests; do
    holds=$(grep -cE 'qtest::HeldCall[[:space:]]+[A-Za-z_]+\(' "$file")
    waits=$(grep -c 'waitUntilInside(' "$file")
    if [ "$holds" -gt "$waits" ]; then
        echo "$file: $holds held launcher(s), $waits waitUntilInside(): act on a held launcher once it is inside"
        status=1
    fi
done
found=$(grep -nE '(ifstream([[:space:]]+[A-Za-z_]+)?|fopen|readFile)\([^)]*"/proc/' $tests)
if [ -n "$found" ]; then
    echo "a read of /proc that fails when its process has ended (use qtest::readProcFile):"
    echo "$found"
    status=1
fi
found=$( (grep -nE '"?unshare"?[^;]*("-m"|"--mount"|--mount( |$)| -m( |$)|--mount-proc)' $tests tests/packaging/*.sh bench/run.sh \
    | grep -v -- '--propagation", "unchanged"'; grep -nw 'CLONE_NEWNS' $tests) | grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|#)')
if [ -n "$found" ]; then
    echo "a mount namespace made with unshare, which fails in a chroot (use mountns or qtest::enterPrivateMountNamespace):"
    echo "$found"
    status=1
fi
exit $status
