#!/usr/bin/env bash
# Times the conversion of a 128 KiB Intel HEX file to raw binary: our command
# line (korvel-qmt-cli image) against objcopy and srec_cat, with hyperfine.
#
# Usage: bench/image_cli_vs_objcopy.sh [CLI] [CHIP]
#   CLI   path of korvel-qmt-cli (default: build/bin/korvel-qmt-cli)
#   CHIP  a 128 KiB model with flash at 0 (default: SC32F52128LF1G)
# Needs hyperfine, objcopy (binutils) and srec_cat (srecord). When the CLI has
# no working "image" command yet, its row is left out with a note.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/bin/korvel-qmt-cli}
chip=${2:-SC32F52128LF1G}

for tool in hyperfine objcopy srec_cat; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install hyperfine binutils srecord)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 128 KiB of random data as a HEX file with 16-byte records.
head -c 131072 /dev/urandom >"$work/in.bin"
srec_cat "$work/in.bin" -binary -o "$work/in.hex" -intel -obs=16

# Each tool must produce the same bytes before it is timed.
objcopy -I ihex -O binary "$work/in.hex" "$work/objcopy.bin"
srec_cat "$work/in.hex" -intel -o "$work/srec_cat.bin" -binary
cmp "$work/in.bin" "$work/objcopy.bin"
cmp "$work/in.bin" "$work/srec_cat.bin"

commands=(
  "objcopy -I ihex -O binary $work/in.hex $work/objcopy.bin"
  "srec_cat $work/in.hex -intel -o $work/srec_cat.bin -binary"
)
names=(objcopy srec_cat)

cli_command="$cli image --chip $chip --load $work/in.hex --save $work/cli.bin --format bin"
if [ -x "$cli" ] && $cli_command >"$work/cli.log" 2>&1 && cmp -s "$work/in.bin" "$work/cli.bin"; then
  commands=("$cli_command" "${commands[@]}")
  names=(korvel-qmt-cli "${names[@]}")
else
  echo "Note: '$cli image' is not available or did not write the same 128 KiB;"
  echo "      timing objcopy and srec_cat only."
  [ -s "$work/cli.log" ] && sed -n '1,3p' "$work/cli.log" | sed 's/^/      /'
fi

args=(--warmup 3 --min-runs 20 -N)
for i in "${!commands[@]}"; do args+=(--command-name "${names[$i]}" "${commands[$i]}"); done
hyperfine "${args[@]}"
