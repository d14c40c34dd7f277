#!/usr/bin/env bash
# Times `korvel-qmt-cli records find --uid` in an SQLite store of 1,000,000
# chip records: the whole command, process start to exit; prints the median
# and the slowest of 30 runs after 3 warm-up runs.
#
# Usage: bench/store/records_find_cli.sh [CLI] [RECORDS]
#   CLI      path of korvel-qmt-cli (default: build/bin/korvel-qmt-cli)
#   RECORDS  records in the store (default 1000000)
# Needs sqlite3 (the fill runs inside the database).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${1:-$root/build/bin/korvel-qmt-cli}
count=${2:-1000000}

command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/production.sqlite"

# The schema, as the program makes it; then the records, filled in the database.
"$cli" records list --db "sqlite:$db" >/dev/null
sqlite3 "$db" <<SQL
WITH RECURSIVE s(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM s WHERE k + 1 < $count)
INSERT INTO chip_records (time_utc_ms, station, operation, channel, unit_serial, chip_model,
  chip_uid, job_hash, flash_crc, serial_number, good, result_code, duration_ms, record_key)
SELECT 1770000000000 + k * 1000, 'bench', 'auto', k % 8 + 1, '0000' || (k % 8 + 1),
  'CPT32F030C8', printf('%024X', k * 2654435761), 'e3b0c442', 4660, k, 1, 6, 5120,
  printf('%032x', k) FROM s;
SQL
uid=$(printf '%024X' $(( (count / 2) * 2654435761 )))
"$cli" records find --uid "$uid" --db "sqlite:$db"
for format in table --json; do
  args=(records find --uid "$uid" --db "sqlite:$db")
  [ "$format" = table ] || args+=("$format")
  for _ in 1 2 3; do "$cli" "${args[@]}" >/dev/null; done
  times=()
  for _ in $(seq 30); do
    start=$(date +%s%N)
    "$cli" "${args[@]}" >/dev/null
    times+=($(( ($(date +%s%N) - start) / 1000 )))
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "records find --uid ($format) in $count records: median ${sorted[15]} us, slowest ${sorted[29]} us"
done
