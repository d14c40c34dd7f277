#!/usr/bin/env bash
# A long off-line shift: eight simulated units program N parts each on their
# own, as fast as the simulator goes, with some failures, first watched by
# the window (offscreen, in korvel-window-soak, which builds the main window
# of korvel-qmt on the simulator's ports), then by the command line's
# `offline`.
#
# Usage: bench/soak_long_shift.sh [BUILD_DIR]
#   BUILD_DIR            build folder configured with -DKORVEL_BENCH=ON
#                        (default: $KORVEL_BUILD_DIR, else build/)
#   KORVEL_SOAK_PARTS    parts a unit (default 1000; the full shift is 10000)
#   KORVEL_SOAK_FAIL_EVERY  every Nth part of a unit fails (default 250)
#   KORVEL_SOAK_KEEP=1   keep the work folder
#
# What is printed and checked, for the window:
#   at 1/8, 1/4, 1/2 and all of the parts, at 10k, 40k and 80k parts when the
#   shift is longer, and at 1,000 parts (the baseline): resident memory
#   (VmRSS), the heap in use (handed out by the allocator and not given
#   back), CPU seconds (user + system), CPU milliseconds per part since the
#   previous sample, the information panel's line count, the lines the log
#   holds (memory and disk), and the worst lateness of the event loop since
#   the previous sample (a zero-delay timer posted every 100 ms; a click
#   waits for the same loop).
#   checks: the totals line equals the parts the simulator was told to make
#   (N a unit, the failures as given); the records file holds one record a
#   part, N a channel, with the failures where they were made; resident
#   memory grows by at most 20 MB from part 1,000 to the end; the panel holds
#   at most 20,001 lines (the newest 20,000 and its notice); the event loop
#   is never more than 100 ms late.
# For the command line: its totals line and its records (--records) against
#   the parts the simulator was told to make, as for the window.
#
# Exit status: 0 all checks met, 1 a run failed, 3 a check was missed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
fi
build=${1:-${KORVEL_BUILD_DIR:-$repo/build}}
units=8
parts=${KORVEL_SOAK_PARTS:-1000}
fail_every=${KORVEL_SOAK_FAIL_EVERY:-250}
chip=LKS32MC088C6Qx
total=$((units * parts))
goal_rss_kib=$((20 * 1024))
goal_loop_ms=100
panel_max=20001

fail() {
    echo "soak_long_shift: $*" >&2
    exit 1
}

work=$(mktemp -d)
sim_pid=
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
    if [ "${KORVEL_SOAK_KEEP:-0}" = 1 ]; then
        echo "soak_long_shift: the run's files are in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

[ -f "$build/CMakeCache.txt" ] || fail "$build is not configured (cmake -DKORVEL_BENCH=ON)"
cmake --build "$build" -j2 --target korvel-window-soak korvel-qmt-cli korvel-unit-sim \
    >"$work/build.log" 2>&1 || fail "building in $build failed ($work/build.log)"
driver=$build/bin/korvel-window-soak
cli=$build/bin/korvel-qmt-cli
sim=$build/bin/korvel-unit-sim

# The failures: every fail_every-th part of every unit, two codes in turn.
fail_args=()
failures=0
for ((u = 1; u <= units; u++)); do
    for ((p = fail_every; p <= parts; p += fail_every)); do
        if (((p / fail_every) % 2)); then code=0x2C; else code=0x31; fi
        fail_args+=(--offline-fail "$u:$p:$code")
        failures=$((failures + 1))
    done
done
good=$((total - failures))

start_sim() { # $1: folder name, then more simulator options
    local line ready=0 name=$1
    shift
    mkfifo "$work/$name.fifo"
    "$sim" --units "$units" --dir "$work/$name" --offline-parts "$parts" "${fail_args[@]}" "$@" \
        >"$work/$name.fifo" 2>"$work/$name.sim.err" &
    sim_pid=$!
    exec 3<"$work/$name.fifo"
    while IFS= read -r -t 10 line <&3; do
        if [[ "$line" == *ready* ]]; then
            ready=1
            break
        fi
    done
    [ "$ready" -eq 1 ] || fail "the simulator did not get ready: $(cat "$work/$name.sim.err")"
    cat <&3 >>"$work/$name.sim.out" & # keeps its output flowing; ends with the simulator
    exec 3<&-
}
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}

printf ':080000000102030405060708D4\r\n:00000001FF\r\n' >"$work/app.hex"
missed=0
check() { # $1: condition met (0/1), $2: text
    if [ "$1" -eq 1 ]; then
        echo "  met:    $2"
    else
        echo "  MISSED: $2"
        missed=1
    fi
}
# One record a part: N a channel, the failures on the channels they were made.
check_records() { # $1: records file
    awk -v parts="$parts" -v units="$units" -v fail_every="$fail_every" '
    {
        if (!match($0, /"channel":[0-9]+/)) { bad++; next }
        c = substr($0, RSTART + 10, RLENGTH - 10) + 0
        n[c]++
        if ($0 !~ /"result":"0x06"/) ng[c]++
    }
    END {
        expected_ng = int(parts / fail_every)
        for (c = 1; c <= units; c++)
            if (n[c] != parts || ng[c] != expected_ng) {
                printf "channel %d: %d records (%d failed), expected %d (%d failed)\n", c, n[c], ng[c], parts, expected_ng
                wrong++
            }
        exit (bad || wrong) ? 1 : 0
    }' "$1"
}

