#!/bin/sh
# Builds the tarball and the Debian package from the build folder and checks them as a
# packager and an integrator would: the tarball unpacked with the guide's own command holds
# the guide's file set, the Debian package its own set and passes lintian, both launchers
# are stripped and hardened, and the tarball's needs nothing at run time.
# Arguments: the build folder, the project's version, the source folder.
set -eu
build=$1 version=$2 source=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The guide's section on installing: its commands and file lists are what is checked.
guide="$out/installing.md"
sed -n '/^## Installing into the host tree/,/^## [^I]/p' "$source/docs/integration.md" >"$guide"
failed=0
fail() {
    echo "$1"
    failed=1
}
# The files below a folder, one path a line, sorted.
files() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
# The guide's file list of a package: the indented paths below the given prefix.
guideFiles() { sed -n "s|^    $1/||p" "$guide" | LC_ALL=C sort; }
sameFiles() { # what, expected, found
    if [ "$2" != "$3" ]; then
        fail "$1 differs from the guide's list (< guide, > package):"
        printf '%s\n' "$2" >"$out/expected"
        printf '%s\n' "$3" >"$out/found"
        diff "$out/expected" "$out/found" || true
    fi
}
# A launcher as installed: stripped of debug data and what dh_strip removes, relocations
# read-only before main.
hardened() { # what, the launcher
    sections=$(readelf -SW "$2")
    for section in .debug_info .comment .symtab; do
        if printf '%s\n' "$sections" | grep -qF " $section "; then fail "$1 keeps the section $section"; fi
    done
    readelf -lW "$2" | grep -q ' GNU_RELRO ' || fail "$1 has no GNU_RELRO segment"
    readelf -dW "$2" | grep -Eq '\(FLAGS\) +BIND_NOW|Flags: .*NOW' || fail "$1 is not linked with BIND_NOW"
    readelf -hW "$2" | grep -Eq 'Type: +DYN' || fail "$1 is not position-independent"
}

# The tarball: one top folder, unpacked into the host tree by the guide's own command.
cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$out/tgz" >/dev/null
tarball="$out/tgz/quorvane-$version-linux.tar.gz"
tops=$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)
[ "$tops" = "quorvane-$version-linux" ] || fail "the tarball's top folders: $tops"
unpack=$(grep -E '^    (mkdir|tar) ' "$guide" | sed -e 's/^    //' -e "s|/opt/host|$out/host|g" -e "s|{version}|$version|g")
[ -n "$unpack" ] || fail "the guide gives no command that unpacks the tarball"
(cd "$out/tgz" && sh -euc "$unpack") || fail "the guide's command fails: $unpack"
sameFiles "the host tree from the tarball" "$(guideFiles /opt/host)" "$(files "$out/host")"
launcher="$out/host/bin/quorvane"
if [ -f "$launcher" ]; then
    hardened "the tarball's launcher" "$launcher"
    # Static: no loader, no library of the machine's.
    readelf -lW "$launcher" | grep -q ' INTERP ' && fail "the tarball's launcher asks for a dynamic loader"
    readelf -dW "$launcher" | grep -q '(NEEDED)' && fail "the tarball's launcher needs shared libraries"
    libraries=$(ldd "$launcher" 2>&1 || true)
    printf '%s\n' "$libraries" | grep -Eq 'statically linked|not a dynamic executable' \
        || fail "ldd finds the tarball's launcher dynamic: $libraries"
    [ "$("$launcher" --version)" = "quorvane $version" ] || fail "the tarball's launcher does not run"
fi
[ -x "$out/host/share/quorvane/examples/carrier-hat.sh" ] || fail "the carrier is not executable"
# Without SOURCE_DATE_EPOCH the packages are dated by the source's last commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
    expected=$(TZ=UTC date -d "@$commit" '+%Y-%m-%d %H:%M:%S')
    others=$(TZ=UTC tar --full-time -tvzf "$tarball" | grep -v " $expected " || true)
    [ -z "$others" ] || fail "tarball entries not dated by the last commit ($expected): $others"
fi

# The Debian package: its own file set below /usr, the launcher with the shared C library.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/deb" >/dev/null
deb=$(ls "$out/deb"/quorvane_*.deb)
dpkg-deb -x "$deb" "$out/debroot"
sameFiles "the Debian package" "$(guideFiles /usr)" "$(files "$out/debroot/usr")"
info=$(dpkg-deb -I "$deb")
for field in "Package: quorvane" "Version: $version" "Section: utils" "Maintainer: .*<.*@.*>" "Depends: .*libc6 (>= 2\.36)" \
             "Description: .*"; do
    printf '%s\n' "$info" | grep -q "^ $field" || fail "the Debian package lacks '$field'"
done
# The launcher runs the Java runtimes of the host's tree alone.
printf '%s\n' "$info" | grep -Eiq '^ (Depends|Recommends|Suggests):.*(jre|jdk|java)' \
    && fail "the Debian package names a Java runtime the launcher never uses"
grep -q 'ln -s /usr/bin/quorvane ' "$out/debroot/usr/share/doc/quorvane/README.Debian" \
    || fail "README.Debian does not say how to link the launcher from the host's bin/"
launcher="$out/debroot/usr/bin/quorvane"
if [ -f "$launcher" ]; then
    hardened "the Debian package's launcher" "$launcher"
    imports=$(readelf --dyn-syms -W "$launcher")
    printf '%s\n' "$imports" | grep -q ' UND __stack_chk_fail' || fail "the Debian package's launcher has no stack protector"
    printf '%s\n' "$imports" | grep -Eq ' UND __[a-z_]+_chk(@|$)' || fail "the Debian package's launcher has no FORTIFY calls"
    readelf -dW "$launcher" | grep -q 'NEEDED.*libc\.so' || fail "the Debian package's launcher does not use the shared libc"
fi
for file in usr/share/man/man1/quorvane.1.gz usr/share/doc/quorvane/changelog.gz; do
    # gzip -9n: no name, no time stamp, the best compression.
    [ "$(od -An -tx1 -j3 -N6 "$out/debroot/$file" | tr -d ' ')" = "000000000002" ] \
        || fail "$file is not compressed with gzip -9n"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$out/debroot/usr/share/doc/quorvane/copyright" || fail "the copyright file is not machine-readable"
if ! command -v lintian >/dev/null; then
    fail "lintian is missing (tests/run.sh installs it)"
else
    # Tags of every severity fail; only the overridden ones (O:) and their comments (N:) pass.
    # lintian's own temporary files go into the test's folder: it leaves some behind.
    mkdir -p "$out/lintian-tmp"
    report=$(TMPDIR="$out/lintian-tmp" lintian -I -E --pedantic --show-overrides "$deb" 2>/dev/null || true)
    printf '%s\n' "$report"
    if printf '%s\n' "$report" | grep -Eq '^[EWIPX]: '; then fail "lintian finds faults in the Debian package"; fi
fi

# The objects of both launchers, every room of src/ and main, carry the control-flow
# protection (the C library's own start files carry none, so the linked launcher cannot
# claim it). One name a line: the build folder's path may hold blanks.
find "$build/CMakeFiles" -path '*/quorvane*.dir/*' -name '*.o' >"$out/objects"
[ -s "$out/objects" ] || fail "no object of the launcher in $build/CMakeFiles"
grep -q '/quorvane_sys.dir/' "$out/objects" || fail "no object of the floor's room in $build/CMakeFiles"
while IFS= read -r object; do
    readelf -nW "$object" | grep -q 'x86 feature: IBT, SHSTK' || fail "$object is built without -fcf-protection"
done <"$out/objects"
exit $failed
