#!/usr/bin/env bash
# Short libFuzzer runs of every fuzz target over its seed corpus; a crash,
# a sanitizer report or a leak fails the run.
set -euo pipefail
build=${1:-build-asan}
seconds=${FUZZ_SECONDS:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for target in "$build"/bin/fuzz_*; do
  name=${target##*/fuzz_}
  seeds="$root/fuzz/corpus/$name"
  work=$(mktemp -d)
  args=(-max_total_time="$seconds" -print_final_stats=0 -close_fd_mask=3)
  dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz_$name: ${seconds}s"
  if ! "$target" "${args[@]}" "${dirs[@]}" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    echo "fuzz_$name failed" >&2
    exit 1
  fi
  rm -rf "$work" "$work.log"
done
