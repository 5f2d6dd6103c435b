#!/bin/sh
# vehicle_sim with standard output on a full device: exit status 1 (not a crash) and one line on
# standard error. Usage: stdout_failure_test.sh <vehicle_sim>
set -u
rm -rf stdout_failure && mkdir -p stdout_failure/plotvalues && cd stdout_failure || exit 2
"$1" > /dev/full 2> stderr.txt
status=$?
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1"
  cat stderr.txt
  exit 1
fi
if [ "$(cat stderr.txt)" != "vehicle_sim: error writing standard output" ]; then
  echo "standard error:"
  cat stderr.txt
  exit 1
fi
