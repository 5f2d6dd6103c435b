#!/usr/bin/env bash
# The time that syncing the result files adds to a run of vehicle_sim and of mpc_codegen. Each
# program runs again and again into one folder of the build folder's file system (so that every
# run replaces the files of the one before), with a preloaded fsync that times each call; every
# other run the preloaded fsync returns at once without syncing. Prints per program the syncs of
# a run, the time spent in them, and the whole run with and without them: fastest / median.
# Usage: benchmarks/sync_cost.sh [build folder, default build] [runs of vehicle_sim per mode,
# default 4] [runs of mpc_codegen per mode, default 40]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
sim_runs=${2:-4}
codegen_runs=${3:-40}
work="$build/sync_cost"
rm -rf "$work"
mkdir -p "$work/plotvalues"

cat > "$work/timed_fsync.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int calls;
static long long nanoseconds;

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fsync");
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int result = getenv("SYNC_COST_SKIP") != NULL ? 0 : real(fd);
  clock_gettime(CLOCK_MONOTONIC, &end);
  ++calls;
  nanoseconds += (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  return result;
}

// One line per run: the syncs and the nanoseconds spent in them.
__attribute__((destructor)) static void report(void) {
  FILE* log = fopen(getenv("SYNC_COST_LOG"), "a");
  if (log == NULL) return;
  fprintf(log, "%d %lld\n", calls, nanoseconds);
  fclose(log);
}
EOF
cc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$work/timed_fsync.so" "$work/timed_fsync.c" -ldl

# run <program> <mode: sync or skip>: one run in $work, its whole time appended to $work/<mode>.
run() {
  local start end
  start=$(date +%s%N)
  if [ "$2" = skip ]; then
    SYNC_COST_SKIP=1 SYNC_COST_LOG="$work/skipped.log" LD_PRELOAD="$work/timed_fsync.so" \
      "$1" > /dev/null
  else
    SYNC_COST_LOG="$work/synced.log" LD_PRELOAD="$work/timed_fsync.so" "$1" > /dev/null
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >> "$work/$2"
}

# fastest / median of a column of microseconds, in milliseconds.
fastest_median() {
  sort -n | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f ms", v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'
}

# measure <name> <program> <runs per mode>
measure() {
  rm -f "$work/sync" "$work/skip" "$work/synced.log" "$work/skipped.log"
  (cd "$work" && "$2" > /dev/null)  # the old files that every measured run replaces
  for ((i = 0; i < $3; ++i)); do
    (cd "$work" && run "$2" sync && run "$2" skip)
  done
  echo "$1, $3 runs each:"
  echo "  syncs per run: $(awk '{ print $1 }' "$work/synced.log" | sort -u | tr '\n' ' ')"
  echo "  time in the syncs: $(awk '{ print int($2 / 1000) }' "$work/synced.log" | fastest_median)"
  echo "  whole run with syncs: $(fastest_median < "$work/sync")"
  echo "  whole run without: $(fastest_median < "$work/skip")"
}

measure vehicle_sim "$build/vehicle_controller/vehicle_sim" "$sim_runs"
measure mpc_codegen "$build/export_program/mpc_codegen" "$codegen_runs"
rm -rf "$work"
