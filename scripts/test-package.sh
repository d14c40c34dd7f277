#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh, which leaves it in the build
# folder) and checks it as a line's workstation meets it: lintian reports no
# error, the desktop entry, the project-file type and the udev rule are
# valid, every manual page renders without a warning, each program runs from
# the unpacked package, the unpacked (installed) command line takes the
# firmware file from its data folder, and the completion lists commands,
# options, chips and settings controls.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
programs=(korvel-qmt korvel-qmt-cli korvel-unit-sim)

deb=$(scripts/package.sh "$build" | tail -n 1)
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "-- $*"; }

step "lintian $(basename "$deb")"
lintian_args=(--fail-on error --display-info --tag-display-limit 0)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
if ! lintian "${lintian_args[@]}" "$deb" >"$work/lintian" 2>&1; then
  fail "lintian reports an error"
fi
grep -E '^[EWI]:' "$work/lintian" || echo "(no tags)"

step "desktop entry"
desktop=$root/usr/share/applications/korvel-qmt.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
grep -qx 'Exec=korvel-qmt %f' "$desktop" || fail "the desktop entry does not pass a project file"

step "project-file type"
mime=$work/mime
mkdir -p "$mime/packages"
cp "$root/usr/share/mime/packages/korvel-qmt.xml" "$mime/packages/"
if ! out=$(XDG_DATA_DIRS=$work update-mime-database "$mime" 2>&1) || [ -n "$out" ]; then
  fail "update-mime-database: $out"
fi
type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$desktop")
grep -qx "50:$type:\*.pmw" "$mime/globs2" || fail "*.pmw is not $type"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$desktop").svg" ] ||
  fail "no icon for the desktop entry"

step "udev rule"
scripts/check-udev-rules.sh "$root"/usr/lib/udev/rules.d/*.rules || fail "the udev rule"
grep -q 'ATTR{latency_timer}="1"' "$root/usr/lib/udev/rules.d/60-korvel-qmt.rules" ||
  fail "no latency timer in the udev rule"
# The checker itself must refuse a broken rule of each kind.
for bad in 'ACTION="add", GROUP="dialout"' 'SUBSYSTEM=="tty", GROUP=="dialout"' \
  'SUBSYSTEM=="tty", MODE="660x"' 'SUBSYSTEM=="tty", LATENCY="1"' \
  'SUBSYSTEM=="tty", ATTR="1"' 'SUBSYSTEM=="tty" MODE="0660"' 'SUBSYSTEM=="tty", MODE="0660' \
  'SUBSYSTEM=="tty"'; do
  printf '%s\n' "$bad" >"$work/bad.rules"
  if [ ! -x "$(command -v udevadm)" ] || ! udevadm verify --help >/dev/null 2>&1; then
    scripts/check-udev-rules.sh "$work/bad.rules" 2>/dev/null && fail "the rule checker takes: $bad"
  fi
done

step "manual pages"
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $program"
  [ -z "$out" ] || fail "man $program warns: $out"
done

step "programs from the unpacked package"
mkdir -p "$work/cwd"
for program in "${programs[@]}"; do
  (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --help >/dev/null) ||
    fail "$program --help"
done
# Unpacked, the command line is an installed one (PREFIX/bin beside
# PREFIX/share): without a firmware file in the current folder it reads the
# one in PREFIX/share/korvel-qmt, and refuses this damaged one by that name.
mkdir -p "$root/usr/share/korvel-qmt"
printf 'not a firmware file' >"$root/usr/share/korvel-qmt/KorvelQMT.FWR"
status=0
(cd "$work/cwd" && "$root/usr/bin/korvel-qmt-cli" upgrade --port "$work/none" \
  >/dev/null 2>"$work/upgrade.err") || status=$?
[ "$status" -eq 2 ] && grep -q "upgrade: $root/usr/share/korvel-qmt/KorvelQMT.FWR: " "$work/upgrade.err" ||
  fail "installed firmware file not used (exit $status): $(cat "$work/upgrade.err")"

step "bash completion"
# Alone, and under bash-completion as an interactive shell loads it.
expected="korvel-qmt-cli up|upgrade
korvel-qmt-cli project s|save show
korvel-qmt-cli auto --ch|--chip
korvel-qmt-cli read-flash --format |bin hex srec
korvel-qmt-cli auto --chip LKS32MC088C6T|LKS32MC088C6Tx
korvel-qmt-cli program --set ChkBoxBlk|ChkBoxBlkEr="
for framework in "" /usr/share/bash-completion/bash_completion; do
  completions=$(
    PATH="$root/usr/bin:$PATH" bash -c '
      [ -z "$2" ] || source "$2"
      source "$1"
      complete_line() { # the line typed so far, completed at its end
        COMP_LINE=$1 COMP_POINT=${#1} COMPREPLY=()
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _korvel_qmt_cli korvel-qmt-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
        echo "$1|${COMPREPLY[*]}"
      }
      complete_line "korvel-qmt-cli up"
      complete_line "korvel-qmt-cli project s"
      complete_line "korvel-qmt-cli auto --ch"
      complete_line "korvel-qmt-cli read-flash --format "
      complete_line "korvel-qmt-cli auto --chip LKS32MC088C6T"
      complete_line "korvel-qmt-cli program --set ChkBoxBlk"
    ' bash "$root/usr/share/bash-completion/completions/korvel-qmt-cli" "$framework"
  )
  [ "$completions" = "$expected" ] || fail "completion ${framework:+under $framework}:
$completions
expected:
$expected"
done

if [ "$failures" -ne 0 ]; then
  echo "Package test: $failures failure(s)." >&2
  exit 1
fi
echo "Package test passed: $deb"
