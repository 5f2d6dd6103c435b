// A cold start on nearly dependent constraint rows: two rows that lie within 1e-13 of the span of
// two others pass the independence test, the multipliers grow to about 1e12 and the end of the
// homotopy is far from stationary. Such an end must not be reported as RV_SUCCESS. The reference is
// the manufactured optimum (H = I, so it is unique) and the KKT residual of what init delivers.

#include "QProblem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kVariables = 6;
constexpr int kConstraints = 4;
constexpr int kLimit = 3 * (kVariables + kConstraints);
constexpr double kKktTol = 1e-9;       // stationarity, relative to 1 + the gradient's size
constexpr double kSolutionTol = 1e-8;  // distance to the manufactured optimum

struct Case {
  const char* name;
  double delta;  // distance of rows 2 and 3 from the span of rows 0 and 1
  returnValue code;
};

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

TEST(QProblemDegenerateRows, NonStationaryEndIsNotReportedAsSuccess) {
  if (NV < kVariables || NC < kConstraints) GTEST_SKIP() << "needs capacities 6 and 4";
  const Case cases[] = {
      {"independent rows", 1.0, RV_SUCCESS},
      {"rows 1e-13 from dependent", 1e-13, RV_KKT_NOT_SATISFIED},
  };
  for (const Case& c : cases) {
    const DegenerateQp qp(c.delta);
    QProblem solver(kVariables, kConstraints);
    int nWSR = kLimit;
    const returnValue code =
        solver.init(qp.H, qp.g, qp.A, qp.lb, qp.ub, qp.lbA, qp.ubA, nWSR, nullptr, nullptr);
    EXPECT_EQ(code, c.code) << c.name;

    // The end of the homotopy is delivered either way.
    double xs[kVariables];
    double ys[kVariables + kConstraints];
    ASSERT_EQ(solver.getPrimalSolution(xs), RV_SUCCESS) << c.name;
    ASSERT_EQ(solver.getDualSolution(ys), RV_SUCCESS) << c.name;
    double distance = 0.0;
    for (int i = 0; i < kVariables; ++i) distance = std::max(distance, std::fabs(xs[i] - qp.x[i]));
    const double stationarity = qp.stationarity(xs, ys);

    if (code == RV_SUCCESS) {
      EXPECT_LT(stationarity, kKktTol) << c.name;
      EXPECT_LT(distance, kSolutionTol) << c.name;
    } else {
      // What was refused is indeed no solution.
      EXPECT_GT(stationarity, kKktTol) << c.name;
      EXPECT_GT(distance, kSolutionTol) << c.name;
    }
  }
}

}  // namespace
