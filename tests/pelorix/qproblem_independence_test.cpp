// Independence of a new element from the working set: the two tolerances of the tests, and the
// repair that releases an active constraint or a fixed bound when a dependent row is added
// (eligibility by the multiplier's sign, a zero multiplier included, and ties going to the
// constraints before the bounds).

#include <gtest/gtest.h>

#include <vector>

#include "QProblem.hpp"

namespace {

constexpr double kRoundOff = 1e-12;

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::addBound;
  using QProblem::addBound_checkLI;
  using QProblem::addConstraint;
  using QProblem::addConstraint_checkLI;
  using QProblem::bounds;
  using QProblem::constraintMatrix;
  using QProblem::constraints;
  using QProblem::dualSolution;
  using QProblem::orthonormalBasis;
  using QProblem::phase;
};

// Three variables, rows x1 and x0 + x1; the solution x = 0 leaves everything free and inactive,
// so Q is the identity and R the factor of the whole Hessian.
const double kH[9] = {2, 0.5, 0, 0.5, 2, 0.5, 0, 0.5, 2};
const double kG[3] = {0, 0, 0};
const double kA[6] = {0, 1, 0, 1, 1, 0};
const double kLb[3] = {-10, -10, -10};
const double kUb[3] = {10, 10, 10};
const double kLbA[2] = {-10, -10};
const double kUbA[2] = {10, 10};

void solveFree(Probe& qp) {
  int nWSR = 10;
  ASSERT_EQ(qp.init(kH, kG, kA, kLb, kUb, kLbA, kUbA, nWSR, nullptr, nullptr), RV_SUCCESS);
  ASSERT_EQ(qp.getNZ(), 3);
}

TEST(QProblemIndependence, ConstraintAndBoundTestsUseTheirOwnTolerances) {
  struct Case {
    const char* name;
    bool bound;       // test a bound (its row of Q) or a constraint (its row of A)
    double entry[3];  // null-space components: Q is the identity, so these are the row itself
    returnValue code;
  };
  const double t = CONSTRAINT_INDEPENDENCE_TOL;
  const Case cases[] = {
      {"constraint at the tolerance", false, {t, -t, t}, RV_LINEARLY_DEPENDENT},
      {"constraint between the tolerances", false, {1e-15, -1e-15, 1e-15}, RV_LINEARLY_DEPENDENT},
      {"constraint above the tolerance", false, {0, 0, -3e-15}, RV_LINEARLY_INDEPENDENT},
      {"bound at the tolerance", true, {EPS, -EPS, EPS}, RV_LINEARLY_DEPENDENT},
      {"bound above the tolerance", true, {0, 3e-16, 0}, RV_LINEARLY_INDEPENDENT},
      {"bound between the tolerances", true, {1e-15, 0, -1e-15}, RV_LINEARLY_INDEPENDENT},
  };
  for (const Case& c : cases) {
    Probe qp(3, 2);
    solveFree(qp);
    qp.phase = PHASE_ITERATING;
    if (c.bound) {
      for (int j = 0; j < 3; ++j) qp.orthonormalBasis[j * NV + 2] = c.entry[j];
      EXPECT_EQ(qp.addBound_checkLI(2), c.code) << c.name;
    } else {
      for (int j = 0; j < 3; ++j) qp.constraintMatrix[1 * NV + j] = c.entry[j];
      EXPECT_EQ(qp.addConstraint_checkLI(1), c.code) << c.name;
    }
  }
}

// y_bounds + A' y_constraints, which a repair must keep.
std::vector<double> multiplierSum(const Probe& qp) {
  std::vector<double> s(3);
  for (int i = 0; i < 3; ++i) {
    s[i] = qp.dualSolution[i];
    for (int c = 0; c < 2; ++c) s[i] += kA[c * 3 + i] * qp.dualSolution[3 + c];
  }
  return s;
}

TEST(QProblemIndependence, RepairReleasesTheFirstSmallestEligibleRatio) {
  // Bound 0 and row 0 (x1) are active on one side; adding row 1 (x0 + x1) on that side is
  // dependent on both, with unit coefficients: each candidate's ratio is its multiplier over
  // +1 (lower side) or -1 (upper side).
  struct Case {
    const char* name;
    SubjectToStatus side;
    double yRow;    // multiplier of row 0
    double yBound;  // multiplier of bound 0
    bool rowReleased;
  };
  const Case cases[] = {
      {"tie at the lower side", STATUS_AT_LOWER, 1.0, 1.0, true},
      {"tie at the upper side", STATUS_AT_UPPER, -1.0, -1.0, true},
      {"row with a zero multiplier", STATUS_AT_LOWER, 0.0, 1.0, true},
      {"row with a zero multiplier, upper side", STATUS_AT_UPPER, 0.0, -1.0, true},
      {"bound with a zero multiplier", STATUS_AT_LOWER, 1.0, 0.0, false},
      {"bound with a zero multiplier, upper side", STATUS_AT_UPPER, -1.0, 0.0, false},
      {"bound with the smaller ratio", STATUS_AT_LOWER, 2.0, 1.0, false},
      {"row with a multiplier of the wrong sign", STATUS_AT_LOWER, -1.0, 1.0, false},
      {"bound with a multiplier of the wrong sign", STATUS_AT_UPPER, -3.0, 1.0, true},
  };
  for (const Case& c : cases) {
    Probe qp(3, 2);
    solveFree(qp);
    qp.phase = PHASE_ITERATING;
    ASSERT_EQ(qp.addBound(0, c.side, BOOL_TRUE), RV_SUCCESS) << c.name;
    ASSERT_EQ(qp.addConstraint(0, c.side, BOOL_TRUE), RV_SUCCESS) << c.name;
    qp.dualSolution[0] = c.yBound;
    qp.dualSolution[3] = c.yRow;
    const std::vector<double> before = multiplierSum(qp);
    const double sigma = c.side == STATUS_AT_LOWER ? 1.0 : -1.0;
    const double ratio = c.rowReleased ? c.yRow * sigma : c.yBound * sigma;

    ASSERT_EQ(qp.addConstraint(1, c.side, BOOL_TRUE), RV_SUCCESS) << c.name;
    EXPECT_EQ(qp.constraints.getStatus(1), c.side) << c.name;
    EXPECT_EQ(qp.constraints.getStatus(0), c.rowReleased ? STATUS_INACTIVE : c.side) << c.name;
    EXPECT_EQ(qp.bounds.getStatus(0), c.rowReleased ? c.side : STATUS_INACTIVE) << c.name;
    EXPECT_NEAR(qp.dualSolution[4], sigma * ratio, kRoundOff) << c.name;
    EXPECT_EQ(qp.dualSolution[c.rowReleased ? 3 : 0], 0.0) << c.name;
    const std::vector<double> after = multiplierSum(qp);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], kRoundOff) << c.name << " " << i;
  }
}

}  // namespace
