#!/bin/sh
# Calls go one way, down the rooms: a source includes only its own room and the rooms below
# it, so that the system means never depend on the modes and a newcomer knows what a room
# may touch. Ranks: launcher > check > engines, update, restore > staging > catalogue, java >
# base > base/sys.
cd "$1" || exit 2
rank() {
    case $1 in
    launcher) echo 7 ;; check) echo 6 ;; engines | update | restore) echo 5 ;; staging) echo 4 ;;
    catalogue | java) echo 3 ;; base) echo 2 ;; base/sys) echo 1 ;; *) echo 0 ;;
    esac
}
# Each one "file|include|why".
allowed='
src/base/sys/CInterruption.cpp|base/CEventLog.h|the stop-signal line goes into the debug log of the step it came in
src/base/sys/CInterruption.cpp|base/XString.h|the debug log takes its line as the string type of every interface
'
status=0
for file in $(find src -name '*.cpp' -o -name '*.h' | sort); do
    room=$(dirname "${file#src/}")
    own=$(rank "$room")
    [ "$own" -gt 0 ] || continue
    for include in $(sed -n 's/^#include "\([a-z]*\/[^"]*\)".*/\1/p' "$file"); do
        target=$(dirname "$include")
        [ "$target" = "$room" ] && continue
        theirs=$(rank "$target")
        [ "$theirs" -gt 0 ] || continue
        [ "$theirs" -lt "$own" ] && continue
        if printf '%s\n' "$allowed" | grep -qF "$file|$include|"; then continue; fi
        echo "$file includes $include: a room calls only the rooms below it"
        status=1
    done
done
exit $status
