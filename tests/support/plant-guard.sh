#!/bin/sh
# A text guard is only as good as the forms it refuses: this plants each form of a table in
# a copy of the tree, alone, and runs the guard over the copy. The guard passes on the copy
# as it is; it fails on each form planted that it exists to refuse, naming the file planted
# in (or the text given); it passes on each form it must let through (a comment, a line
# reformatted or moved). One line per form says what the guard did.
#
#     plant-guard.sh TABLE SOURCE GUARD [ARGUMENT...]
#
# GUARD runs with its arguments and the copy's root last. The TABLE has one block per form:
#
#     @@ NAME | fails or passes | FILE | MODE [| ANCHOR] [| TEXT]
#     the code planted, as many lines as it takes
#
# MODE append adds the code at the end of FILE (made if missing); replace puts it in the
# place of the first ANCHOR in FILE (a text of one line), delete takes that ANCHOR out.
# TEXT, for a form that fails, is what the guard must say instead of FILE. Lines of the
# table that begin with @# are comments.
set -u
table=$1 source=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tree" "$scratch/forms"
for part in src docs tests tools bench CMakeLists.txt ARCHITECTURE.md; do
    [ -e "$source/$part" ] && cp -R "$source/$part" "$scratch/tree/"
done

# Each block into forms/N (NAME, expectation, FILE, MODE, ANCHOR, TEXT, one a line) and
# forms/N.code.
awk -v forms="$scratch/forms" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    /^@#/ { next }
    /^@@ / {
        n++
        count = split(substr($0, 4), field, / [|] /)
        meta = forms "/" n
        for (i = 1; i <= 6; i++) print (i <= count ? trim(field[i]) : "") > meta
        close(meta)
        printf "" > (meta ".code")
        next
    }
    n { print > (forms "/" n ".code") }
' "$table"

status=0
if ! out=$("$@" "$scratch/tree" 2>&1); then
    echo "FAILED the unplanted copy: the guard fails on the tree as it is"
    echo "$out"
    exit 1
fi
echo "ok      the unplanted copy passes"

for meta in $(ls "$scratch/forms" | grep -v '\.code$' | sort -n); do
    meta="$scratch/forms/$meta"
    { read -r name; read -r expect; read -r file; read -r mode; read -r anchor; read -r text; } <"$meta"
    target="$scratch/tree/$file"
    saved="$scratch/saved"
    existed=0
    if [ -e "$target" ]; then cp "$target" "$saved"; existed=1; fi
    case $mode in
    append) { echo; cat "$meta.code"; } >>"$target" ;;
    replace | delete)
        [ "$mode" = delete ] && : >"$meta.code"
        if ! CODE_FILE="$meta.code" ANCHOR="$anchor" awk '
            BEGIN { while ((getline line < ENVIRON["CODE_FILE"]) > 0) code = code (code == "" ? "" : "\n") line
                    anchor = ENVIRON["ANCHOR"]
                    RS = "\001" }
            { at = index($0, anchor); if (at == 0) exit 1
              printf "%s%s%s", substr($0, 1, at - 1), code, substr($0, at + length(anchor)) }
        ' "$target" >"$scratch/planted"; then
            echo "FAILED $name: \"$anchor\" is no longer in $file: plant the form elsewhere"
            status=1
            continue
        fi
        cat "$scratch/planted" >"$target"
        ;;
    *) echo "FAILED $name: no mode $mode"; status=1; continue ;;
    esac
    out=$("$@" "$scratch/tree" 2>&1)
    result=$?
    said=$(printf '%s\n' "$out" | grep -F -- "${text:-$file}" | head -n 1)
    if [ "$expect" = passes ] && [ $result -eq 0 ]; then
        echo "ok      $name: passes"
    elif [ "$expect" = fails ] && [ $result -eq 1 ] && [ -n "$said" ]; then
        echo "ok      $name: fails, $said"
    else
        echo "FAILED $name: should have $expect, the guard said (status $result):"
        printf '%s\n' "$out" | sed 's/^/    /'
        status=1
    fi
    if [ $existed -eq 1 ]; then cp "$saved" "$target"; else rm -f "$target"; fi
done
exit $status
