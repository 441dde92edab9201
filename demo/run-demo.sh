#!/bin/sh
# Installs quorvane into a fresh demo host tree and runs a Sogei control, a Gerico
# computation, a restore and an online update through it, with the debug log on.
# Arguments: build folder, source folder, demo JAR folder, java executable, host folder.
set -eu
build=$1 source=$2 jars=$3 java=$4 host=$5
jdk_bin=$(dirname "$java")

rm -rf "$host"
cmake --install "$build" --prefix "$host" >/dev/null
cp -R "$source/demo/host/." "$host/"
mkdir -p "$host/zk/2011" "$host/gerico/2011/lib" "$host/ozl" "$host/java/linux/17/bin" "$host/out" "$host/logs"
cp "$jars/democtrl.jar" "$host/zk/2011/democtrl.jar"
echo "1.0" > "$host/zk/2011/democtrl.jar_info"
cp "$jars/gericodemo.jar" "$host/gerico/2011/lib/gericodemo.jar"
cp "$source/examples/carrier-hat.sh" "$host/ozl/carrier-hat.sh"
chmod +x "$host/ozl/carrier-hat.sh"
ln -s "$java" "$host/java/linux/17/bin/java"
touch "$host/bin/quorvane.dbg"

# Runs quorvane and moves its debug log into logs/NAME.log.
launch() {
    name=$1
    shift
    sh -c 'echo $$ > "$0"; exec "$@"' "$host/logs/pid" "$host/bin/quorvane" "$@"
    mv "/tmp/quorvane-$(cat "$host/logs/pid").log" "$host/logs/$name.log"
    rm -f "$host/logs/pid"
}

launch sogei "$host/in/dichiarazione.tel" DEMO730 2011 --NESSUNA
launch gerico "$host/st/studio07.txt" GERICO 2011 --NESSUNA
launch restore --RESTORE "$host/out/ripristino.txt"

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
launch update --UPDATE "$host/out/aggiornamento.txt" 5000
kill $server 2>/dev/null || true

show() {
    printf '\n== %s\n   %s\n' "$1" "$2"
    if [ -f "$2" ]; then head -n "${3:-8}" "$2" | sed 's/^/   | /'; else echo "   (missing)"; fi
}
echo
echo "quorvane demo: every result below the host tree $host"
show "Sogei control: WRI file beside the telematic file" "$host/in/dichiarazione.wri"
show "Gerico computation: outcome file beside the source file" "$host/st/esito07.txt"
show "Online update: report file named on the command line" "$host/out/aggiornamento.txt" 12
printf '\n== Staging folder after the restore and the update\n   %s\n' "$host/tempterm/zk/2011/"
ls -l "$host/tempterm/zk/2011/" | sed 's/^/   | /'
printf '\n== Restore: report file written only on failure\n   %s: %s\n' "$host/out/ripristino.txt" \
    "$([ -f "$host/out/ripristino.txt" ] && echo present || echo 'not written (the restore succeeded)')"
show "Debug log of the Sogei control" "$host/logs/sogei.log" 40
printf '\n   (all debug logs: %s)\n' "$host/logs"

# The demo is also a test: every mode must have left its result.
test -f "$host/in/dichiarazione.wri"
test ! -e "$host/in/dichiarazione.tel.log"
test -f "$host/st/esito07.txt"
test ! -e "$host/out/ripristino.txt"
grep -q "Installata nuova versione" "$host/out/aggiornamento.txt"
grep -q "Logging Terminato" "$host/logs/update.log"
