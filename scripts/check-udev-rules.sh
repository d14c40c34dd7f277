#!/usr/bin/env bash
# Checks udev rules files. Where udevadm has a `verify` command (systemd 253
# and later) it decides; otherwise each rule is parsed here as udev(7) reads
# it: comma-separated KEY[{NAME}] OP "VALUE" pairs, match operators (== !=)
# only on keys that match, assignment operators (= += -= :=) only on keys that
# assign, a {NAME} where the key needs one, an octal MODE, a GROUP that exists,
# and at least one assignment per rule. Exit status 1 names every fault.
set -uo pipefail

[ $# -gt 0 ] || { echo "usage: $0 RULES-FILE..." >&2; exit 2; }

if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  exec udevadm verify --resolve-names=never "$@"
fi

match_only=" ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST "
assign_only=" OWNER GROUP MODE RUN LABEL GOTO IMPORT OPTIONS SECLABEL "
both=" NAME SYMLINK TAG ENV ATTR SYSCTL "
named=" ATTR ATTRS SYSCTL ENV CONST TEST SECLABEL "
optional_name=" RUN IMPORT "
pair='^[[:space:]]*([A-Z_]+)(\{([^}]*)\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"(([^"\\]|\\.)*)"[[:space:]]*(,|$)'

faults=0
fault() { echo "$1:$2: $3" >&2; faults=$((faults + 1)); }

check_rule() { # file line rule
  local file=$1 n=$2 rule=$3 assigns=0 key name op value
  while [ -n "${rule//[[:space:]]/}" ]; do
    if ! [[ $rule =~ $pair ]]; then
      fault "$file" "$n" "not a KEY OP \"VALUE\" pair: ${rule#"${rule%%[![:space:]]*}"}"
      return
    fi
    key=${BASH_REMATCH[1]} name=${BASH_REMATCH[3]} op=${BASH_REMATCH[4]} value=${BASH_REMATCH[5]}
    rule=${rule:${#BASH_REMATCH[0]}}
    if [[ $match_only$assign_only$both != *" $key "* ]]; then
      fault "$file" "$n" "unknown key $key"
      continue
    fi
    if [[ -n ${BASH_REMATCH[2]} && $named$optional_name != *" $key "* ]]; then
      fault "$file" "$n" "$key takes no {NAME}"
    elif [[ -z $name && $named == *" $key "* ]]; then
      fault "$file" "$n" "$key needs a {NAME}"
    fi
    if [[ $op == "==" || $op == "!=" ]]; then
      [[ $assign_only == *" $key "* ]] && fault "$file" "$n" "$key cannot be matched ($op)"
    else
      [[ $match_only == *" $key "* ]] && fault "$file" "$n" "$key cannot be assigned ($op)"
      assigns=$((assigns + 1))
      case $key in
        MODE) [[ $value =~ ^0?[0-7]{3}$ ]] || fault "$file" "$n" "MODE \"$value\" is not octal" ;;
        GROUP) getent group "$value" >/dev/null || fault "$file" "$n" "no group \"$value\"" ;;
      esac
    fi
  done
  [ "$assigns" -gt 0 ] || fault "$file" "$n" "the rule assigns nothing"
}

for file in "$@"; do
  [ -r "$file" ] || { fault "$file" 0 "cannot be read"; continue; }
  n=0 rule="" first=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    [ -z "$rule" ] && first=$n
    if [[ $line == *\\ ]]; then # continued on the next line
      rule+="${line%\\} "
      continue
    fi
    rule+=$line
    if [[ -n ${rule//[[:space:]]/} && ! $rule =~ ^[[:space:]]*# ]]; then
      check_rule "$file" "$first" "$rule"
    fi
    rule=""
  done <"$file"
done
[ "$faults" -eq 0 ]
