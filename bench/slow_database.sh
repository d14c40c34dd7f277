#!/usr/bin/env bash
# What a slow production database costs a batch: `korvel-qmt-cli auto` on
# eight paced simulated units (128 KiB chips), RUNS batches without a
# database and RUNS with serial numbers from the ledger and the chip records
# stored, both on a private PostgreSQL 15 reached through a loopback proxy
# that holds every packet DELAY_MS in each direction. The two kinds
# alternate so that both see the same machine load.
#
# Usage: bench/slow_database.sh [BUILD_DIR]
#   BUILD_DIR             build folder with korvel-qmt-cli and korvel-unit-sim
#                         (default: $KORVEL_BUILD_DIR, else build/)
#   KORVEL_BENCH_RUNS     batches each way (default 10)
#   KORVEL_BENCH_DELAY_MS the proxy's delay each way (default 50)
#   KORVEL_BENCH_PGLOG    a file to copy the server's log to, every statement
#                         logged with its time (to see where the time goes)
# Needs PostgreSQL 15 (scripts/install-deps.sh) and python3; as root, the
# server runs as the `postgres` user.
#
# Prints, each way, the mean batch time (the slowest channel's duration from
# start to verdict, as --summary-json gives it: what the units wait for) and
# the mean wall time of the whole command (with connecting, the first lease
# and giving the rest back at the end, which happen before the first and
# after the last chip). Goal: the batch overhead at most 1 %.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KORVEL_BUILD_DIR:-$repo/build}}
runs=${KORVEL_BENCH_RUNS:-10}
delay=${KORVEL_BENCH_DELAY_MS:-50}
cli=$build/bin/korvel-qmt-cli
sim=$build/bin/korvel-unit-sim
pgbin=/usr/lib/postgresql/15/bin
[ -x "$cli" ] && [ -x "$sim" ] || { echo "no korvel-qmt-cli or korvel-unit-sim in $build/bin" >&2; exit 1; }
[ -x "$pgbin/initdb" ] || { echo "PostgreSQL 15 is not installed: run scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
as_pg=()
if [ "$(id -u)" = 0 ]; then as_pg=(runuser -u postgres --); fi
sim_pid= proxy_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
    [ -d "$work/pg/data" ] && "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/pg"
[ ${#as_pg[@]} -eq 0 ] || chown postgres: "$work/pg"
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg/data" -U postgres -A trust -E UTF8 --locale=C \
    --no-sync --no-instructions >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$work/pg' ${KORVEL_BENCH_PGLOG:+-c log_min_duration_statement=0 -c log_connections=on -c log_disconnections=on -c log_line_prefix='%m [%p] '}" start >/dev/null
"${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -U postgres -qc "CREATE DATABASE bench" postgres

python3 "$repo/bench/delay_proxy.py" 0 "$work/pg/.s.PGSQL.5432" "$delay" >"$work/proxy.out" &
proxy_pid=$!
for _ in $(seq 100); do grep -q ready "$work/proxy.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/ready/ { print $2 }' "$work/proxy.out")
[ -n "$port" ] || { echo "the proxy did not start" >&2; exit 1; }
db="postgresql://postgres@127.0.0.1:$port/bench"

chip=$("$cli" chips | awk -F'\t' 'NR > 1 && $5 == 128 { print $2; exit }')
head -c 131072 /dev/urandom >"$work/image.bin"
"$sim" --units 8 --dir "$work/units" --pace >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/sim.out" || { echo "the simulator did not get ready" >&2; exit 1; }

plain=(auto --chip "$chip" --load "$work/image.bin" --port "$work/units/*" --expect-units 8
    --summary-json "$work/summary.json")
stored=("${plain[@]}" --set CheckBoxSN=1 --set ChkBoxPCSN=1 --set AddrEdit=0x1FFF0
    --db "$db" --serial-series "bench-$$" --station bench)

# One batch: "WALL_US BATCH_MS" (the slowest channel's duration).
batch() {
    local start=${EPOCHREALTIME/./}
    "$cli" "$@" >"$work/cli.out" 2>&1 \
        || { tail -n 5 "$work/cli.out" >&2; return 1; }
    local wall=$((${EPOCHREALTIME/./} - start))
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1]));
c=[x for x in d["channels"] if x.get("verdict")=="OK"]
assert len(c)==8, d; print(sys.argv[2], max(x["durationMs"] for x in c))' "$work/summary.json" "$wall"
}

: >"$work/plain.txt"
: >"$work/stored.txt"
for _ in $(seq "$runs"); do
    batch "${plain[@]}" >>"$work/plain.txt"
    batch "${stored[@]}" >>"$work/stored.txt"
done

[ -z "${KORVEL_BENCH_PGLOG:-}" ] || cp "$work/pg/server.log" "$KORVEL_BENCH_PGLOG"
rows=$("${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -U postgres -tAc \
    "SELECT (SELECT count(*) FROM chip_records) || ' records, ' ||
            (SELECT count(*) FROM serial_numbers) || ' ledger rows'" bench 2>/dev/null || echo "?")
awk -v n="$runs" -v d="$delay" -v rows="$rows" '
    FILENAME ~ /plain/ { pw += $1; pb += $2; next }
    { sw += $1; sb += $2 }
    END {
        printf "batches: %d x 8 chips each way; PostgreSQL behind a proxy adding %d ms each way (%s)\n", n, d, rows
        printf "batch (slowest channel), no database:      %.1f ms\n", pb / n
        printf "batch (slowest channel), ledger + records: %.1f ms\n", sb / n
        printf "batch overhead:                            %.2f %% (goal: at most 1 %%)\n", (sb - pb) * 100 / pb
        printf "whole command, no database:                %.1f ms\n", pw / n / 1000
        printf "whole command, ledger + records:           %.1f ms (+%.1f ms: connect, first lease, the end)\n", sw / n / 1000, (sw - pw) / n / 1000
    }' "$work/plain.txt" "$work/stored.txt"
