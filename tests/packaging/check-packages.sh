#!/bin/sh
# Builds the tarball and the Debian package from the build folder and checks that they
# hold the layout the integrator's guide gives, with the launcher stripped.
# Arguments: the build folder, the project's version.
set -eu
build=$1 version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
expect() { # what, listing, expected entry
    if ! printf '%s\n' "$2" | grep -qx "$3"; then
        echo "$1 lacks $3"
        failed=1
    fi
}

cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$out/tgz" >/dev/null
tarball="$out/tgz/quorvane-$version-linux.tar.gz"
listing=$(tar tzf "$tarball" | sed "s|^quorvane-$version-linux/||")
for entry in bin/quorvane share/man/man1/quorvane.1 share/quorvane/examples/carrier-hat.sh \
             share/doc/quorvane/README.md share/doc/quorvane/integration.md share/doc/quorvane/LICENSE \
             share/doc/quorvane/CHANGELOG.md; do
    expect "the tarball" "$listing" "$entry"
done
mkdir "$out/unpacked"
tar xzf "$tarball" -C "$out/unpacked"
if readelf -S "$out/unpacked/quorvane-$version-linux/bin/quorvane" | grep -q '\.debug_info'; then
    echo "the launcher in the tarball is not stripped"
    failed=1
fi
[ -x "$out/unpacked/quorvane-$version-linux/share/quorvane/examples/carrier-hat.sh" ] || { echo "the carrier is not executable"; failed=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/deb" >/dev/null
deb=$(ls "$out/deb"/quorvane_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||')
for entry in usr/bin/quorvane usr/share/man/man1/quorvane.1 usr/share/quorvane/examples/carrier-hat.sh \
             usr/share/doc/quorvane/integration.md; do
    expect "the Debian package" "$contents" "$entry"
done
info=$(dpkg-deb -I "$deb")
for field in "Package: quorvane" "Version: $version" "Section: utils" "Maintainer: .*<.*@.*>" "Depends: .*libc6.*" \
             "Description: .*"; do
    if ! printf '%s\n' "$info" | grep -q "^ $field"; then
        echo "the Debian package lacks '$field'"
        failed=1
    fi
done
mkdir "$out/debroot"
dpkg-deb -x "$deb" "$out/debroot"
if readelf -S "$out/debroot/usr/bin/quorvane" | grep -q '\.debug_info'; then
    echo "the launcher in the Debian package is not stripped"
    failed=1
fi
exit $failed
