#!/bin/sh
# The process-text code asks the C library for a UTF-8 locale (C.UTF-8) and has a decoder of
# its own for a machine without one. Linked statically, as in the tarball's launcher, it
# still finds the machine's C.UTF-8 (glibc reads the locale files itself; UTF-8 needs no
# conversion module), and on a machine without that locale it takes its own decoder. Each
# way is shown by a character that only the locale knows to be unassigned (U+0378): the
# locale calls it unprintable ("?"), the decoder keeps it.
# Arguments: the fixture programs (psformat, psformat-static), beside the fixture mountns.
set -eu
mountns=$(dirname "$1")/mountns
why=
if [ "$(id -u)" != 0 ]; then
    why="needs root: a private mount namespace hides the machine's locales"
elif ! made=$("$mountns" /bin/true 2>&1); then
    why="needs root that can make a private mount namespace (here: $made): it hides the machine's locales"
fi
if [ -n "$why" ]; then
    echo "$why"
    if [ -n "${QTEST_SKIP_DIR:-}" ]; then mkdir -p "$QTEST_SKIP_DIR" && echo "$why" >>"$QTEST_SKIP_DIR/$$"; fi
    exit 77
fi
if ! locale -a 2>/dev/null | grep -qix 'c\.utf-\{0,1\}8'; then
    echo "this machine has no C.UTF-8 locale to compare with"
    exit 1
fi
failed=0
# The texts and what each way gives for them: plain, an accented letter, a C1 control, a cut
# sequence, and the unassigned character.
texts='abc|caf'$(printf '\303\251')'|'$(printf '\302\205')'x|'$(printf 'a\303')'|'$(printf '\315\270')
withLocale='abc|caf'$(printf '\303\251')'|?x|a?|?'
withoutLocale='abc|caf'$(printf '\303\251')'|?x|a?|'$(printf '\315\270')
run() { # program, hide the locales (yes/no)
    IFS='|'
    # shellcheck disable=SC2086
    set -- "$1" "$2" $texts
    unset IFS
    program=$1 hide=$2
    shift 2
    if [ "$hide" = yes ]; then
        "$mountns" /bin/sh -c 'mount -t tmpfs none /usr/lib/locale && exec "$@"' sh \
            "$program" "$@" | paste -sd '|'
    else
        "$program" "$@" | paste -sd '|'
    fi
}
for program in "$@"; do
    got=$(run "$program" no)
    [ "$got" = "$withLocale" ] || { echo "$program with C.UTF-8: '$got', expected '$withLocale'"; failed=1; }
    got=$(run "$program" yes)
    [ "$got" = "$withoutLocale" ] || { echo "$program without locales: '$got', expected '$withoutLocale'"; failed=1; }
done
exit $failed
