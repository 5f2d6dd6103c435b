/*
 * Index-order loops over arrays the caller owns, keeping no state between calls; the two checks
 * stop at the first offending entry.
 */
#include "Utils.hpp"

#include <cmath>

double getCPUtime() { return -1.0; }

double getNorm(const double* values, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    sum += values[i] * values[i];
  }
  return std::sqrt(sum);
}

bool areAllFinite(const double* values, int count) {
  if (values == nullptr) return true;
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

void raiseToMagnitudes(double* scale, const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    const double magnitude = std::fabs(values[i]);
    // A NaN magnitude compares false and leaves scale[i] unchanged; from scale 2, a value of -3
    // gives 3.
    scale[i] = magnitude > scale[i] ? magnitude : scale[i];  // a plain store, vectorised
  }
}

bool containsNaN(const double* values, int count) {
  if (values == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    // Infinities pass here, though areAllFinite rejects them.
    if (std::isnan(values[i])) return true;
  }
  return false;
}
