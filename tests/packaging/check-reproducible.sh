#!/bin/sh
# With SOURCE_DATE_EPOCH set, the release's tarball and Debian package come out byte for
# byte the same from two copies of the source in different folders.
# Arguments: the source folder, the project's version.
set -eu
source=$1 version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The release workflow's own setting: the time of the last commit.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# The files of the source as they are now (changes not yet committed included), as a
# clone has them, into a folder of its own; then the release build and both packages.
release() { # folder
    mkdir -p "$1"
    (cd "$source" && git ls-files -z --cached --others --exclude-standard \
        | xargs -0 tar --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$1"
    (cd "$1" && cmake --preset release >/dev/null && cmake --build --preset release -j3 >/dev/null \
        && cd build-release && cpack -G TGZ >/dev/null && cpack -G DEB >/dev/null)
}
release "$out/a/quorvane"
release "$out/b/another folder/a longer checkout of quorvane"

failed=0
deb=$(cd "$out/a/quorvane/build-release" && ls quorvane_"$version"_*.deb)
for package in "quorvane-$version-linux.tar.gz" "$deb"; do
    if ! cmp "$out/a/quorvane/build-release/$package" \
             "$out/b/another folder/a longer checkout of quorvane/build-release/$package"; then
        echo "$package differs between the two folders"
        failed=1
    fi
done
exit $failed
