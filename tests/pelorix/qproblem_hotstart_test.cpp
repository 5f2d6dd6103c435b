// The general homotopy's own bookkeeping: crossing constraint bounds, the results and nWSR of a
// failed step, the counters and flags reset at each call, and the cycling record that only a
// step longer than EPS clears.

#include <gtest/gtest.h>

#include <vector>

#include "QProblem.hpp"

namespace {

constexpr double kRoundOff = 1e-12;

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::bounds;
  using QProblem::choleskyFactor;
  using QProblem::constraints;
  using QProblem::cyclingManager;
  using QProblem::dualSolution;
  using QProblem::hotstart_determineStepLength;
  using QProblem::hotstartCount;
  using QProblem::isInfeasible;
  using QProblem::lowerBounds;
  using QProblem::lowerConstraintBounds;
  using QProblem::phase;
  using QProblem::primalSolution;
  using QProblem::stepLength;
  using QProblem::upperConstraintBounds;
};

// Two variables and one row.
struct Problem {
  double H[4];
  double A[2];
  double g[2];
  double lb[2];
  double ub[2];
  double lbA[1];
  double ubA[1];
};

returnValue solve(Probe& qp, const Problem& p, const double* dualGuess = nullptr) {
  int nWSR = 20;
  return qp.init(p.H, p.g, p.A, p.lb, p.ub, p.lbA, p.ubA, nWSR, dualGuess, nullptr);
}

// x0 + x1 = 1 with H = I: x = (0.5, 0.5), the row active as an equality.
const Problem kEqualityRow = {{1, 0, 0, 1}, {1, 1}, {0, 0}, {-10, -10}, {10, 10}, {1}, {1}};

TEST(QProblemHotstart, EqualRowSidesThatWouldCrossStopAsInfeasible) {
  struct Case {
    const char* name;
    double lbA, ubA;
    returnValue code;
    double x;  // both variables afterwards
  };
  const Case cases[] = {
      {"sides cross", 2.0, 0.0, RV_HOMOTOPY_INFEASIBLE, 0.5},
      {"lower side rises 4.4e-16 faster", 1.0 + 4.4e-16, 1.0, RV_HOMOTOPY_INFEASIBLE, 0.5},
      {"both sides move together", 3.0, 3.0, RV_SUCCESS, 1.5},
  };
  for (const Case& c : cases) {
    Probe qp(2, 1);
    ASSERT_EQ(solve(qp, kEqualityRow), RV_SUCCESS) << c.name;
    ASSERT_EQ(qp.constraints.getStatus(0), STATUS_AT_LOWER) << c.name;
    const double lbA[1] = {c.lbA};
    const double ubA[1] = {c.ubA};
    int nWSR = 10;
    EXPECT_EQ(
        qp.hotstart(kEqualityRow.g, kEqualityRow.lb, kEqualityRow.ub, lbA, ubA, nWSR, nullptr),
        c.code)
        << c.name;
    EXPECT_EQ(nWSR, 0) << c.name;
    const bool infeasible = c.code == RV_HOMOTOPY_INFEASIBLE;
    EXPECT_EQ(qp.isInfeasible, infeasible ? BOOL_TRUE : BOOL_FALSE) << c.name;
    EXPECT_EQ(qp.phase, infeasible ? PHASE_STEP_DONE : PHASE_SOLVED) << c.name;
    EXPECT_NEAR(qp.primalSolution[0], c.x, kRoundOff) << c.name;
    EXPECT_NEAR(qp.primalSolution[1], c.x, kRoundOff) << c.name;
    if (infeasible) {
      // Nothing of the failed iteration moved.
      EXPECT_EQ(qp.stepLength, 0.0) << c.name;
      EXPECT_EQ(qp.lowerConstraintBounds[0], 1.0) << c.name;
      EXPECT_EQ(qp.upperConstraintBounds[0], 1.0) << c.name;
    }
  }
}

