// The tests' seeded generator (xorshift64*, the seed mixed once), so that a seed names the same
// problem on every machine and with every standard library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

class SeededRng {
 public:
  explicit SeededRng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1DULL;
  }
  // Uniform in [lo, hi).
  double uniform(double lo, double hi) {
    const std::uint64_t v = next();
    return lo + (hi - lo) * (static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0));
  }
  // Uniform in 0 .. n-1.
  int below(int n) { return std::min(n - 1, static_cast<int>(uniform(0.0, n))); }
  // One of the characters of kinds, uniformly.
  char pick(const char* kinds) {
    const int n = static_cast<int>(std::strlen(kinds));
    const int k = static_cast<int>(uniform(0.0, n));
    return kinds[k < n ? k : n - 1];
  }

 private:
  std::uint64_t s_;
};
