#!/usr/bin/env bash
# What "只编程有效数据块" saves: a 20 KiB image on a 128 KiB chip, eight
# paced simulated units, `korvel-qmt-cli program` and `auto` with the box
# unchecked and checked (RUNS batches each, alternating), then every unit
# read back and compared with the image.
#
# Usage: bench/data_blocks_only.sh [BUILD_DIR]
#   BUILD_DIR          build folder with korvel-qmt-cli and korvel-unit-sim
#                      (default: $KORVEL_BUILD_DIR, else build/)
#   KORVEL_BENCH_RUNS  batches each way (default 3)
#
# Prints the mean wall time of a batch each way and the speed-up (goal for
# programming: at least 5x). Exit status 0 when measured and every read-back
# equals the image, 1 otherwise.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KORVEL_BUILD_DIR:-$repo/build}}
runs=${KORVEL_BENCH_RUNS:-3}
cli=$build/bin/korvel-qmt-cli
sim=$build/bin/korvel-unit-sim
[ -x "$cli" ] && [ -x "$sim" ] || { echo "no korvel-qmt-cli or korvel-unit-sim in $build/bin" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

chip=$("$cli" chips | awk -F'\t' 'NR > 1 && $5 == 128 { print $2; exit }')
head -c 20480 /dev/urandom >"$work/image.bin"
# The chip's whole flash as it must read back: the image, then erased bytes.
{ cat "$work/image.bin"; head -c $((131072 - 20480)) /dev/zero | tr '\0' '\377'; } >"$work/expected.bin"

"$sim" --units 8 --dir "$work/units" --pace >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/sim.out" || { echo "the simulator did not get ready" >&2; exit 1; }

# One batch: its wall time in microseconds on stdout.
batch() {
    local start=${EPOCHREALTIME/./}
    "$cli" "$@" --chip "$chip" --load "$work/image.bin" --port "$work/units/*" --expect-units 8 \
        >"$work/cli.out" 2>&1 || { tail -n 5 "$work/cli.out" >&2; return 1; }
    echo $((${EPOCHREALTIME/./} - start))
}

for command in program auto; do
    all=0
    data=0
    for _ in $(seq "$runs"); do
        "$cli" erase --chip "$chip" --port "$work/units/*" >/dev/null 2>&1
        all=$((all + $(batch "$command")))
        "$cli" erase --chip "$chip" --port "$work/units/*" >/dev/null 2>&1
        data=$((data + $(batch "$command" --set ChkBoxDataOnly=1)))
    done
    awk -v a="$all" -v d="$data" -v n="$runs" -v c="$command" 'BEGIN {
        printf "%-8s every block: %7.1f ms  data blocks only: %7.1f ms  speed-up %.1fx\n", c, a / n / 1000, d / n / 1000, a / d
    }'
done

status=0
for unit in $(seq 8); do
    "$cli" read-flash --chip "$chip" --port "$work/units/unit$unit" --save "$work/read$unit.bin" --format bin >/dev/null 2>&1 ||
        { echo "unit $unit: the read-back failed" >&2; status=1; continue; }
    cmp -s "$work/read$unit.bin" "$work/expected.bin" || { echo "unit $unit: read-back differs from the image" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "read-back: all 8 units equal the image"
exit "$status"
