#!/bin/sh
# Every file of the Debian package below /usr/share/doc/quorvane/ as Debian Policy 12.3 asks
# and as a reproducible build leaves it: a file over 4 kB is compressed with gzip -9n (no
# name, no time stamp, the best compression: recompressed so, it is the same bytes), the
# copyright file never is, every file is a regular file of root's with mode 0644, each
# holds its source's text, and what README.Debian and the man page name there is there.
# Arguments: the build folder, the source folder.
set -eu
build=$1 source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() {
    echo "$1"
    failed=1
}
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/deb" >/dev/null
deb=$(ls "$out/deb"/quorvane_*.deb)
dpkg-deb -x "$deb" "$out/root"
docs=usr/share/doc/quorvane
[ -d "$out/root/$docs" ] || fail "the Debian package has no /$docs/"

# Owner, group and mode of every entry of the folder, as the package holds them.
dpkg-deb -c "$deb" | awk -v docs="./$docs/" 'index($6, docs) == 1 && $6 != docs { print $1, $2, $6 }' >"$out/entries"
[ -s "$out/entries" ] || fail "dpkg-deb lists nothing below /$docs/"
while read -r mode owner path; do
    [ "$mode" = "-rw-r--r--" ] && [ "$owner" = "root/root" ] \
        || fail "/${path#./} is $mode $owner, not a regular file of root's with mode 0644"
done <"$out/entries"

# The source of each installed document, by its name without .gz ("" for a generated one).
sourceOf() {
    case $1 in
    README.md) echo "$source/README.md" ;;
    integration.md) echo "$source/docs/integration.md" ;;
    README.Debian) echo "$source/packaging/README.Debian" ;;
    copyright) echo "$source/packaging/copyright" ;;
    *) echo "" ;;
    esac
}
for file in "$out/root/$docs"/*; do
    name=${file##*/}
    size=$(stat -c %s "$file")
    case $name in
    copyright)
        # Policy 12.5: the copyright file is never compressed.
        gzip -t "$file" 2>/dev/null && fail "/$docs/copyright is compressed"
        text=$file ;;
    *.gz)
        # The header of gzip -9n: no name or comment (FLG 0), no time stamp, XFL 2 (-9), Unix.
        header=$(od -An -tx1 -N10 "$file" | tr -d ' \n')
        [ "$header" = "1f8b0800000000000203" ] || fail "/$docs/$name is not compressed with gzip -9n (header $header)"
        gzip -t "$file" || fail "/$docs/$name is no complete gzip file"
        gzip -dc "$file" >"$out/text"
        gzip -9n -c "$out/text" | cmp -s - "$file" || fail "/$docs/$name is not what gzip -9n makes of its text"
        text=$out/text
        name=${name%.gz} ;;
    *)
        [ "$size" -le 4096 ] || fail "/$docs/$name has $size bytes, over 4 kB, and is not compressed with gzip -9n"
        text=$file ;;
    esac
    origin=$(sourceOf "$name")
    if [ -n "$origin" ]; then
        cmp -s "$text" "$origin" || fail "/$docs/$name does not hold ${origin#"$source/"}"
    elif [ "$name" != changelog ]; then
        fail "/$docs/$name is not a document this test knows: say here where it comes from"
    fi
done
# The large documents of the sources are among them, compressed.
for name in README.md integration.md; do
    [ "$(stat -c %s "$(sourceOf "$name")")" -gt 4096 ] || continue
    [ -f "$out/root/$docs/$name.gz" ] || fail "/$docs/$name.gz is missing: the source is over 4 kB"
done
# What the package's own texts name there, by the names the package gives.
for named in $( (cat "$out/root/$docs/README.Debian"; gzip -dc "$out/root/usr/share/man/man1/quorvane.1.gz") \
    | grep -o "/$docs/[A-Za-z0-9._-]*" | sort -u); do
    [ -f "$out/root$named" ] || fail "README.Debian or the man page names $named, which the package does not hold"
done
exit $failed
