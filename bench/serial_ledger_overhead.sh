#!/usr/bin/env bash
# What the serial-number ledger adds to a production run: `korvel-qmt-cli
# auto` on eight paced simulated units (128 KiB chips), RUNS batches without
# serial numbers and RUNS with on-line numbers from the ledger (each chip
# reserves its number durably before its block is sent and settles it at its
# verdict), alternating so that both see the same machine load.
#
# Usage: bench/serial_ledger_overhead.sh [BUILD_DIR]
#   BUILD_DIR            build folder with korvel-qmt-cli and korvel-unit-sim
#                        (default: $KORVEL_BUILD_DIR, else build/)
#   KORVEL_BENCH_RUNS    batches of eight chips each way (default 25; 125
#                        gives the 8 x 1,000 chips of the goal)
#   KORVEL_BENCH_DB      the ledger's URL (default: a SQLite file in the work
#                        folder; a postgresql:// URI measures a server)
#
# Prints the mean wall time of a batch each way and the overhead in %
# (goal: at most 1 %). Exit status 0 when measured, 1 when a run failed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KORVEL_BUILD_DIR:-$repo/build}}
runs=${KORVEL_BENCH_RUNS:-25}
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

db=${KORVEL_BENCH_DB:-sqlite:$work/ledger.sqlite}
chip=$("$cli" chips | awk -F'\t' 'NR > 1 && $5 == 128 { print $2; exit }')
head -c 131072 /dev/urandom >"$work/image.bin"

"$sim" --units 8 --dir "$work/units" --pace >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/sim.out" || { echo "the simulator did not get ready" >&2; exit 1; }

plain=(auto --chip "$chip" --load "$work/image.bin" --port "$work/units/*" --expect-units 8)
serial=("${plain[@]}" --set CheckBoxSN=1 --set ChkBoxPCSN=1 --set AddrEdit=0x1FFF0
    --db "$db" --serial-series "bench-$$")

# One batch: its wall time in microseconds on stdout.
batch() {
    local start=${EPOCHREALTIME/./}
    "$cli" "$@" >"$work/cli.out" 2>&1 || { tail -n 5 "$work/cli.out" >&2; return 1; }
    echo $((${EPOCHREALTIME/./} - start))
}

total_plain=0
total_serial=0
for _ in $(seq "$runs"); do
    total_plain=$((total_plain + $(batch "${plain[@]}")))
    total_serial=$((total_serial + $(batch "${serial[@]}")))
done

awk -v p="$total_plain" -v s="$total_serial" -v n="$runs" -v db="${db%%:*}" 'BEGIN {
    printf "batches: %d x 8 chips each way (ledger: %s)\n", n, db
    printf "without serial numbers: %.1f ms a batch\n", p / n / 1000
    printf "with the ledger:        %.1f ms a batch\n", s / n / 1000
    printf "overhead:               %.2f %% (goal: at most 1 %%)\n", (s - p) * 100 / p
}'
