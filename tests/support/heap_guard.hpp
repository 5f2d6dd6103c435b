// Counts heap allocations made through operator new, so a test can show that a solve or a
// control request allocates nothing. Link the target pelorix_heap_guard to activate it.
#pragma once

namespace heap_guard {

// Number of operator new calls since the program started.
long allocationCount();

}  // namespace heap_guard
