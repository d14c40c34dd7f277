#!/usr/bin/env bash
# What a frozen production database costs the end of a run, and how fast a
# stop signal ends a run whose start-up connect hangs.
#
# 1. `korvel-qmt-cli auto` on four paced simulated units with serial numbers
#    from the ledger and the records stored, on a private PostgreSQL 15
#    stopped with SIGSTOP once the chips are being programmed: the time from
#    the end of the batch (its first summary line) to the end of the command.
#    The server is let go (SIGCONT) between runs; each next run settles the
#    ledger entries the last one left in its spool.
# 2. The same command against a loopback listener that accepts the
#    connection and never answers: the time from SIGINT to the end of the
#    command (exit status 130).
#
# Usage: bench/frozen_database_end.sh [BUILD_DIR]
#   BUILD_DIR          build folder with korvel-qmt-cli and korvel-unit-sim
#                      (default: $KORVEL_BUILD_DIR, else build/)
#   KORVEL_BENCH_RUNS  runs of each (default 5)
# Needs PostgreSQL 15 (scripts/install-deps.sh) and python3; as root, the
# server runs as the `postgres` user. Goal: both at most 1 s.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KORVEL_BUILD_DIR:-$repo/build}}
runs=${KORVEL_BENCH_RUNS:-5}
cli=$build/bin/korvel-qmt-cli
sim=$build/bin/korvel-unit-sim
pgbin=/usr/lib/postgresql/15/bin
[ -x "$cli" ] && [ -x "$sim" ] || { echo "no korvel-qmt-cli or korvel-unit-sim in $build/bin" >&2; exit 1; }
[ -x "$pgbin/initdb" ] || { echo "PostgreSQL 15 is not installed: run scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
as_pg=()
if [ "$(id -u)" = 0 ]; then as_pg=(runuser -u postgres --); fi
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    if [ -f "$work/pg/data/postmaster.pid" ]; then
        pkill -CONT -P "$(head -1 "$work/pg/data/postmaster.pid")" 2>/dev/null || true
        kill -CONT "$(head -1 "$work/pg/data/postmaster.pid")" 2>/dev/null || true
        "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/pg"
[ ${#as_pg[@]} -eq 0 ] || chown postgres: "$work/pg"
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg/data" -U postgres -A trust -E UTF8 --locale=C \
    --no-sync --no-instructions >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$work/pg'" start >/dev/null
"${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -U postgres -qc "CREATE DATABASE bench" postgres
db="postgresql:///bench?host=$work/pg&user=postgres"

chip=$("$cli" chips | awk -F'\t' 'NR > 1 && $5 == 64 { print $2; exit }')
head -c 65536 /dev/urandom >"$work/image.bin"
"$sim" --units 4 --dir "$work/units" --pace --program-time 50 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/sim.out" || { echo "the simulator did not get ready" >&2; exit 1; }

export KORVEL_BENCH_CLI=$cli KORVEL_BENCH_RUNS=$runs XDG_DATA_HOME=$work/data
python3 - "$work" "$db" "$chip" <<'PY'
import os, signal, socket, subprocess, sys, time

work, db, chip = sys.argv[1:4]
cli, runs = os.environ["KORVEL_BENCH_CLI"], int(os.environ["KORVEL_BENCH_RUNS"])
pid_file = f"{work}/pg/data/postmaster.pid"

def server(sig):
    postmaster = int(open(pid_file).readline())
    pids = [postmaster]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == postmaster:
                pids.append(int(entry))
    for pid in pids:
        os.kill(pid, sig)

def command(url):
    return [cli, "auto", "--chip", chip, "--load", f"{work}/image.bin", "--port",
            f"{work}/units/*", "--expect-units", "4", "--db", url, "--set", "CheckBoxSN=1",
            "--set", "ChkBoxPCSN=1", "--serial-series", "bench", "--station", "bench"]

ends = []
for _ in range(runs):
    p = subprocess.Popen(command(db), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    frozen = False
    batch_end = None
    for line in p.stdout:
        text = line.decode("utf-8", "replace")
        if not frozen and "开始芯片编程" in text:
            server(signal.SIGSTOP)
            frozen = True
        if frozen and text.startswith("Channel 1 ("):
            batch_end = time.monotonic()
            break
    for _ in p.stdout:
        pass
    p.wait()
    end = time.monotonic()
    server(signal.SIGCONT)
    if batch_end is None:
        sys.exit("the batch ended before the freeze")
    ends.append((end - batch_end) * 1000)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
port = listener.getsockname()[1]
hung = f"postgresql://line@127.0.0.1:{port}/korvel?connect_timeout=60"
stops = []
for _ in range(runs):
    p = subprocess.Popen(command(hung), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    client, _ = listener.accept()
    start = time.monotonic()
    p.send_signal(signal.SIGINT)
    status = p.wait()
    stops.append((time.monotonic() - start) * 1000)
    client.close()
    if status != 130:
        sys.exit(f"exit status {status} after SIGINT, not 130")

def line(what, values):
    print(f"{what}: mean {sum(values) / len(values):.0f} ms, max {max(values):.0f} ms "
          f"({len(values)} runs; goal: at most 1000 ms)")

line("end of a run against a SIGSTOPped PostgreSQL (command end - batch end)", ends)
line("SIGINT to the end during a hung start-up connect", stops)
PY
