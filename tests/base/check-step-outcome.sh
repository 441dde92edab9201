#!/bin/sh
# Whether a program's run can count as a success is judged in one place, CCommand::cutShort
# (ended by a signal, or cut short by a stop signal): a step that looked at the wait status
# or at the interruption on its own would judge it its own way.
cd "$1" || exit 2
found=$(grep -rnE '(WIFSIGNALED|WTERMSIG|CInterruption::cutShort)[[:space:]]*\(' src \
    | grep -vE '^src/base/sys/(CCommand|CInterruption)\.(cpp|h):' \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
if [ -n "$found" ]; then
    echo "a program's outcome judged outside CCommand (use CCommand::cutShort or CCommand::endingSignal):"
    echo "$found"
    exit 1
fi
