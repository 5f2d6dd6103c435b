#!/usr/bin/env bash
# The normal runs of vehicle_sim and rti_demo give bit for bit the values recorded in the digest
# file: both result files (the request-time column aside), the console of vehicle_sim (its two
# time lines aside) and the console of rti_demo.
# Usage: output_digest_test.sh <vehicle_sim> <rti_demo> <digest file>
set -euo pipefail
sim=$1
demo=$2
digests=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir plotvalues
"$sim" > sim_console.txt
"$demo" > demo_console.txt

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
