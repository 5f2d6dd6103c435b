// A homotopy inside init that fails for another reason than infeasibility ends init with
// RV_INIT_NOT_SOLVED, in both solver classes: the object stays in PHASE_ITERATING, the getters
// refuse, and nWSR holds the working-set changes completed before the failing step.

#include <gtest/gtest.h>

#include <vector>

#include "QProblem.hpp"
#include "QProblemB.hpp"

namespace {

constexpr double kUntouched = 77.0;  // fills the getters' buffers

class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::hessianKind;
  using QProblemB::isInfeasible;
  using QProblemB::phase;
};

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::hessianKind;
  using QProblem::isInfeasible;
  using QProblem::phase;
};

// Two-variable problems whose homotopy breaks down inside init.
struct Case {
  const char* name;
  double H[4];
  double g[2];
  double dualGuess[2];  // bound multipliers
  int changes;          // working-set changes completed before the failure
  HessianKind kind;     // the failed border marks the Hessian
};

const Case kCases[] = {
    // The pivot 1e-120 is positive, so the factorisation passes, but its root 1e-60 lies below
    // ZERO: the first solve of the step direction fails (RV_CHOLESKY_ABORTED).
    {"step direction fails on a vanishing pivot",
     {1e-120, 0, 0, 1},
     {1, 1},
     {0, 0},
     0,
     HESSIAN_GENERAL},
    // The guess fixes x1; on x0 alone the Hessian is positive, but releasing x1 borders the
    // factor with 1 - 2^2 < 0 (RV_ACTIVE_SET_REMOVE_FAILED).
    {"released bound meets an indefinite Hessian",
     {1, 2, 2, 1},
     {0, -20},
     {0, 5},
     0,
     HESSIAN_NOT_POSITIVE_DEFINITE},
};

TEST(InitNotSolved, BoundsOnlyClass) {
  const double lb[2] = {-1, -1};
  const double ub[2] = {1, 1};
  for (const Case& c : kCases) {
    ProbeB qp(2);
    int nWSR = 10;
    EXPECT_EQ(qp.init(c.H, c.g, lb, ub, nWSR, c.dualGuess, nullptr), RV_INIT_NOT_SOLVED) << c.name;
    EXPECT_EQ(qp.phase, PHASE_ITERATING) << c.name;
    EXPECT_EQ(qp.isInfeasible, BOOL_FALSE) << c.name;
    EXPECT_EQ(nWSR, c.changes) << c.name;
    EXPECT_EQ(qp.hessianKind, c.kind) << c.name;
    std::vector<double> x(2, kUntouched), y(2, kUntouched);
    EXPECT_EQ(qp.getPrimalSolution(x.data()), RV_STANDARD_SOLVER_PROBLEMS) << c.name;
    EXPECT_EQ(qp.getDualSolution(y.data()), RV_STANDARD_SOLVER_PROBLEMS) << c.name;
    EXPECT_EQ(x, std::vector<double>(2, kUntouched)) << c.name;
    EXPECT_EQ(y, std::vector<double>(2, kUntouched)) << c.name;
  }
}

TEST(InitNotSolved, GeneralClass) {
  // One wide row that never becomes active.
  const double A[2] = {1, 1};
  const double lb[2] = {-1, -1};
  const double ub[2] = {1, 1};
  const double lbA[1] = {-100};
  const double ubA[1] = {100};
  for (const Case& c : kCases) {
    const double dualGuess[3] = {c.dualGuess[0], c.dualGuess[1], 0.0};
    Probe qp(2, 1);
    int nWSR = 10;
    EXPECT_EQ(qp.init(c.H, c.g, A, lb, ub, lbA, ubA, nWSR, dualGuess, nullptr), RV_INIT_NOT_SOLVED)
        << c.name;
    EXPECT_EQ(qp.phase, PHASE_ITERATING) << c.name;
    EXPECT_EQ(qp.isInfeasible, BOOL_FALSE) << c.name;
    EXPECT_EQ(nWSR, c.changes) << c.name;
    EXPECT_EQ(qp.hessianKind, c.kind) << c.name;
    std::vector<double> x(2, kUntouched), y(3, kUntouched);
    EXPECT_EQ(qp.getPrimalSolution(x.data()), RV_STANDARD_SOLVER_PROBLEMS) << c.name;
    EXPECT_EQ(qp.getDualSolution(y.data()), RV_STANDARD_SOLVER_PROBLEMS) << c.name;
    EXPECT_EQ(x, std::vector<double>(2, kUntouched)) << c.name;
    EXPECT_EQ(y, std::vector<double>(3, kUntouched)) << c.name;
  }
}

}  // namespace
