#!/usr/bin/env bash
# The normal runs of vehicle_sim and rti_demo give bit for bit the values recorded in the digest
# file: both result files (the request-time column aside), the console of vehicle_sim (its two
# time lines aside) and the console of rti_demo.
# The outputs follow the C library's sin and cos, whose last bit can depend on the code path the
# library picks for the processor. So the test first compares a few of their results with those
# recorded beside the digests; where they differ, it exits with status 77 (a skip) and says why.
# Usage: output_digest_test.sh <vehicle_sim> <rti_demo> <digest file> <trig_results> <trig file>
set -euo pipefail
sim=$1
demo=$2
digests=$3
trig=$4
trig_recorded=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

grep -v '^#' "$trig_recorded" > trig_expected.txt
"$trig" $(cut -d' ' -f1 trig_expected.txt) > trig_actual.txt ||
  { echo "trig_results failed with status $?" >&2; exit 1; }
if ! diff -u trig_expected.txt trig_actual.txt; then
  echo "skipped: the C library's sin and cos give other results here than when the digests were" \
    "recorded (lines x sin(x) cos(x) above), so the outputs cannot be compared bit for bit"
  exit 77
fi

mkdir plotvalues
"$sim" > sim_console.txt || { echo "vehicle_sim failed with status $?" >&2; exit 1; }
"$demo" > demo_console.txt || { echo "rti_demo failed with status $?" >&2; exit 1; }

digest() { sha256sum | cut -d' ' -f1; }
{
  echo "states $(cut -f1-10 plotvalues/states.txt | digest)"
  echo "controls $(digest < plotvalues/controls.txt)"
  echo "vehicle_sim_console $(grep -Ev '^(average|max) time: ' sim_console.txt | digest)"
  echo "rti_demo_console $(digest < demo_console.txt)"
} > actual.txt

if ! diff -u "$digests" actual.txt; then
  echo "outputs differ from the recorded digests" >&2
  exit 1
fi
