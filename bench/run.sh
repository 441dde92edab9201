#!/usr/bin/env bash
# Runs every benchmark of quorvane beside what it is compared with, and writes the table
# into bench/README.md (or --out FILE). --quick does one short round of each, to check that
# the command still works; --build DIR uses an existing build folder; --only GROUP measures
# one group of rows and replaces only those rows of the table (groups: own-cpu, the static
# launcher's own CPU for one control beside /bin/true, as perf counts it; root and perf needed).
#
#   bench/run.sh                 # builds into build-bench (the bench preset, Release) and measures
#   bench/run.sh --only own-cpu  # the own-CPU rows alone, in a minute
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
quick=0 build="" out="$source_dir/bench/README.md" only=""
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1 ;;
        --build) build=$2; shift ;;
        --out) out=$2; shift ;;
        --only) only=$2; shift ;;
        *) echo "usage: $0 [--quick] [--build DIR] [--out FILE] [--only own-cpu]" >&2; exit 2 ;;
    esac
    shift
done
case $only in
    "" | own-cpu) ;;
    *) echo "$0: no group of rows named '$only' (there is: own-cpu)" >&2; exit 2 ;;
esac
if [ -n "$only" ] && [ ! -f "$out" ]; then echo "$0: --only replaces rows of a table: $out is not there" >&2; exit 2; fi
if [ -z "$build" ]; then
    build="$source_dir/build-bench"
    (cd "$source_dir" && cmake --preset bench >/dev/null)
fi
cmake --build "$build" --target bench_tools >/dev/null

# JVM runs and the update's file work vary by several per cent from one run to the next:
# they get more rounds.
runs=15 jvm_runs=81 update_runs=41 lines=1000000 entries=100 min_time=0.5
if [ $quick = 1 ]; then runs=1 jvm_runs=1 update_runs=1 lines=1000 entries=5 min_time=0.01; export QUORVANE_BENCH_QUICK=1; fi
timer="$build/bench/quorvane_timer"
java=$(readlink -f "$(command -v java)")
jars="$build/tests/fixtures/jars"
# Runs a program in a private mount namespace, also in a chroot (unshare -m fails there).
mountns="$jars/mountns"

host=$(mktemp -d /tmp/quorvane-bench-host-XXXXXX)
launched="$host/launched"
remove_logs() {
    [ -f "$launched" ] || return 0
    while read -r pid; do rm -f "/tmp/quorvane-$pid.log"; done < "$launched"
    rm -f "$launched"
}
trap 'remove_logs; rm -rf "$host"' EXIT
mkdir -p "$host/bin" "$host/java/linux/17/bin" "$host/java/linux/fake/bin" "$host/in" "$host/st" "$host/ozl" \
         "$host/gerico/2011/lib" "$host/gerico/2012" "$host/zk/2011" "$host/out"
cp "$build/quorvane" "$host/bin/quorvane"
ln -s "$java" "$host/java/linux/17/bin/java"
cp "$build/bench/quorvane_fakejava" "$host/java/linux/fake/bin/java"
for jar in ctrl.jar ctrllib.jar; do cp "$jars/$jar" "$host/zk/2011/"; echo 1.0 > "$host/zk/2011/${jar}_info"; done
cp "$jars/gerico.jar" "$host/gerico/2011/lib/"
cat > "$host/zk/controlli.txt" <<CATALOGUE
CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|
730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|X||
FAKE|2011|Senza JVM|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|fake|X||
GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||
CATALOGUE
echo "body" > "$host/in/a.tel"
echo "DGN:PRINT $lines" > "$host/in/print.tel"
echo "data" > "$host/st/model07.xml"
q="$host/bin/quorvane"
"$q" "$host/in/a.tel" 730 2011 x # stages the JARs once

# The same two Java commands that the launcher runs, from a shell in a run folder of their own.
direct="$host/tempterm/zk/2011/direct"
mkdir -p "$direct"
cp_words="-Xms512M -Xmx1024M -Dfile.encoding=Cp1252 -cp ../ctrl.jar:../ctrllib.jar"
bare_java() { # telematic stem, redirection
    echo "cd '$direct' && '$java' $cp_words it.sogei.test.Dgn '$1.tel' '$1.dgn' '$1.dcm' ${2:-} && '$java' $cp_words it.sogei.test.Wri '$1.dgn' ${3:-} && rm -f '$1.dgn' '$1.dcm'"
}
# The launcher called as the bare command is: directly when it writes no debug log; with the
# debug log on, in the background so that its pid is noted (a shell builtin, no process) and
# its log removed once the measurement is over.
direct() { echo "'$q' $*"; }
launcher() { echo "'$q' $* & echo \$! >> '$launched'; wait"; }

