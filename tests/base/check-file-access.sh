#!/bin/sh
# Every open, create, remove, mkdir and chdir of the launcher goes through CFileAccess in
# src/base/: a file-system call on a path written anywhere else would bypass its rules.
cd "$1" || exit 2
found=$(find src -name '*.cpp' -not -path 'src/base/*' -print0 \
    | xargs -0 grep -nE '(^|[^A-Za-z0-9_.:>])(::)?(open|openat|creat|fopen|unlink|unlinkat|rmdir|mkdir|mkdirat|chdir|fchdir|opendir|rename|renameat|lstat|stat|access|remove|truncate)[[:space:]]*\(' \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
if [ -n "$found" ]; then
    echo "file-system calls outside src/base/ (use CFileAccess):"
    echo "$found"
    exit 1
fi
