// A cold start on nearly dependent constraint rows: two rows that lie within 1e-13 of the span of
// two others pass the independence test, the multipliers grow to about 1e12 and the end of the
// homotopy is far from stationary. Such an end must not be reported as RV_SUCCESS. The reference is
// the manufactured optimum (H = I, so it is unique) and the KKT residual of what init delivers.

#include "QProblem.hpp"

#include <gtest/gtest.h>

#include "degenerate_qp.hpp"

#include <algorithm>
#include <cmath>

namespace {

using degenerate::DegenerateQp;
using degenerate::kConstraints;
using degenerate::kKktTol;
using degenerate::kLimit;
using degenerate::kSolutionTol;
using degenerate::kVariables;

struct Case {
  const char* name;
  double delta;  // distance of rows 2 and 3 from the span of rows 0 and 1
  returnValue code;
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
