#!/usr/bin/env bash
# Bit errors on the line: eight simulated units that pace their lines as real
# ones run the automatic sequence chip after chip, each chip read back after
# it, once on a clean line and once at each bit error rate
# (`korvel-unit-sim --ber RATE`).
#
# Usage: bench/noisy_line.sh [CHIPS] [BUILD_DIR]
#   CHIPS      chips per unit and per line (default 10; the full figure is 100)
#   BUILD_DIR  build folder (default: $KORVEL_BUILD_DIR, else build/), brought
#              up to date for the two programs
#   KORVEL_BENCH_RATES   the bit error rates (default "1e-6 1e-5")
#   KORVEL_BENCH_KIB     image and chip size in KiB (default 128)
#   KORVEL_BENCH_SEED    seed of the bit errors (default 1)
#   KORVEL_BENCH_KEEP=1  keep the work folder
#
# Per line it prints, over all units and chips:
#   false good  chips `auto` reported good whose read-back differs from the
#               image in two reads that agree (the goal: exactly 0); a read
#               that differs and a second that equals the image was the
#               line's damage to the read, kept as misread.ROUND.UNIT.bin
#   yield       chips reported good / chips started
#   retries     exchanges repeated per chip (from the chip records)
#   unread      good chips whose read-back itself failed on the noisy line,
#               or whose two reads disagree
#               (neither good nor false good: not counted either way)
#   wall ratio  wall time of the chips on this line / on the clean line
# Exit status: 0 measured with no false good, 3 a false good, 1 the run failed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
fi
chips=${1:-10}
build=${2:-${KORVEL_BUILD_DIR:-$repo/build}}
rates=${KORVEL_BENCH_RATES:-1e-6 1e-5}
kib=${KORVEL_BENCH_KIB:-128}
seed=${KORVEL_BENCH_SEED:-1}
units=8

