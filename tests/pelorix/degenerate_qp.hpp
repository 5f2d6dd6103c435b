// A QP on nearly dependent constraint rows: two rows that lie within delta of the span of two
// others. H = I, so its optimum x* is unique.
#pragma once

#include <algorithm>
#include <cmath>

namespace degenerate {

constexpr int kVariables = 6;
constexpr int kConstraints = 4;
constexpr int kLimit = 3 * (kVariables + kConstraints);
constexpr double kKktTol = 1e-9;       // stationarity, relative to 1 + the gradient's size
constexpr double kSolutionTol = 1e-8;  // distance to the manufactured optimum

// Rows 0, 1 span a plane; rows 2, 3 are u + v and u - v moved off it by delta. All four rows are
// active at x* = (0.1, ..., 0.6) with multipliers 1, -1, 2, -0.5; the bounds stay inactive.
struct DegenerateQp {
  double H[kVariables * kVariables] = {};
  double g[kVariables];
  double A[kConstraints * kVariables];
  double lb[kVariables], ub[kVariables], lbA[kConstraints], ubA[kConstraints];
  double x[kVariables];

  explicit DegenerateQp(double delta) {
    const double u[kVariables] = {1, 2, 0, 1, -1, 0.5};
    const double v[kVariables] = {0, 1, 1, -1, 2, 1};
    const double w2[kVariables] = {1, -1, 1, 1, 0, -1};
    const double w3[kVariables] = {0, 1, -1, 1, 1, 1};
    const double y[kConstraints] = {1.0, -1.0, 2.0, -0.5};
    for (int j = 0; j < kVariables; ++j) {
      H[j * kVariables + j] = 1.0;
      A[0 * kVariables + j] = u[j];
      A[1 * kVariables + j] = v[j];
      A[2 * kVariables + j] = u[j] + v[j] + delta * w2[j];
      A[3 * kVariables + j] = u[j] - v[j] + delta * w3[j];
      x[j] = 0.1 * (j + 1);
      lb[j] = -10.0;
      ub[j] = 10.0;
    }
    for (int m = 0; m < kConstraints; ++m) {
      double ax = 0.0;
      for (int j = 0; j < kVariables; ++j) ax += A[m * kVariables + j] * x[j];
      lbA[m] = y[m] > 0.0 ? ax : ax - 3.0;
      ubA[m] = y[m] < 0.0 ? ax : ax + 3.0;
    }
    // H x + g = A' y.
    for (int i = 0; i < kVariables; ++i) {
      double s = -x[i];
      for (int m = 0; m < kConstraints; ++m) s += A[m * kVariables + i] * y[m];
      g[i] = s;
    }
  }

  // max_i |H x + g - y_b - A' y_c| / (1 + max_i (|g_i| + sum_j |H(i,j) x_j|)).
  double stationarity(const double* xs, const double* ys) const {
    double residual = 0.0;
    double scale = 0.0;
    for (int i = 0; i < kVariables; ++i) {
      double r = g[i] - ys[i];
      double size = std::fabs(g[i]);
      for (int j = 0; j < kVariables; ++j) {
        r += H[i * kVariables + j] * xs[j];
        size += std::fabs(H[i * kVariables + j] * xs[j]);
      }
      for (int m = 0; m < kConstraints; ++m) r -= A[m * kVariables + i] * ys[kVariables + m];
      residual = std::max(residual, std::fabs(r));
      scale = std::max(scale, size);
    }
    return residual / (1.0 + scale);
  }
};

}  // namespace degenerate