# --- the window --------------------------------------------------------------
echo "window: $units units x $parts parts, every ${fail_every}th failing ($failures failures), chip $chip"
start_sim window
mkdir -p "$work/window.logs"
baseline=$((total / 8 < 1000 ? total / 8 : 1000))
samples="$baseline,$((total / 8)),$((total / 4)),$((total / 2)),$total"
for at in 10000 40000 80000; do
    if [ "$at" -lt "$total" ]; then samples+=",$at"; fi
done
samples=$(tr ',' '\n' <<<"$samples" | sort -nu | paste -sd, -)
driver_command=(env QT_QPA_PLATFORM=offscreen "$driver" --ports "$work/window/unit*" --units "$units"
    --chip "$chip" --load "$work/app.hex" --parts "$total" --dir "$work/window.logs"
    --samples "$samples")
echo "command: ${driver_command[*]}"
rc=0
"${driver_command[@]}" >"$work/window.out" 2>"$work/window.err" || rc=$?
stop_sim
cat "$work/window.out"
[ "$rc" -eq 0 ] || fail "the window run failed ($rc): $(tail -n 3 "$work/window.err")"

value() { # $1: line prefix (sample's parts or "done"), $2: key
    awk -v want="$1" -v key="$2" '
    ($1 == "sample" || $1 == "done") {
        p = ""; v = ""
        for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "parts") p = kv[2]; if (kv[1] == key) v = kv[2] }
        if ((want == "done" && $1 == "done") || (want != "done" && p + 0 >= want + 0 && first == "")) { first = v }
    }
    END { print first }' "$work/window.out"
}
base_rss=$(value "$baseline" rss_kib)
end_rss=$(value "done" rss_kib)
ok=$(sed -n 's/^totals ok=\([0-9]*\) .*/\1/p' "$work/window.out")
ng=$(sed -n 's/^totals ok=[0-9]* ng=\([0-9]*\) .*/\1/p' "$work/window.out")
records=$(sed -n 's/^totals .* records=\([^ ]*\) .*/\1/p' "$work/window.out")
worst=$(sed -n 's/.*worst_loop_ms_overall=\([0-9.]*\).*/\1/p' "$work/window.out")
panel=$(value "done" panel_lines)
journal_lines=$(find "$work/window.logs" -type f ! -name '*records*' -exec cat {} + | wc -l)
echo "log files (journal, snapshots, shutdown log): $(find "$work/window.logs" -type f ! -name '*records*' | wc -l) files, $journal_lines lines"
check $((ok == good && ng == failures)) "totals OK $ok, NG $ng (the simulator made $good good, $failures failed)"
if [ -n "$records" ] && [ -f "$records" ]; then
    rec_ok=1
    check_records "$records" || rec_ok=0
    check "$rec_ok" "$(wc -l <"$records") records, one a part ($records)"
else
    check 0 "no records file"
fi
check $((end_rss - base_rss <= goal_rss_kib)) "RSS from part $baseline to the end: $base_rss -> $end_rss KiB (+$((end_rss - base_rss)) KiB, goal <= $goal_rss_kib)"
check $((panel <= panel_max)) "panel lines at the end: $panel (at most $panel_max)"
check "$(awk -v w="$worst" -v g="$goal_loop_ms" 'BEGIN { print (w <= g) ? 1 : 0 }')" "event loop at worst $worst ms late (goal <= $goal_loop_ms)"

# --- the command line ----------------------------------------------------------
# `download` restarts every unit, and `offline` restarts the first one again
# when it opens the ports; the units wait 5 s after a restart before their
# first part, so that no report goes out before `offline` listens.
echo
echo "command line: $units units x $parts parts"
start_sim cli --offline-start 5000
"$cli" download --chip "$chip" --load "$work/app.hex" --port "$work/cli/unit*" \
    >"$work/download.out" 2>&1 || fail "download failed: $(tail -n 3 "$work/download.out")"
cli_command=("$cli" offline --parts "$total" --wait 15000 --records "$work/cli.jsonl"
    --port "$work/cli/unit*")
echo "command: ${cli_command[*]}"
start_us=${EPOCHREALTIME/./}
rc=0
(
    status=0
    "${cli_command[@]}" >"$work/cli.out" 2>"$work/cli.err" || status=$?
    times >"$work/cli.times"
    exit "$status"
) || rc=$?
end_us=${EPOCHREALTIME/./}
stop_sim
# Failed parts make offline exit 1; anything else is a failed run.
[ "$rc" -le 1 ] || fail "offline exited $rc: $(tail -n 3 "$work/cli.err")"
grep '^Channel [0-9]* (' "$work/cli.out" || true
tail -n 1 "$work/cli.out"
echo "wall time: $(((end_us - start_us) / 1000)) ms (5,000 ms of it the units' start delay); CPU (user, system): $(sed -n 2p "$work/cli.times" 2>/dev/null)"
cli_totals=$(grep 'Total OK Number is' "$work/cli.out" | tail -n 1 | tr -cd '0-9,')
cli_ok=${cli_totals%%,*}
cli_ng=${cli_totals#*,}
check $((${cli_ok:-0} == good && ${cli_ng:-0} == failures)) "command line: totals OK ${cli_ok:-none}, NG ${cli_ng:-none} (the simulator made $good good, $failures failed)"
rec_ok=1
check_records "$work/cli.jsonl" || rec_ok=0
check "$rec_ok" "command line: $(wc -l <"$work/cli.jsonl") records, one a part"

[ "$missed" -eq 0 ] || exit 3
