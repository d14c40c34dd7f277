#!/usr/bin/env bash
# End-to-end timing of the automatic sequence (blank check, erase when
# needed, program, verify) of a 128 KiB chip on eight simulated units that
# pace their lines as real ones: `korvel-qmt-cli auto` against
# `korvel-unit-sim --units 8 --pace --log`.
#
# Usage: bench/auto_on_eight_units.sh [BUILD_DIR]
#   BUILD_DIR  build folder (default: $KORVEL_BUILD_DIR, else build/). A
#              configured folder is brought up to date for the two programs;
#              a missing one is configured as ./run does and built.
#   KORVEL_BENCH_CHIP  the chip (default: the first 128 KiB model that
#              `korvel-qmt-cli chips` lists)
#   KORVEL_BENCH_KEEP=1  keep the work folder (image, request log, outputs)
#
# What is measured:
#   wall time  from the first request of the operation reaching a unit (the
#              simulator's log stamps each request as it comes in) until the
#              command line has exited. Start-up, loading the image and the
#              discovery of the units (which waits for their identity) come
#              before it and are left out; everything the PC does from the
#              first request to its exit, the summary and closing the ports
#              included, is in.
#   bound      the busy time of the slowest unit: for each of its requests,
#              the request's bytes on the wire (its frame, plus the 5 filler
#              bytes the program sends after every frame) and the reply's
#              bytes on the wire, at 11 bit times a byte at 1,000,000 baud,
#              plus the chip time the simulator models for that request. A
#              unit cannot finish sooner; the eight run side by side, so the
#              slowest one bounds the run.
#   ratio      wall time / bound (goal: at most 1.05).
#   CLI CPU    user + system time of the whole command-line process (start-up
#              included), from bash's `times`, over the process's own wall
#              time, per channel as % of one core (goal: at most 2 %).
#
# Exit status: 0 measured and both goals met, 1 the run failed (the work
# folder is kept and named), 3 measured but a goal was missed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
fi
build=${1:-${KORVEL_BUILD_DIR:-$repo/build}}
units=8
image_bytes=131072
line_byte_us=11    # 11 bit times a byte at 1,000,000 baud
filler_bytes=5     # after every frame the program sends
goal_ratio=1.05
goal_cpu_percent=2

fail() {
    echo "auto_on_eight_units: $*" >&2
    exit 1
}

# --- the work folder -----------------------------------------------------------
work=$(mktemp -d)
sim_pid=
keep_work=0
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [ "$keep_work" -eq 1 ] || [ "${KORVEL_BENCH_KEEP:-0}" = 1 ]; then
        echo "auto_on_eight_units: the run's files are in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail_keep() {
    keep_work=1
    fail "$@"
}
# A command as one could type it again.
shell_words() {
    local word out=
    for word in "$@"; do
        if [[ "$word" =~ ^[A-Za-z0-9_./:=@%+-]+$ ]]; then
            out+="$word "
        else
            out+="'${word//\'/\'\\\'\'}' "
        fi
    done
    printf '%s' "${out% }"
}

# --- the two programs -------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
    "$repo/scripts/install-deps.sh"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVEL_CORE_ONLY=OFF -DKORVEL_BENCH=OFF >"$work/build.log" 2>&1 ||
        fail_keep "configuring $build failed (build.log)"
fi
cmake --build "$build" --target korvel-qmt-cli korvel-unit-sim >>"$work/build.log" 2>&1 ||
    fail_keep "building korvel-qmt-cli and korvel-unit-sim in $build failed (build.log)"
cli=$build/bin/korvel-qmt-cli
sim=$build/bin/korvel-unit-sim
if [ ! -x "$cli" ] || [ ! -x "$sim" ]; then
    fail_keep "no korvel-qmt-cli or korvel-unit-sim in $build/bin"
fi

chip=${KORVEL_BENCH_CHIP:-$("$cli" chips | awk -F'\t' 'NR > 1 && $5 == 128 { print $2; exit }')}
[ -n "$chip" ] || fail "the catalogue has no 128 KiB chip"

# --- the simulated units ----------------------------------------------------------
head -c "$image_bytes" /dev/urandom >"$work/image.bin"

sim_command=("$sim" --units "$units" --dir "$work/units" --pace --log "$work/requests.jsonl")
mkfifo "$work/sim.fifo"
"${sim_command[@]}" >"$work/sim.fifo" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.fifo"
ready=0
while IFS= read -r -t 10 line <&3; do
    echo "$line" >>"$work/sim.out"
    if [[ "$line" == *ready* ]]; then
        ready=1
        break
    fi
done
[ "$ready" -eq 1 ] || fail_keep "the simulator did not get ready: $(cat "$work/sim.err")"
cat <&3 >>"$work/sim.out" & # keeps its output flowing; ends with the simulator
exec 3<&-

