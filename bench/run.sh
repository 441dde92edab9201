#!/usr/bin/env bash
# Runs every benchmark of quorvane beside what it is compared with, and writes the table
# into bench/README.md (or --out FILE). --quick does one short round of each, to check that
# the command still works; --build DIR uses an existing build folder; --only GROUP measures
# one group of rows and replaces only those rows of the table (groups: own-cpu, the static
# launcher's own CPU for one control beside /bin/true, as perf counts it, per JAR and per level
# of depth, and its status reads; root, perf and strace needed; check-scale, --check of 100,000
# records).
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
        *) echo "usage: $0 [--quick] [--build DIR] [--out FILE] [--only own-cpu|check-scale]" >&2; exit 2 ;;
    esac
    shift
done
case $only in
    "" | own-cpu | check-scale) ;;
    *) echo "$0: no group of rows named '$only' (there are: own-cpu, check-scale)" >&2; exit 2 ;;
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
# The trees of the own-CPU rows: the tree's top 4 levels below "/", at $host/deep/tree
# (/tmp/quorvane-bench-host-XXXXXX/deep/tree), and the same tree 8 levels deeper
# ($host/deep/l1/.../l8/tree) for the row of each level of depth. Each has the static launcher
# twice (bin/quorvane, and bin/quorvane-logged with its marker: the debug log on), the no-op
# Java, and three records: the standard control of two JARs, one of one JAR and one of 100.
control_tree() { # folder
    local t=$1 i code classpath=""
    mkdir -p "$t/bin" "$t/java/linux/fake/bin" "$t/in" "$t/zk/2011"
    cp "$build/static/quorvane" "$t/bin/quorvane"
    cp "$build/static/quorvane" "$t/bin/quorvane-logged"
    touch "$t/bin/quorvane-logged.dbg"
    cp "$build/bench/quorvane_fakejava" "$t/java/linux/fake/bin/java"
    for jar in ctrl.jar ctrllib.jar; do cp "$jars/$jar" "$t/zk/2011/"; echo 1.0 > "$t/zk/2011/${jar}_info"; done
    for i in $(seq 100); do
        cp "$jars/ctrllib.jar" "$t/zk/2011/lib$i.jar"; echo 1.0 > "$t/zk/2011/lib$i.jar_info"
        classpath+="${classpath:+;}lib$i.jar"
    done
    {
        echo "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|"
        echo "FAKE|2011|Senza JVM|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|fake|X||"
        echo "ONE|2011|Un JAR|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar||INTERNI|fake|X||"
        echo "HUNDRED|2011|Cento JAR|it.sogei.test.Dgn|it.sogei.test.Wri|$classpath||INTERNI|fake|X||"
    } > "$t/zk/controlli.txt"
    echo "body" > "$t/in/a.tel"
    # Stages every JAR once: the measured runs find them all current.
    for code in FAKE ONE HUNDRED; do
        rm -f "$t/in/a.wri"
        "$t/bin/quorvane" "$t/in/a.tel" "$code" 2011 x
        [ -f "$t/in/a.wri" ] || { echo "$0: the control $code of $t left no WRI file" >&2; exit 3; }
    done
}
# The launcher's own CPU, as perf counts it, of several programs measured in one run: each
# round runs /bin/true and every program once, from a different first one each round.
# Prints one line per program: median task-clock ms, median page faults, median ratio to the
# round's /bin/true; then the same for /bin/true. Programs are given as words in one string.
own_cpu_rotation() { # program-words...
    local programs=("/bin/true" "$@") n=$(($# + 1)) i k words out
    for k in $(seq 0 $((n - 1))); do read -ra words <<<"${programs[$k]}"; perf_stat_alone "${words[@]}" >/dev/null; done
    : > "$host/rotation"
    for i in $(seq "$own_cpu_runs"); do
        local line=() first=$((i % n))
        for k in $(seq 0 $((n - 1))); do
            local at=$(((first + k) % n))
            read -ra words <<<"${programs[$at]}"
            out=$(perf_stat_alone "${words[@]}")
            if [ -z "$out" ]; then echo "$0: perf stat measured nothing (root and perf needed)" >&2; exit 3; fi
            line[$at]=$out
        done
        echo "${line[*]}" >> "$host/rotation"
    done
    awk -v n="$n" '
        function median(x, m,   i, j, t, y) {
            for (i = 1; i <= m; i++) y[i] = x[i]
            for (i = 2; i <= m; i++) { t = y[i]; for (j = i - 1; j >= 1 && y[j] > t; j--) y[j + 1] = y[j]; y[j + 1] = t }
            return m % 2 ? y[(m + 1) / 2] : (y[m / 2] + y[m / 2 + 1]) / 2
        }
        { for (k = 0; k < n; k++) { t[k, NR] = $(2 * k + 1); f[k, NR] = $(2 * k + 2) } }
        END {
            for (k = 0; k < n; k++) {
                for (r = 1; r <= NR; r++) { x[r] = t[k, r]; y[r] = f[k, r]; z[r] = t[k, r] / t[0, r] }
                line[k] = sprintf("%.3f %d %.3f", median(x, NR), median(y, NR), median(z, NR))
            }
            for (k = 1; k < n; k++) print line[k]
            print line[0]
        }' "$host/rotation"
}
# The median over the rounds of (task-clock of program b - that of program a) / count, in µs:
# programs numbered as given to own_cpu_rotation, from 1.
own_cpu_difference() { # a b count
    awk -v a="$1" -v b="$2" -v n="$3" '
        { d[NR] = ($(2 * b + 1) - $(2 * a + 1)) * 1000 / n }
        END {
            for (i = 2; i <= NR; i++) { t = d[i]; for (j = i - 1; j >= 1 && d[j] > t; j--) d[j + 1] = d[j]; d[j + 1] = t }
            printf "%.1f\n", NR % 2 ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2
        }' "$host/rotation"
}
# The status reads of one control (the launcher alone, not the programs it starts) and the
# distinct entries they name, each taken as the path strace shows for it (a name relative to a
# descriptor joined to the descriptor's path, "." and ".." resolved); and all its system calls.
status_reads() { # program [argument...] -> "reads distinct-entries system-calls"
    strace -o "$host/stat.trace" -y -e trace=%%stat "$@" >/dev/null 2>&1
    strace -o "$host/all.trace" -c "$@" >/dev/null 2>&1
    local calls
    calls=$(awk '$NF == "total" { print $4 }' "$host/all.trace")
    awk -v calls="$calls" '
        function normal(path,   parts, n, i, out, m, stack) {
            n = split(path, parts, "/"); m = 0
            for (i = 1; i <= n; i++) {
                if (parts[i] == "" || parts[i] == ".") continue
                if (parts[i] == "..") { if (m > 0) m--; continue }
                stack[++m] = parts[i]
            }
            out = ""; for (i = 1; i <= m; i++) out = out "/" stack[i]
            return out == "" ? "/" : out
        }
        /^[a-z0-9_]+\(/ {
            reads++
            folder = ""; name = ""
            if (match($0, /<[^>]*>/)) folder = substr($0, RSTART + 1, RLENGTH - 2)
            rest = substr($0, index($0, "(") + 1)
            if (match(rest, /^[^,]*, "[^"]*"/) || match(rest, /^"[^"]*"/)) { s = substr(rest, RSTART, RLENGTH); name = substr(s, index(s, "\"") + 1); name = substr(name, 1, length(name) - 1) }
            entry = substr(name, 1, 1) == "/" ? name : name == "" ? folder : folder "/" name
            seen[normal(entry)] = 1
        }
        END { for (e in seen) distinct++; print reads, distinct, calls }' "$host/stat.trace"
}
own_cpu_rows() {
    [ -x "$build/static/quorvane" ] || { echo "$0: no static launcher in $build/static" >&2; exit 3; }
    local tree="$host/deep/tree" deep="$host/deep/l1/l2/l3/l4/l5/l6/l7/l8/tree"
    control_tree "$tree"
    control_tree "$deep"
    local control="$tree/bin/quorvane $tree/in/a.tel FAKE 2011 x"
    local logged="$tree/bin/quorvane-logged $tree/in/a.tel FAKE 2011 x"
    # The floor runs from the tree: the build folder may lie below /tmp, which perf's private
    # /tmp hides.
    cp "$build/bench/quorvane_controlfloor" "$tree/bin/controlfloor"
    local floor="$tree/bin/controlfloor $tree $tree/java/linux/fake/bin/java"
    local one="$tree/bin/quorvane $tree/in/a.tel ONE 2011 x"
    local hundred="$tree/bin/quorvane $tree/in/a.tel HUNDRED 2011 x"
    local deeper="$deep/bin/quorvane $deep/in/a.tel FAKE 2011 x"
    local load_before load_after results
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    results=$(own_cpu_rotation "$control" "$logged" "$floor" "$one" "$hundred" "$deeper")
    load_after=$(cut -d' ' -f1-3 /proc/loadavg)
    echo "own CPU (load $load_before, then $load_after):" >&2
    echo "$results" >&2
    local rows_of=() row
    while read -r row; do rows_of+=("$row"); done <<<"$results"
    own_cpu_row() { # label, limit ("-" for none), line of own_cpu_rotation
        local a af ratio b bf met target="≤ $2× /bin/true"
        read -r a af ratio <<<"$3"
        read -r b bf _ <<<"${rows_of[6]}"
        met=$(awk -v r="$ratio" -v l="$2" 'BEGIN { print l == "-" ? "—" : (r <= l) ? "yes" : "no" }')
        [ "$2" != "-" ] || target="report"
        rows+=("| $1 | $a ms ($af page faults; load $load_before) | $b ms ($bf page faults, /bin/true) | $ratio | $target | $met |")
    }
    local where="tree 4 levels deep"
    own_cpu_row "the static launcher's own CPU for one control as perf counts it (Java replaced by a no-op program, $where), debug log off" 1.3 "${rows_of[0]}"
    own_cpu_row "the static launcher's own CPU for one control as perf counts it (Java replaced by a no-op program, $where), debug log on" 1.5 "${rows_of[1]}"
    # What the work of a control costs without the launcher's own code: the same judgements
    # and staging checks as bare system calls.
    own_cpu_row "the same control as bare system calls (quorvane_controlfloor: catalogue read, every entry judged once, the staging checked, run folder, the two spawns and waits, outputs tested and removed), static-pie" \
        - "${rows_of[2]}"
    local per_jar per_level
    per_jar=$(own_cpu_difference 4 5 99)
    rows+=("| each JAR of a class path of 100 current JARs, above the one-JAR control ($where) | $per_jar µs (load $load_before) | — | — | ≤ 10 µs | $(awk -v t="$per_jar" 'BEGIN { print (t <= 10) ? "yes" : "no" }') |")
    per_level=$(own_cpu_difference 1 6 8)
    rows+=("| each level of install depth (the control 12 levels deep, above the same 4 levels deep) | $per_level µs (load $load_before) | — | — | ≤ 5 µs | $(awk -v t="$per_level" 'BEGIN { print (t <= 5) ? "yes" : "no" }') |")
    echo "each JAR: $per_jar µs, each level: $per_level µs" >&2
    # The label holds no figure: a new run replaces the row of the same label.
    if command -v strace >/dev/null; then
        local reads distinct calls
        read -r reads distinct calls <<<"$(status_reads "$tree/bin/quorvane" "$tree/in/a.tel" FAKE 2011 x)"
        rows+=("| status reads of one control, the launcher alone (tree 4 levels deep), and all its system calls | $reads (of $calls system calls) | $distinct distinct entries | $(awk -v r="$reads" -v d="$distinct" 'BEGIN { printf "%.2f", r / d }') | ≤ 1.1× the distinct entries | $(awk -v r="$reads" -v d="$distinct" 'BEGIN { print (r <= d * 1.1) ? "yes" : "no" }') |")
        echo "status reads: $reads of $distinct distinct entries, $calls system calls" >&2
    else
        echo "the status-read row needs strace: not measured" >&2
    fi
}
# --check of a tree of 100,000 records naming 21 JARs: its wall time and the largest resident
# size of its process.
check_scale_rows() {
    local t="$host/check-scale" records
    records=$([ $quick = 1 ] && echo 1000 || echo 100000)
    mkdir -p "$t/bin" "$t/zk/2011" "$t/java/linux/fake/bin" "$t/tempterm" "$t/ozl"
    cp "$q" "$t/bin/quorvane"
    cp "$build/bench/quorvane_fakejava" "$t/java/linux/fake/bin/java"
    awk -v n="$records" 'BEGIN {
        print "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|"
        for (i = 1; i <= n; i++) printf "C%d|2011|Controllo %d|it.sogei.Dgn|it.sogei.Wri|%%vob%%\\a%d.jar;%%vob%%\\b.jar||INTERNI|fake|X|t.tmp|\n", i, i, i % 20
    }' > "$t/zk/controlli.txt"
    for j in $(seq 0 19); do echo jar > "$t/zk/2011/a$j.jar"; echo 1.0 > "$t/zk/2011/a$j.jar_info"; done
    echo jar > "$t/zk/2011/b.jar"; echo 1.0 > "$t/zk/2011/b.jar_info"
    local load result wall cpu rss
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    result=$("$timer" --peak "$([ $quick = 1 ] && echo 1 || echo 5)" "$t/bin/quorvane" --check)
    read -r wall cpu rss <<<"$result"
    rows+=("| \`quorvane --check\` of $records records naming 21 JARs | $wall ms (CPU $cpu ms), $rss MB max RSS (load $load) | — | — | ≤ 1 s, ≤ 50 MB | $(awk -v t="$wall" -v m="$rss" 'BEGIN { print (t <= 1000 && m <= 50) ? "yes" : "no" }') |")
    echo "check of $records records: $result" >&2
}
if [ -n "$only" ]; then
    if [ "$only" = own-cpu ]; then own_cpu_rows; else check_scale_rows; fi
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
check_scale_rows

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