TEST(QProblemHotstart, EachCallCountsAndClearsTheInfeasibility) {
  Probe qp(2, 1);
  ASSERT_EQ(solve(qp, kEqualityRow), RV_SUCCESS);
  EXPECT_EQ(qp.hotstartCount, 1);  // the homotopy of init

  const double crossedLbA[1] = {2.0};
  const double crossedUbA[1] = {0.0};
  int nWSR = 10;
  ASSERT_EQ(qp.hotstart(kEqualityRow.g, kEqualityRow.lb, kEqualityRow.ub, crossedLbA, crossedUbA,
                        nWSR, nullptr),
            RV_HOMOTOPY_INFEASIBLE);
  EXPECT_EQ(qp.hotstartCount, 2);
  ASSERT_EQ(qp.isInfeasible, BOOL_TRUE);

  // Even a call without iterations counts and clears the flag.
  nWSR = 0;
  EXPECT_EQ(qp.hotstart(kEqualityRow.g, kEqualityRow.lb, kEqualityRow.ub, kEqualityRow.lbA,
                        kEqualityRow.ubA, nWSR, nullptr),
            RV_RECALCULATION_LIMIT);
  EXPECT_EQ(qp.hotstartCount, 3);
  EXPECT_EQ(qp.isInfeasible, BOOL_FALSE);

  qp.isInfeasible = BOOL_TRUE;
  const double lbA[1] = {3.0};
  nWSR = 10;
  EXPECT_EQ(qp.hotstart(kEqualityRow.g, kEqualityRow.lb, kEqualityRow.ub, lbA, lbA, nWSR, nullptr),
            RV_SUCCESS);
  EXPECT_EQ(qp.hotstartCount, 4);
  EXPECT_EQ(qp.isInfeasible, BOOL_FALSE);

  // A refused call counts nothing.
  qp.phase = PHASE_ITERATING;
  EXPECT_EQ(qp.hotstart(kEqualityRow.g, nullptr, nullptr, nullptr, nullptr, nWSR, nullptr),
            RV_PREVIOUS_QP_UNSOLVED);
  EXPECT_EQ(qp.hotstartCount, 4);
}

TEST(QProblemHotstart, FailedStepDirectionReportsItsCodeAndTheChangesBeforeIt) {
  // x1 starts fixed at its lower bound 0 by the dual guess; the new gradient releases it after
  // half the way. With H11 = 1e-120 the bordered factor gets the diagonal 1e-60 <= ZERO, so the
  // step direction of the next iteration fails.
  const Problem tiny = {{1, 0, 0, 1e-120}, {1, 1}, {0, 1}, {-1, 0}, {1, 1}, {-10}, {10}};
  const double dualGuess[3] = {0, 1, 0};
  Probe qp(2, 1);
  ASSERT_EQ(solve(qp, tiny, dualGuess), RV_SUCCESS);
  ASSERT_EQ(qp.bounds.getStatus(1), STATUS_AT_LOWER);
  const double g[2] = {0, -1};
  int nWSR = 10;
  EXPECT_EQ(qp.hotstart(g, tiny.lb, tiny.ub, tiny.lbA, tiny.ubA, nWSR, nullptr),
            RV_CHOLESKY_ABORTED);
  EXPECT_EQ(nWSR, 1);
  EXPECT_EQ(qp.phase, PHASE_ITERATING);
  EXPECT_EQ(qp.bounds.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(qp.stepLength, 0.5);

  // A factor broken before the first iteration (H is not the identity, so R is used): no change
  // is counted.
  const Problem plain = {{2, 0, 0, 1}, {1, 1}, {0, 0}, {-10, -10}, {10, 10}, {1}, {1}};
  Probe broken(2, 1);
  ASSERT_EQ(solve(broken, plain), RV_SUCCESS);
  broken.choleskyFactor[0] = 0.0;
  nWSR = 10;
  EXPECT_EQ(broken.hotstart(g, plain.lb, plain.ub, plain.lbA, plain.ubA, nWSR, nullptr),
            RV_CHOLESKY_ABORTED);
  EXPECT_EQ(nWSR, 0);
  EXPECT_EQ(broken.phase, PHASE_ITERATING);
}

TEST(QProblemHotstart, FailedWorkingSetChangeReturnsItsOwnCode) {
  // H is indefinite but positive on x0 alone; x1 starts fixed at 0 with multiplier 5, so init
  // solves without a change. Freeing x1 later borders the factor with 1 - 2^2 < 0. The row is x1.
  const Problem indefinite = {{1, 2, 2, 1}, {0, 1}, {0, 5}, {-1, 0}, {1, 1}, {-10}, {10}};
  const double dualGuess[3] = {0, 5, 0};
  struct Case {
    const char* name;
    double g1;   // new gradient of x1
    double lbA;  // new lower side of the row x1
    returnValue code;
  };
  const Case cases[] = {
      // The multiplier of x1 reaches 0 halfway: the release fails.
      {"release of a bound fails", -5.0, -10.0, RV_ACTIVE_SET_REMOVE_FAILED},
      // The rising lower side blocks; the row depends on the fixed bound of x1, so the repair
      // releases that bound, which fails.
      {"addition of a row fails in its repair", 5.0, 0.5, RV_ACTIVE_SET_ADD_FAILED},
  };
  for (const Case& c : cases) {
    Probe qp(2, 1);
    ASSERT_EQ(solve(qp, indefinite, dualGuess), RV_SUCCESS) << c.name;
    ASSERT_EQ(qp.bounds.getStatus(1), STATUS_AT_LOWER) << c.name;
    const double g[2] = {0, c.g1};
    const double lbA[1] = {c.lbA};
    int nWSR = 10;
    EXPECT_EQ(qp.hotstart(g, indefinite.lb, indefinite.ub, lbA, indefinite.ubA, nWSR, nullptr),
              c.code)
        << c.name;
    EXPECT_EQ(nWSR, 0) << c.name;
    EXPECT_EQ(qp.phase, PHASE_ITERATING) << c.name;
    EXPECT_EQ(qp.isInfeasible, BOOL_FALSE) << c.name;
    // A repair records its roles before the removal that fails.
    const bool repaired = c.code == RV_ACTIVE_SET_ADD_FAILED;
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(0, BOOL_FALSE),
              repaired ? CYCLING_ADDED : CYCLING_NONE)
        << c.name;
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(1, BOOL_TRUE),
              repaired ? CYCLING_REMOVED : CYCLING_NONE)
        << c.name;
  }
}

