#!/bin/sh
# The end of a CTest run: why tests were skipped, one line per reason with its count.
# Argument: the folder in which the skipped tests left their reasons.
set -eu
folder=$1
[ -d "$folder" ] || exit 0
reasons=$(cat "$folder"/* 2>/dev/null | sed '/^$/d' | LC_ALL=C sort | uniq -c | sort -rn)
[ -n "$reasons" ] || exit 0
echo "Skipped tests, by reason:"
printf '%s\n' "$reasons" | while read -r count reason; do
    if [ "$count" = 1 ]; then echo "  1 test: $reason"; else echo "  $count tests: $reason"; fi
done
