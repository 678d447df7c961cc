#!/usr/bin/env bash
# The side-by-side comparison: sinkos against gnuplot 5.4 (its peer for "plot
# sine and cosine in my terminal or to a PNG") and against a minimal C++
# program, on the same picture (0 to 360, 640 x 480, axes, sine as a line,
# cosine as dots), with one table of ratios and the targets.
#
#   bench/compare.sh            runs it all and prints the table
#   bench/compare.sh --readme   also puts the table into bench/README.md
#
# Environment: SINKOS_COMPARE_BUILD (build folder, default build/compare),
# SINKOS_COMPARE_RUNS (hyperfine runs per command, default 40),
# SINKOS_COMPARE_WAIT (seconds of key wait measured, default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
need "${program_packages[@]}" libbenchmark-dev hyperfine gnuplot-nox time python3

update_readme=no
[ "${1:-}" = "--readme" ] && update_readme=yes
build=${SINKOS_COMPARE_BUILD:-$root/build/compare}
runs=${SINKOS_COMPARE_RUNS:-40}
wait_seconds=${SINKOS_COMPARE_WAIT:-5}

echo "== release build in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSINKOS_TESTS=OFF \
    -DSINKOS_BENCH=ON >/dev/null
cmake --build "$build" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The minimal program, with the compiler, release flags and link flags of the
# sinkos build.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$build/CMakeCache.txt")
link_flags=$(sed -n '/^build sinkos:/,/^$/s/^  LINK_FLAGS = //p' "$build/build.ninja")
# shellcheck disable=SC2086 # the flags are words
"$compiler" -std=c++20 $flags $link_flags -o "$work/minimal" "$root/bench/minimal.cpp"
echo "minimal C++: $compiler -std=c++20 $flags $link_flags" >&2

cat >"$work/png.gp" <<EOF
set terminal png size 640,480 background '#000000'
set output '$work/gnuplot.png'
load '$root/bench/plot.gp'
EOF
cat >"$work/sixel.gp" <<EOF
set terminal sixelgd size 640,480 background '#000000'
set output '$work/gnuplot.six'
load '$root/bench/plot.gp'
EOF

headless="printf '0 360\\n' | SINKOS_DISPLAY=none SINKOS_SNAPSHOT=$work/sinkos.png ./sinkos"
ibm="printf '0 360\\n' | SINKOS_ADAPTER=IBM8514 SINKOS_DISPLAY=none SINKOS_SNAPSHOT=$work/ibm.png ./sinkos"
# Both start-up commands get the same pipe, so the shell's share is the same.
floor="printf '0 360\\n' | SINKOS_DISPLAY=none SINKOS_SNAPSHOT=$work/floor.png $work/floor"
startup="printf 'x\\n' | ./sinkos"
minimal="printf 'x\\n' | $work/minimal"

cd "$build"
# A run that fails here would make every number below meaningless.
sh -c "$headless" >/dev/null || { echo "the headless run failed" >&2; exit 1; }
status=0
sh -c "$startup" >/dev/null || status=$?
[ "$status" -eq 106 ] || { echo "the 106 run ended with $status, not 106" >&2; exit 1; }

# The floor: the same prompt, read and PNG bytes, with nothing computed.
python3 - "$work/sinkos.png" >"$work/floor_png.h" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
print("const unsigned char FloorPng[] = {")
for i in range(0, len(data), 16):
    print("    " + ", ".join(str(b) for b in data[i:i + 16]) + ",")
print("};")
print("const unsigned FloorPngSize = %d;" % len(data))
PYTHON
# shellcheck disable=SC2086 # the flags are words
"$compiler" -std=c++20 $flags $link_flags -I"$work" -o "$work/floor" "$root/bench/floor.cpp"
sh -c "$floor" >/dev/null || { echo "the floor program failed" >&2; exit 1; }
cmp -s "$work/sinkos.png" "$work/floor.png" || { echo "the floor wrote other bytes" >&2; exit 1; }

echo "== hyperfine: $runs runs each" >&2
hyperfine --style basic --warmup 5 --runs "$runs" --ignore-failure \
    --export-json "$work/hyperfine.json" \
    -n "sinkos headless png" "$headless" \
    -n "floor png" "$floor" \
    -n "gnuplot png" "gnuplot $work/png.gp" \
    -n "sinkos IBM8514 headless png" "$ibm" \
    -n "sinkos start-up (106)" "$startup" \
    -n "minimal C++" "$minimal" \
    -n "gnuplot sixelgd" "gnuplot $work/sixel.gp" >&2

echo "== peak memory (GNU time %M, KiB): the median of 5 runs each" >&2
peak() {
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f %M -o "$work/rss" sh -c "$1" >/dev/null 2>&1 || true
        cat "$work/rss"
    done | sort -n | sed -n 3p
}
# GNU time measures its child: exec keeps the shell out of the figure.
printf '0 360\n' >"$work/reply"
sinkos_rss=$(peak "SINKOS_DISPLAY=none SINKOS_SNAPSHOT=$work/sinkos.png exec ./sinkos < $work/reply")
gnuplot_rss=$(peak "exec gnuplot $work/png.gp")
floor_rss=$(peak "SINKOS_SNAPSHOT=$work/floor.png exec $work/floor < $work/reply")

echo "== sixel on a pseudo-terminal: 20 runs, then one with a ${wait_seconds} s key wait" >&2
python3 "$root/bench/pty_run.py" --program ./sinkos --directory "$build" \
    --env SINKOS_DISPLAY=terminal:sixel --runs 20 >"$work/sixel_runs.jsonl"
python3 "$root/bench/pty_run.py" --program ./sinkos --directory "$build" \
    --env SINKOS_DISPLAY=terminal:sixel --wait "$wait_seconds" >"$work/wait_sixel.jsonl"
# The braille display waits for keys the same way; the picture is done once
# its output stops.
python3 "$root/bench/pty_run.py" --program ./sinkos --directory "$build" \
    --env SINKOS_DISPLAY=terminal:symbols --quiet-ms 200 --wait "$wait_seconds" \
    >"$work/wait_symbols.jsonl" || true

echo "== braille frame (Google Benchmark)" >&2
"$build/bench/encoders_bench" --benchmark_filter='^Braille/80/24$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    >"$work/braille.json" 2>/dev/null || echo '{}' >"$work/braille.json"

cd "$root"
machine="$(nproc) x $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1),"
machine="$machine Linux $(uname -r), $(date -u +%Y-%m-%d), commit $(git rev-parse --short HEAD)"
python3 "$root/bench/compare_table.py" --work "$work" --machine "$machine" \
    --sinkos-rss "$sinkos_rss" --gnuplot-rss "$gnuplot_rss" --floor-rss "$floor_rss" \
    --wait "$wait_seconds" \
    >"$work/table.md"
cat "$work/table.md"
if [ "$update_readme" = yes ]; then
    python3 "$root/bench/compare_table.py" --readme "$root/bench/README.md" \
        --table "$work/table.md"
    echo "bench/README.md updated" >&2
fi