TEST(QProblemHotstart, OnlyAStepLongerThanEpsClearsTheCyclingRecord) {
  // Variable 0 lies delta above its lower bound 0 and moves down at rate 1: the step is delta.
  struct Case {
    const char* name;
    double delta;
    bool kept;
  };
  const Case cases[] = {
      {"no step", 0.0, true},
      {"a step of EPS", EPS, true},
      {"a step of 3e-16", 3e-16, false},
      {"a step of 1e-15", 1e-15, false},
  };
  for (const Case& c : cases) {
    const Problem p = {{1, 0, 0, 1}, {1, 1}, {0, 0}, {-1, -1}, {1, 1}, {-10}, {10}};
    Probe qp(2, 1);
    ASSERT_EQ(solve(qp, p), RV_SUCCESS) << c.name;
    qp.phase = PHASE_ITERATING;
    qp.lowerBounds[0] = 0.0;
    qp.primalSolution[0] = c.delta;
    qp.cyclingManager.setCyclingStatus(1, BOOL_TRUE, CYCLING_ADDED);
    qp.cyclingManager.setCyclingStatus(0, BOOL_FALSE, CYCLING_REMOVED);

    const int FR[2] = {0, 1};
    const int IAC[1] = {0};
    const double zero[NVC] = {};
    const double stepFree[2] = {-1, 0};
    double productStep[NC] = {};
    int index = -1;
    SubjectToStatus status = STATUS_UNDEFINED;
    BooleanType isBound = BOOL_FALSE;
    ASSERT_EQ(qp.hotstart_determineStepLength(FR, nullptr, nullptr, IAC, zero, zero, zero, zero,
                                              nullptr, stepFree, nullptr, nullptr, productStep,
                                              index, status, isBound),
              RV_SUCCESS)
        << c.name;
    EXPECT_EQ(qp.stepLength, c.delta) << c.name;
    EXPECT_EQ(index, 0) << c.name;
    EXPECT_EQ(status, STATUS_AT_LOWER) << c.name;
    EXPECT_EQ(isBound, BOOL_TRUE) << c.name;
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(1, BOOL_TRUE),
              c.kept ? CYCLING_ADDED : CYCLING_NONE)
        << c.name;
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(0, BOOL_FALSE),
              c.kept ? CYCLING_REMOVED : CYCLING_NONE)
        << c.name;
  }
}

}  // namespace
