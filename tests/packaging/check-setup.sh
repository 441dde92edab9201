#!/bin/sh
# .ci/setup on a machine that lacks a package, made by a PATH without its command (nothing
# is removed from the machine): another user is told the package and the one apt-get line
# and the command fails; root gets it installed through apt-get (a stand-in on the PATH that
# records what it is asked), and a package apt-get did not install fails the command.
# Arguments: the source folder.
set -eu
source=$1
# Another user runs setup: from a copy in a folder that user can enter, since the clone may
# lie where only its owner can (root's home, a 0700 folder).
out=$(mktemp -d /tmp/quorvane-setup-XXXXXX)
trap 'rm -rf "$out"' EXIT
chmod 755 "$out"
mkdir "$out/ci"
cp "$source/.ci/setup" "$source/.ci/packages" "$out/ci/"
chmod 755 "$out/ci" "$out/ci/setup"
chmod 644 "$out/ci/packages"
failed=0
fail() {
    echo "$1"
    failed=1
}
# A folder of links to the machine's commands that the list names, and those that setup
# itself runs, without `left_out`.
commands() { # folder, left out
    mkdir -p "$1"
    for name in $(awk '!/^#/ && $3 == "command" { for (i = 4; i <= NF; ++i) print $i }' "$source/.ci/packages") \
        dirname id; do
        [ "$name" = "$2" ] && continue
        found=$(command -v "$name") && ln -sf "$found" "$1/$name"
    done
}
# Runs setup for a purpose with the PATH given, as another user unless `root`; its status,
# then its standard error, in $out/status and $out/err.
setup() { # purpose, PATH, root or other
    as=
    [ "$3" = other ] && [ "$(id -u)" -eq 0 ] && as="/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --"
    status=0
    env PATH="$2" $as "$out/ci/setup" "$1" >"$out/out" 2>"$out/err" || status=$?
    echo "$status" >"$out/status"
}

commands "$out/nolintian" lintian
commands "$out/nocurl" curl
if [ "$(id -u)" -ne 0 ] || [ -x /usr/bin/setpriv ]; then
    setup test "$out/nolintian" other
    [ "$(cat "$out/status")" = 1 ] || fail "without lintian, setup of the tests as another user: status $(cat "$out/status")"
    lines=$(grep -c '^    apt-get install' "$out/err" || true)
    grep -qx '    apt-get install --no-install-recommends lintian' "$out/err" && [ "$lines" = 1 ] \
        || fail "without lintian, setup does not give the one apt-get line: $(cat "$out/err")"
    setup demo "$out/nolintian" other
    [ "$(cat "$out/status")" = 0 ] || fail "the demo does not need lintian: $(cat "$out/err")"
    setup demo "$out/nocurl" other
    grep -qx '    apt-get install --no-install-recommends curl' "$out/err" \
        || fail "without curl, setup of the demo does not ask for it: $(cat "$out/err")"
fi
if [ "$(id -u)" -eq 0 ]; then
    # An apt-get that records its words and, on install, puts lintian on the PATH.
    cat >"$out/nolintian/apt-get" <<SCRIPT
#!/bin/sh
echo "\$*" >>"$out/apt"
[ "\$1" = install ] && /bin/ln -sf "$(command -v lintian || echo /bin/true)" "$out/nolintian/lintian"
exit 0
SCRIPT
    chmod 755 "$out/nolintian/apt-get"
    setup test "$out/nolintian" root
    [ "$(cat "$out/status")" = 0 ] || fail "as root, setup does not install lintian: $(cat "$out/err")"
    asked=$(cat "$out/apt" 2>/dev/null || true)
    [ "$asked" = "update
install -y --no-install-recommends lintian" ] || fail "as root, apt-get was asked: $asked"
    # An apt-get that installs nothing: the command fails and says what is still missing.
    printf '#!/bin/sh\nexit 0\n' >"$out/nocurl/apt-get"
    chmod 755 "$out/nocurl/apt-get"
    setup demo "$out/nocurl" root
    [ "$(cat "$out/status")" = 1 ] && grep -q 'still missing after apt-get: curl' "$out/err" \
        || fail "as root, a package apt-get did not install passes: $(cat "$out/err")"
fi

exit $failed
