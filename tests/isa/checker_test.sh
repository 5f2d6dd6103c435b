#!/usr/bin/env bash
# The baseline check passes baseline code whose symbols are named like later instructions and
# registers, and finds every one of the later instructions in the other fixture.
# Usage: checker_test.sh <check_baseline_isa.sh> <objdump> <baseline fixture> <beyond fixture>
set -u
check=$1
objdump=$2
baseline=$3
beyond=$4
failures=0

# expect <status> <message> <file>: the check of the file exits with the status and prints the line.
expect() {
  local output status
  output=$(bash "$check" "$objdump" "$3")
  status=$?
  if [ "$status" -ne "$1" ]; then
    echo "FAIL: $3: status $status, expected $1"; echo "$output"; failures=$((failures + 1))
  elif ! grep -qxF -- "$2" <<<"$output"; then
    echo "FAIL: $3: no line \"$2\""; echo "$output"; failures=$((failures + 1))
  fi
}

expect 0 "only x86-64 baseline instructions in 1 files" "$baseline"
expect 1 "$beyond: 21 instructions beyond the x86-64 baseline" "$beyond"
expect 1 "$PWD/missing.o: objdump failed: $("$objdump" -d "$PWD/missing.o" 2>&1 >/dev/null)" "$PWD/missing.o"
[ "$failures" -eq 0 ] && echo "baseline check: all cases as expected"
[ "$failures" -eq 0 ]
