#!/usr/bin/env bash
# Fails when any of the given objects or archives refers to a heap allocation routine.
set -euo pipefail
pattern='^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|_Znwm|_Znam|_ZnwmRKSt9nothrow_t|_ZnamRKSt9nothrow_t|_ZnwmSt11align_val_t|_ZnamSt11align_val_t)$'
status=0
for f in "$@"; do
  if ! nm "$f" >/dev/null 2>&1; then
    echo "$f: not a readable object or archive"
    status=1
    continue
  fi
  hits=$(nm -u "$f" 2>/dev/null | awk '{print $NF}' | grep -E "$pattern" | sort -u || true)
  if [ -n "$hits" ]; then
    echo "$f refers to heap routines: $hits"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no heap routines referenced by $# files"
exit "$status"