# --- the run ------------------------------------------------------------------
cli_command=("$cli" auto --chip "$chip" --load "$work/image.bin" --port "$work/units/*")
# Microseconds since 1970 from bash itself: no process starts at the moments timed.
start_us=${EPOCHREALTIME/./}
status=0
# In a subshell of its own, so that `times` reports the command line alone.
(
    rc=0
    "${cli_command[@]}" >"$work/cli.out" 2>"$work/cli.err" || rc=$?
    times >"$work/cli.times"
    exit "$rc"
) || status=$?
end_us=${EPOCHREALTIME/./}
if [ "$status" -ne 0 ]; then
    tail -n 5 "$work/cli.out" "$work/cli.err" >&2
    fail_keep "korvel-qmt-cli auto exited $status, not 0"
fi

# The children's line of `times`: "XmY.YYYs XmY.YYYs" (user, system).
read -r cpu_user cpu_sys < <(sed -n 2p "$work/cli.times" | awk '
    function seconds(t,   m) { m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
    { printf "%.3f %.3f\n", seconds($1), seconds($2) }')

# --- the figures ----------------------------------------------------------------
# Microseconds since 1970 stay exact in awk's doubles. The command texts go
# through the environment: awk -v would take their backslashes as escapes.
CLI_LINE=$(shell_words "${cli_command[@]}") SIM_LINE=$(shell_words "${sim_command[@]}") awk -v end_us="$end_us" -v start_us="$start_us" -v byte_us="$line_byte_us" \
    -v filler="$filler_bytes" -v units="$units" -v user="$cpu_user" -v sys="$cpu_sys" \
    -v goal_ratio="$goal_ratio" -v goal_cpu="$goal_cpu_percent" -v chip="$chip" \
    -v kib=$((image_bytes / 1024)) '
function field(name,   s) {
    if (!match($0, "\"" name "\":[0-9]+")) return -1
    s = substr($0, RSTART, RLENGTH)
    sub(/.*:/, "", s)
    return s + 0
}
function text(name,   s) {
    if (!match($0, "\"" name "\":\"[^\"]*\"")) return ""
    s = substr($0, RSTART, RLENGTH)
    sub(/^[^:]*:"/, "", s)
    sub(/"$/, "", s)
    return s
}
/"command":/ {
    u = field("unit")
    at = field("receivedUs"); wire = field("wireBytes")
    reply = field("replyWireBytes"); chipUs = field("chipTimeUs")
    if (index($0, "\"reply\":null")) { unanswered++; next }
    if (at < 0 || wire < 0 || reply < 0 || chipUs < 0) { incomplete++; next }
    lineUs = (wire + filler + reply) * byte_us
    busy[u] += lineUs + chipUs
    onLine[u] += lineUs
    inChip[u] += chipUs
    requests[u]++
    key = text("command")
    if (key == "0x93") key = key "/" text("parameter")
    kind[key]++
    if (first == "" || at < first) first = at
    if (!(u in last) || at >= last[u]) { last[u] = at; lastEnd[u] = at + lineUs + chipUs }
}
END {
    if (incomplete) { print "the simulator log lacks receivedUs, wireBytes, replyWireBytes or chipTimeUs" > "/dev/stderr"; exit 1 }
    if (unanswered) { print unanswered " requests went unanswered" > "/dev/stderr"; exit 1 }
    seen = 0
    for (u in busy) {
        seen++
        if (bound == "" || busy[u] > bound) { bound = busy[u]; slowest = u }
        if (lastReply == "" || lastEnd[u] > lastReply) lastReply = lastEnd[u]
    }
    if (seen != units) { print "requests reached " seen " of " units " units" > "/dev/stderr"; exit 1 }
    wall = end_us - first
    ratio = wall / bound
    cpu = user + sys
    run = (end_us - start_us) / 1e6
    perChannel = 100 * cpu / run / units
    mix = ""
    for (k in kind) mix = mix (mix == "" ? "" : ", ") k " x" kind[k] / units
    printf "chip %s, %d KiB random image, %d units paced at 1,000,000 baud 8N2\n", chip, kib, units
    printf "simulator: %s\n", ENVIRON["SIM_LINE"]
    printf "command:   %s\n", ENVIRON["CLI_LINE"]
    printf "requests per unit: %d (%s)\n", requests[slowest], mix
    printf "wall time: %.3f s  (first request to CLI exit; start-up and discovery before it: %.3f s)\n", wall / 1e6, (first - start_us) / 1e6
    printf "bound:     %.3f s  (unit %d: %.3f s on the line + %.3f s chip time)\n", bound / 1e6, slowest, onLine[slowest] / 1e6, inChip[slowest] / 1e6
    printf "ratio:     %.3f  (goal <= %.2f: %s)\n", ratio, goal_ratio, ratio <= goal_ratio ? "met" : "MISSED"
    printf "           of the gap, after the last reply until the CLI exited: %.3f s\n", (end_us - lastReply) / 1e6
    printf "CLI CPU:   %.3f s user + %.3f s sys = %.3f s over its %.3f s run\n", user, sys, cpu, run
    printf "CPU per channel: %.2f %% of one core  (goal <= %d %%: %s)\n", perChannel, goal_cpu, perChannel <= goal_cpu ? "met" : "MISSED"
    exit (ratio <= goal_ratio && perChannel <= goal_cpu) ? 0 : 3
}' "$work/requests.jsonl" || status=$?
case "$status" in
    0 | 3) exit "$status" ;;
    *) fail_keep "the simulator log could not be evaluated" ;;
esac
