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
