#!/bin/sh
# Installs quorvane into a fresh demo host tree and runs it there as the host product would:
# a check of the tree, a Sogei control, a Gerico computation, a restore and an online update
# (against a loopback server), with the debug log on. Each command is shown before what it
# left. Run by demo/demo.sh, and by the test suite.
# Arguments: build folder, source folder, demo JAR folder, java executable, host folder.
set -eu
build=$1 source=$2 jars=$3 java=$4 host=$5
jdk_bin=$(dirname "$java")

rm -rf "$host"
cmake --install "$build" --prefix "$host" >/dev/null
cp -R "$source/demo/host/." "$host/"
mkdir -p "$host/zk/2011" "$host/gerico/2011/lib" "$host/ozl" "$host/java/linux/17/bin" "$host/out" "$host/logs" \
         "$host/tempterm"
cp "$jars/democtrl.jar" "$host/zk/2011/democtrl.jar"
echo "1.0" > "$host/zk/2011/democtrl.jar_info"
cp "$jars/gericodemo.jar" "$host/gerico/2011/lib/gericodemo.jar"
cp "$host/share/quorvane/examples/carrier-hat.sh" "$host/ozl/carrier-hat.sh"
ln -s "$java" "$host/java/linux/17/bin/java"
touch "$host/bin/quorvane.dbg"

# A newer version of the control module, published by a loopback server.
mkdir -p "$host/download/extra"
cp "$jars/democtrl.jar" "$host/download/DEMOCTRL.JAR"
echo "versione 1.1" > "$host/download/extra/VERSIONE.txt"
"$jdk_bin/jar" uf "$host/download/DEMOCTRL.JAR" -C "$host/download/extra" VERSIONE.txt
"$java" -cp "$jars/demoserver.jar" it.quorvane.demo.DemoServer "$host/download" "$host/logs/port" 60 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$host/logs/port" ] && break; sleep 0.1; done
sed -i "s|@SERVER@|http://127.0.0.1:$(cat "$host/logs/port")|" "$host/zk/controlli_online.txt"

cd "$host"
# Shows the command, runs it from the host tree and keeps its debug log as logs/NAME.log.
# The launcher's own status is kept in $status (always 0 but for --check).
run() {
    name=$1
    shift
    printf '\n$ bin/quorvane'
    printf ' %s' "$@"
    printf '\n'
    status=0
    sh -c 'echo $$ > logs/pid; exec bin/quorvane "$@"' sh "$@" || status=$?
    mv "/tmp/quorvane-$(cat logs/pid).log" "logs/$name.log"
    rm -f logs/pid
}
# Shows the first lines of a file the run left.
show() {
    if [ -f "$1" ]; then
        printf '  %s:\n' "$1"
        head -n "${2:-6}" "$1" | sed 's/^/  | /'
    else
        printf '  %s: not there\n' "$1"
    fi
}

echo "quorvane demo in the host tree $host"
run check --check
check_status=$status

run sogei in/dichiarazione.tel DEMO730 2011 --NESSUNA
show in/dichiarazione.wri

run gerico st/studio07.txt GERICO 2011 --NESSUNA
show st/esito07.txt

run update --UPDATE out/aggiornamento.txt 5000
show out/aggiornamento.txt 12
kill $server 2>/dev/null || true

run restore --RESTORE out/ripristino.txt
printf '  out/ripristino.txt: %s\n' "$([ -f out/ripristino.txt ] && echo written || echo 'not written: the restore succeeded')"
printf '  tempterm/zk/2011/:\n'
ls -l tempterm/zk/2011/ | sed '1d; s/^/  | /'

printf '\nThe debug log of the Sogei control (logs/sogei.log), its first lines:\n'
sed -n '1,24p' logs/sogei.log | sed 's/^/  | /'
printf '\nAll debug logs: %s/logs\n' "$host"

# The demo is also a test: every mode must have left its result.
test "$check_status" -eq 0
test -f in/dichiarazione.wri
test ! -e in/dichiarazione.tel.log
test -f st/esito07.txt
test ! -e out/ripristino.txt
grep -q "Installata nuova versione" out/aggiornamento.txt
grep -q "Logging Terminato" logs/update.log
