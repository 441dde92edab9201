#!/bin/sh
# The release build stops, naming the package, where the machine lacks what it needs: the
# release preset's configure without Ninja, and cpack's Debian package without `file` or
# dpkg-shlibdeps, which would otherwise fail in CPack or make a package without Depends:.
# A PATH without the command stands for the machine without the package (nothing is removed
# from the machine), and an apt-get on that PATH that installs nothing stands for a root that
# cannot get it.
# Arguments: the source folder, a configured build folder.
set -eu
source=$1 build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() {
    echo "$1"
    failed=1
}
# A folder of links to every command of the machine but `left_out`, and an apt-get that
# records its words and installs nothing.
without() { # folder, left out
    mkdir -p "$1"
    for found in /usr/bin/* /usr/sbin/*; do
        name=${found##*/}
        [ "$name" = "$2" ] || [ "$name" = apt-get ] || [ -e "$1/$name" ] || ln -s "$found" "$1/$name"
    done
    printf '#!/bin/sh\necho "$*" >>"%s/apt"\nexit 0\n' "$1" >"$1/apt-get"
    chmod 755 "$1/apt-get"
}
# A command's status into $out/status, its output into $out/said with its lines joined
# (CMake wraps its messages).
run() { # PATH, command...
    path=$1
    shift
    status=0
    env PATH="$path" "$@" >"$out/output" 2>&1 || status=$?
    echo "$status" >"$out/status"
    tr -s '\n ' '  ' <"$out/output" >"$out/said"
}

# Configuring with the release preset's purpose and no Ninja: the package is named before
# CMake looks for its build tool.
without "$out/noninja" ninja
run "$out/noninja" cmake -S "$source" -B "$out/configured" -G Ninja -DQUORVANE_SETUP=release -DBUILD_TESTING=OFF
[ "$(cat "$out/status")" != 0 ] || fail "configuring the release without ninja succeeds"
grep -q "ninja-build" "$out/said" || fail "configuring the release without ninja does not name ninja-build: $(cat "$out/said")"
grep -q "The release build needs the packages that .ci/setup named above" "$out/said" \
    || fail "configuring the release without ninja does not stop on it: $(cat "$out/said")"
grep -q "unable to find a build program" "$out/said" && fail "configuring went on to look for Ninja: $(cat "$out/said")"

# cpack -G DEB without dpkg-shlibdeps or without file: an error naming the package, and no
# package at all.
for case in "dpkg-shlibdeps dpkg-dev" "file file"; do
    command=${case% *} package=${case#* }
    without "$out/no$command" "$command"
    run "$out/no$command" cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/deb-$command"
    [ "$(cat "$out/status")" != 0 ] || fail "cpack -G DEB without $command succeeds"
    grep -q "install the package $package (apt-get install $package)" "$out/said" \
        || fail "cpack -G DEB without $command does not name the package $package: $(cat "$out/said")"
    debs=$(find "$out/deb-$command" -name '*.deb' 2>/dev/null || true)
    [ -z "$debs" ] || fail "cpack -G DEB without $command made $debs"
    if [ "$(id -u)" -eq 0 ]; then
        # Root had .ci/setup try to install what is missing.
        grep -q "install -y --no-install-recommends.* $package" "$out/no$command/apt" 2>/dev/null \
            || fail "as root, cpack -G DEB without $command did not have $package installed: $(cat "$out/said")"
    fi
done
exit $failed