rows=()
# The launcher's own CPU for one whole control, as perf counts it: its process alone (perf stat
# --no-inherit: Java, here the no-op program, is not counted), each run with a private /tmp (a
# tmpfs in a mount namespace of its own, the host tree bound back at its path, so that no log
# or capture of an earlier run is there), alternated with /bin/true run the same way. The fresh
# /tmp hides whatever lies below it but the host tree (the build folder of a clone in /tmp, say),
# so every program measured there runs from the host tree.
own_cpu_runs=$([ $quick = 1 ] && echo 3 || echo 101)
perf_stat_alone() { # program [argument...] -> "task-clock-ms page-faults" of that process alone
    local said status=0 counts
    said=$("$mountns" /bin/sh -c '
        exec 3<"$1" && mount -t tmpfs none /tmp && mkdir -p "$1" && mount --no-canonicalize --bind /proc/self/fd/3 "$1" &&
        exec 3<&- && shift && exec perf stat --no-inherit -x, -e task-clock,page-faults --log-fd 9 -- "$@" 9>&2 >/dev/null 2>&1' \
        sh "$host" "$@" 2>&1) || status=$?
    counts=$(printf '%s\n' "$said" | awk -F, '$3 == "task-clock" { t = $1 } $3 == "page-faults" { f = $1 } END { if (t != "") print t, f }')
    if [ -z "$counts" ]; then
        echo "$0: perf stat measured nothing for $1 (status $status): $said" >&2
        return 3
    fi
    echo "$counts"
}
measure_own_cpu() { # label, highest ratio ("-" for none), program [argument...]
    local label=$1 limit=$2 i a b
    shift 2
    perf_stat_alone "$@" >/dev/null # warms the caches of both sides once
    perf_stat_alone /bin/true >/dev/null
    local samples=""
    for i in $(seq "$own_cpu_runs"); do
        # Alternate which side goes first, so neither always profits from the other's caches.
        if [ $((i % 2)) = 1 ]; then a=$(perf_stat_alone "$@"); b=$(perf_stat_alone /bin/true)
        else b=$(perf_stat_alone /bin/true); a=$(perf_stat_alone "$@"); fi
        if [ -z "$a" ] || [ -z "$b" ]; then echo "$0: perf stat measured nothing (root and perf needed)" >&2; exit 3; fi
        samples+="$a $b"$'\n'
        remove_logs
    done
    local result
    result=$(printf '%s' "$samples" | awk -v limit="$limit" '
        function median(x, n,   i, j, t, y) {
            for (i = 1; i <= n; i++) y[i] = x[i]
            for (i = 2; i <= n; i++) { t = y[i]; for (j = i - 1; j >= 1 && y[j] > t; j--) y[j + 1] = y[j]; y[j + 1] = t }
            return n % 2 ? y[(n + 1) / 2] : (y[n / 2] + y[n / 2 + 1]) / 2
        }
        { at[NR] = $1; af[NR] = $2; bt[NR] = $3; bf[NR] = $4; r[NR] = $1 / $3 }
        END { ratio = median(r, NR); printf "%.3f %d %.3f %d %.2f %s\n", median(at, NR), median(af, NR), median(bt, NR), median(bf, NR), ratio, limit == "-" ? "—" : ratio <= limit ? "yes" : "no" }')
    read -r a af b bf ratio met <<<"$result"
    local target="≤ $limit× /bin/true"
    [ "$limit" != "-" ] || target="report"
    rows+=("| $label | $a ms ($af page faults) | $b ms ($bf page faults, /bin/true) | $ratio | $target | $met |")
    echo "$label: $result" >&2
}
own_cpu_rows() {
    [ -x "$build/static/quorvane" ] || { echo "$0: no static launcher in $build/static" >&2; exit 3; }
    local sq="$host/bin/quorvane-static"
    cp "$build/static/quorvane" "$sq"
    rm -f "$sq.dbg"
    measure_own_cpu "the static launcher's own CPU for one control as perf counts it (Java replaced by a no-op program), debug log off" \
        1.5 "$sq" "$host/in/a.tel" FAKE 2011 x
    touch "$sq.dbg"
    measure_own_cpu "the static launcher's own CPU for one control as perf counts it (Java replaced by a no-op program), debug log on" \
        2 "$sq" "$host/in/a.tel" FAKE 2011 x
    rm -f "$sq.dbg"
    # What the work of a control costs without the launcher's checks, staging and log.
    cp "$build/bench/quorvane_controlfloor" "$host/bin/controlfloor"
    measure_own_cpu "the same control's indispensable system calls alone (quorvane_controlfloor: catalogue read, run folder, the two spawns and waits, outputs tested and removed), static-pie" \
        - "$host/bin/controlfloor" "$host" "$host/java/linux/fake/bin/java"
}
if [ -n "$only" ]; then
    own_cpu_rows
    # Only these rows of the table change: each replaces the row of its label, or is added
    # at the end of the table.
    printf '%s\n' "${rows[@]}" > "$host/rows"
    awk -v rows="$host/rows" '
        BEGIN { while ((getline line < rows) > 0) { n++; row[n] = line; split(line, f, " \\| "); label[n] = f[1] } }
        function labelOf(line,   f) { split(line, f, " \\| "); return f[1] }
        intable && !/^\|/ { for (i = 1; i <= n; i++) if (!done[i]) print row[i]; intable = 0 }
        /^\|/ { intable = 1; for (i = 1; i <= n; i++) if (labelOf($0) == label[i]) { print row[i]; done[i] = 1; next } }
        { print }
        END { if (intable) for (i = 1; i <= n; i++) if (!done[i]) print row[i] }' "$out" > "$host/table.md"
    cat "$host/table.md" > "$out"
    echo "wrote the $only rows into $out" >&2
    exit 0
fi
measure() { # label, A, B, target text, check (awk: r the ratio, c the CPU ms of A; "-" for none)[, runs]
    local result
    result=$("$timer" "${6:-$runs}" "$2" "$3")
    read -r a b ratio acpu bcpu <<<"$result"
    local met="—"
    [ "$5" = "-" ] || met=$(awk -v r="$ratio" -v c="$acpu" "BEGIN { print ($5) ? \"yes\" : \"no\" }")
    rows+=("| $1 | $a ms (CPU $acpu ms) | $b ms (CPU $bcpu ms) | $ratio | $4 | $met |")
    echo "$1: $result" >&2
    remove_logs
}

rm -f "$host/bin/quorvane.dbg"
measure "the two bare Java commands beside themselves (what the JVM figures can resolve)" \
    "$(bare_java "$host/in/a")" "$(bare_java "$host/in/a")" "report" "-" "$jvm_runs"
measure "one Sogei control, debug log off" "$(direct "$host/in/a.tel" 730 2011 x)" "$(bare_java "$host/in/a")" \
    "≤ 1.02" "r <= 1.02" "$jvm_runs"
touch "$host/bin/quorvane.dbg"
measure "one Sogei control, debug log on" "$(launcher "$host/in/a.tel" 730 2011 x)" "$(bare_java "$host/in/a" '>/dev/null 2>&1' '>/dev/null 2>&1')" \
    "≤ 1.02" "r <= 1.02" "$jvm_runs"
rm -f "$host/bin/quorvane.dbg"
own_cpu=$("$timer" --own-cpu "$runs" "$q" "$host/in/a.tel" FAKE 2011 x)
rows+=("| the launcher process's own CPU for one control (Java replaced by a no-op program) | $own_cpu ms | — | — | ≤ 3 ms | $(awk -v c="$own_cpu" 'BEGIN { print (c <= 3) ? "yes" : "no" }') |")
echo "own CPU of one control: $own_cpu ms" >&2
measure "one Gerico run" "$(direct "$host/st/model07.xml" GERICO 2011 x)" \
    "cd '$host/gerico/2011' && '$java' -mx256m -Dfile.encoding=Cp1252 -cp lib/gerico.jar it.sose.test.GericoMain it.sose.Second -elabora '$host/st/model07.xml'" \
    "≤ 1.02" "r <= 1.02" "$jvm_runs"
touch "$host/bin/quorvane.dbg"
measure "Java output capture of $lines lines into the debug log" "$(launcher "$host/in/print.tel" 730 2011 x)" \
    "$(bare_java "$host/in/print" ">'$host/out/java.txt' 2>&1" ">>'$host/out/java.txt' 2>&1")" "≤ 1.2" "r <= 1.2"
rm -f "$host/bin/quorvane.dbg"

# The online update: a carrier that answers at once, against the same carrier alone.
cat > "$host/ozl/carrier-hat.sh" <<'CARRIER'
#!/bin/sh
printf '<operation-result code="200">ok</operation-result>\n' > "${2%.xml}_o.xml"
CARRIER
chmod +x "$host/ozl/carrier-hat.sh"
{ echo "x|ANNO|T|U|F|"; for i in $(seq "$entries"); do echo "x|2011|Modulo $i|http://127.0.0.1:9/|m$i.jar|"; done; } \
    > "$host/zk/controlli_online.txt"
carrier_alone="for i in \$(seq $entries); do '$host/ozl/carrier-hat.sh' --waitjava '$host/out/alone'\$i.xml; done; rm -f '$host/out/'alone*_o.xml"
measure "online update of $entries entries, carrier answering at once" "$(direct --UPDATE "$host/out/upd.txt")" \
    "$carrier_alone" "≤ 1.1" "r <= 1.1" "$update_runs"
# What the request and result files alone cost: the same exchange as bare system calls.
printf '%s\n' '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' \
    '<carrier-input xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://schemas.quorvane.example/2010/03/10/carrier-input_1_0-0.xsd">' \
    '   <identifier>quorvane-onfly</identifier>' > "$host/out/floor-header.xml"
floor="'$build/bench/quorvane_updatefloor' '$host/ozl/carrier-hat.sh' '$host/out/floor-header.xml' '$host/out' '$host/tempterm/zk/2011/m1.jar' $entries"
measure "the same $entries entries as bare system calls (request written, carrier, result read, both removed)" \
    "$floor" "$carrier_alone" "report" "-" "$update_runs"
measure "online update of $entries entries beside those bare system calls" "$(direct --UPDATE "$host/out/upd.txt")" \
    "$floor" "report" "-" "$update_runs"
measure "start-up to the end of the run, six parameters" "$(direct a b c d e f)" "/bin/true a b c d e f" \
    "≤ 1.5" "r <= 1.5"
# The host tree's launcher (the tarball's), linked statically: no dynamic loader at start.
if [ -x "$build/static/quorvane" ]; then
    sq="$host/bin/quorvane-static"
    cp "$build/static/quorvane" "$sq"
    measure "start-up to the end of the run, six parameters, static launcher (the tarball's)" "'$sq' a b c d e f" \
        "/bin/true a b c d e f" "≤ 1.5" "r <= 1.5"
    static_cpu=$("$timer" --own-cpu "$runs" "$sq" "$host/in/a.tel" FAKE 2011 x)
    rows+=("| the static launcher's own CPU for one control (Java replaced by a no-op program) | $static_cpu ms | — | — | ≤ 3 ms | $(awk -v c="$static_cpu" 'BEGIN { print (c <= 3) ? "yes" : "no" }') |")
    echo "own CPU of one control, static launcher: $static_cpu ms" >&2
    if [ "$(id -u)" = 0 ] && command -v perf >/dev/null; then
        own_cpu_rows
    else
        echo "the own-CPU rows as perf counts them need root and perf: not measured" >&2
    fi
fi

# The host check of a tree of 200 records (one Java runtime, asked once), beside /bin/true.
check_host="$host/check"
mkdir -p "$check_host/bin" "$check_host/zk/2011" "$check_host/java/linux/fake/bin" "$check_host/tempterm" "$check_host/ozl"
cp "$q" "$check_host/bin/quorvane"
cp "$build/bench/quorvane_fakejava" "$check_host/java/linux/fake/bin/java"
cp "$host/ozl/carrier-hat.sh" "$check_host/ozl/"
{
    echo "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|"
    for i in $(seq 200); do
        echo "C$i|2011|Controllo $i|it.sogei.Dgn|it.sogei.Wri|%vob%\\a$((i % 20)).jar;%vob%\\b.jar||INTERNI|fake|X|t.tmp|"
    done
} > "$check_host/zk/controlli.txt"
for j in $(seq 0 19) ; do echo jar > "$check_host/zk/2011/a$j.jar"; echo 1.0 > "$check_host/zk/2011/a$j.jar_info"; done
echo jar > "$check_host/zk/2011/b.jar"; echo 1.0 > "$check_host/zk/2011/b.jar_info"
result=$("$timer" "$runs" "'$check_host/bin/quorvane' --check >/dev/null" "true")
read -r a b ratio acpu bcpu <<<"$result"
rows+=("| \`quorvane --check\` of a tree of 200 records, one runtime | $a ms (CPU $acpu ms) | — | — | well under 1 s (≤ 300 ms) | $(awk -v t="$a" 'BEGIN { print (t <= 300) ? "yes" : "no" }') |")
echo "check of 200 records: $result" >&2

# In-process parts.
csv=$("$build/bench/quorvane_bench" --benchmark_format=csv --benchmark_min_time="$min_time" 2>/dev/null)
field() { echo "$csv" | awk -F, -v n="\"$1" -v c="$2" 'index($1, n) == 1 && (substr($1, length(n) + 1, 1) == "\"" || substr($1, length(n) + 1, 1) == "/") { print $c; exit }'; }
stage_bps=$(field BM_StagingOlderJar 6) cp_bps=$(field BM_CpOfTheSameFile 6)
stage_ratio=$(awk -v a="$stage_bps" -v b="$cp_bps" 'BEGIN { printf "%.3f", a / b }')
mb=$([ $quick = 1 ] && echo 16 || echo 200)
rows+=("| staging a $mb MB JAR that is older | $(awk -v a="$stage_bps" 'BEGIN { printf "%.0f MB/s", a / 1048576 }') | $(awk -v b="$cp_bps" 'BEGIN { printf "%.0f MB/s (cp, then sync of the copy)", b / 1048576 }') | $stage_ratio | ≥ 0.9× cp | $(awk -v r="$stage_ratio" 'BEGIN { print (r >= 0.9) ? "yes" : "no" }') |")
current=$(field BM_StagingAllCurrent 3)
rows+=("| staging when everything is current (two JARs) | $current µs | — | — | no byte copied; ≤ 1 ms | $(awk -v t="$current" 'BEGIN { print (t <= 1000) ? "yes" : "no" }') |")
for what in FindControlli FindMaxYear; do
    small=$(field "BM_$what/10000" 3) large=$(field "BM_$what/100000" 3) wc=$(field BM_WcL/100000 3)
    ratio=$(awk -v a="$large" -v b="$wc" 'BEGIN { printf "%.3f", a / b }')
    growth=$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.1f", a / b }')
    rows+=("| $what in a 100,000-record catalogue (10,000 → 100,000 records: ×$growth) | $large ms | $wc ms (wc -l) | $ratio | ≤ 2× wc -l | $(awk -v r="$ratio" 'BEGIN { print (r <= 2) ? "yes" : "no" }') |")
done

{
    echo "# Benchmarks"
    echo
    echo "\`bench/run.sh\` measures quorvane beside the bare Java commands and the standard tools doing"
    echo "the same work, and rewrites this file. Whole runs are timed with \`quorvane_timer\` (A and B"
    echo "alternated, $runs runs each ($jvm_runs for the rows that start Java, $update_runs for the update),"
    echo "through \`/bin/sh -c\`; times are medians, the ratio is the median of the ratios of the runs"
    echo "made back to back); the launcher's own CPU is read from the scheduler's account of its"
    echo "process alone, and beside \`/bin/true\` counted by \`perf stat --no-inherit\` (task-clock and"
    echo "page faults, each run with a private \`/tmp\`, $own_cpu_runs runs each, alternated; medians and the"
    echo "median of the ratios); the in-process parts are timed with Google Benchmark (ratio: time of"
    echo "quorvane / time of the tool; for staging: throughput / throughput of cp)."
    echo
    echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr), $(date -u +%Y-%m-%d)."
    [ $quick = 1 ] && echo && echo "**Quick smoke run: one round of each on small sizes; the figures mean nothing.**"
    echo
    echo "| benchmark | quorvane (A) | compared with (B) | ratio | target | met |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
    cat "$source_dir/bench/analysis.md"
} > "$out"
echo "wrote $out" >&2