fail() {
    echo "noisy_line: $*" >&2
    exit 1
}
work=$(mktemp -d)
sim_pid=
# shellcheck disable=SC2317 # called by the trap
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
}
# shellcheck disable=SC2317
cleanup() {
    stop_sim
    if [ "${KORVEL_BENCH_KEEP:-0}" = 1 ]; then
        echo "noisy_line: the run's files are in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cmake --build "$build" --target korvel-qmt-cli korvel-unit-sim >"$work/build.log" 2>&1 ||
    fail "building korvel-qmt-cli and korvel-unit-sim in $build failed"
cli=$build/bin/korvel-qmt-cli
sim=$build/bin/korvel-unit-sim
chip=${KORVEL_BENCH_CHIP:-$("$cli" chips | awk -F'\t' -v kib="$kib" 'NR > 1 && $5 == kib { print $2; exit }')}
[ -n "$chip" ] || fail "the catalogue has no $kib KiB chip"
head -c $((kib * 1024)) /dev/urandom >"$work/image.bin"

start_sim() { # folder, extra options...
    local dir=$1
    shift
    mkfifo "$dir.fifo"
    "$sim" --units "$units" --dir "$dir" --pace "$@" >"$dir.fifo" 2>"$dir.err" &
    sim_pid=$!
    exec 3<"$dir.fifo"
    local line ready=0
    while IFS= read -r -t 10 line <&3; do
        if [[ "$line" == *ready* ]]; then
            ready=1
            break
        fi
    done
    [ "$ready" -eq 1 ] || fail "the simulator did not get ready: $(cat "$dir.err")"
    cat <&3 >/dev/null & # ends with the simulator
    exec 3<&-
}

# One line: `chips` rounds of auto on all units, each followed by a read-back
# of every unit. Prints "good false unread started retries seconds".
run_line() { # name, simulator options...
    local name=$1
    shift
    local dir=$work/$name
    mkdir -p "$dir"
    start_sim "$dir/units" "$@"
    local good=0 falsegood=0 unread=0 started=0 round k
    local t0=${EPOCHREALTIME/./}
    for ((round = 1; round <= chips; round++)); do
        "$cli" auto --chip "$chip" --load "$work/image.bin" --port "$dir/units/*" \
            --records "$dir/records.jsonl" --summary-json "$dir/summary.$round.json" \
            >"$dir/auto.$round.out" 2>&1 || true
        local readers=()
        for ((k = 1; k <= units; k++)); do
            rm -f "$dir/read.$k.bin"
            "$cli" read-flash --chip "$chip" --port "$dir/units/unit$k" \
                --save "$dir/read.$k.bin" --format bin >"$dir/read.$k.out" 2>&1 &
            readers+=($!)
        done
        for k in "${readers[@]}"; do
            wait "$k" || true # a read the line broke is counted below
        done
        for ((k = 1; k <= units; k++)); do
            started=$((started + 1))
            verdict=$(python3 -c 'import json,sys
d = json.load(open(sys.argv[1]))
print(next((c["verdict"] for c in d["channels"] if c["port"].endswith("/unit" + sys.argv[2])), "NONE"))' \
                "$dir/summary.$round.json" "$k" 2>/dev/null || echo NONE)
            [ "$verdict" = OK ] || continue
            good=$((good + 1))
            if [ ! -s "$dir/read.$k.bin" ]; then
                unread=$((unread + 1))
            elif ! cmp -s -n $((kib * 1024)) "$dir/read.$k.bin" "$work/image.bin"; then
                # The read-back crossed the noisy line too, and the packet
                # checksum misses some two-bit errors (two flips of one bit a
                # multiple of 310 bytes apart): read once more, and count a
                # false good only when both reads agree on the difference.
                rm -f "$dir/again.$k.bin"
                "$cli" read-flash --chip "$chip" --port "$dir/units/unit$k" \
                    --save "$dir/again.$k.bin" --format bin >"$dir/again.$k.out" 2>&1 || true
                if [ -s "$dir/again.$k.bin" ] &&
                    cmp -s -n $((kib * 1024)) "$dir/again.$k.bin" "$work/image.bin"; then
                    cp "$dir/read.$k.bin" "$dir/misread.$round.$k.bin"
                elif [ -s "$dir/again.$k.bin" ] &&
                    cmp -s -n $((kib * 1024)) "$dir/again.$k.bin" "$dir/read.$k.bin"; then
                    falsegood=$((falsegood + 1))
                    cp "$dir/read.$k.bin" "$dir/false-good.$round.$k.bin"
                else
                    unread=$((unread + 1))
                fi
            fi
        done
    done
    local t1=${EPOCHREALTIME/./}
    stop_sim
    local retries
    retries=$(python3 -c 'import json,sys
n = 0
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r.get("operation") == "auto": n += r.get("retries", 0)
print(n)' "$dir/records.jsonl")
    echo "$good $falsegood $unread $started $retries $(((t1 - t0) / 1000))"
}

echo "chip $chip, $kib KiB random image, $units units paced at 1,000,000 baud, $chips chips each"
echo "simulator: $sim --units $units --pace --ber RATE --seed $seed"
echo "per chip:  $cli auto --chip $chip --load IMAGE, then read-flash of each unit"
read -r c_good c_false c_unread c_started c_retries c_ms < <(run_line clean)
printf '%-7s %10s %8s %8s %14s %8s %10s\n' line "false good" yield unread "retries/chip" "wall s" "wall ratio"
row() {
    printf '%-7s %10d %7.1f%% %8d %14.3f %8.1f %10.2f\n' "$1" "$3" "$(echo "100 * $2 / $5" | bc -l)" \
        "$4" "$(echo "$6 / $5" | bc -l)" "$(echo "$7 / 1000" | bc -l)" "$(echo "$7 / $c_ms" | bc -l)"
}
row clean "$c_good" "$c_false" "$c_unread" "$c_started" "$c_retries" "$c_ms"
total_false=$c_false
for rate in $rates; do
    read -r good falsegood unread started retries ms < <(run_line "ber$rate" --ber "$rate" --seed "$seed")
    row "$rate" "$good" "$falsegood" "$unread" "$started" "$retries" "$ms"
    total_false=$((total_false + falsegood))
done
[ "$total_false" -eq 0 ] || exit 3
