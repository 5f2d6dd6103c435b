/*
 * Replaces the global operator new and delete with malloc and free versions that count requests,
 * failed ones included.
 */
#include "heap_guard.hpp"

#include <cstdlib>
#include <new>

namespace {
long g_allocations = 0;

void* countedAllocate(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

long heap_guard::allocationCount() { return g_allocations; }

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
