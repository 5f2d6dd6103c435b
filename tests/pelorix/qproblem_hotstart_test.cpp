// The general homotopy's own bookkeeping: crossing constraint bounds, the results and nWSR of a
// failed step, the counters and flags reset at each call, and the cycling record that only a
// step longer than EPS clears; and the step direction of an identity Hessian against plain
// loops, bit for bit, at every working set of many homotopies.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "QProblem.hpp"
#include "index_list_reader.hpp"
#include "seeded_rng.hpp"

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
  using QProblem::gradient;
  using QProblem::hessianKind;
  using QProblem::hotstart_determineDataShift;
  using QProblem::hotstart_determineStepDirection;
  using QProblem::hotstart_determineStepLength;
  using QProblem::hotstartCount;
  using QProblem::isInfeasible;
  using QProblem::lowerBounds;
  using QProblem::lowerConstraintBounds;
  using QProblem::orthonormalBasis;
  using QProblem::phase;
  using QProblem::primalSolution;
  using QProblem::reverseTriangularFactor;
  using QProblem::stepLength;
  using QProblem::triangularSize;
  using QProblem::upperBounds;
  using QProblem::upperConstraintBounds;

  double Q(int v, int j) const { return orthonormalBasis[j * NV + v]; }
  double T(int i, int j) const { return reverseTriangularFactor[i * NV + j]; }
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

// ---------------------------------------------------------------------------------------------
// Step direction with an identity Hessian.

using Rng = SeededRng;

// H = I, a random A, bounds and rows of mixed kinds around the point x0, which stays feasible
// whatever sides are drawn anew.
struct IdentityQp {
  int nV, nC;
  std::vector<double> H, g, A, lb, ub, lbA, ubA;
  std::vector<double> x0;
  std::string boundKinds, rowKinds;  // l: lower side only, h: upper only, b: both, e: equal

  IdentityQp(int v, int c, std::uint64_t seed)
      : nV(v), nC(c), H(v * v, 0.0), g(v), A(c * v), lb(v), ub(v), lbA(c), ubA(c), x0(v) {
    Rng rng(seed);
    for (int i = 0; i < v; ++i) H[i * v + i] = 1.0;
    for (double& a : A) a = rng.uniform(-1.0, 1.0);
    for (double& x : x0) x = rng.uniform(-1.0, 1.0);
    for (int i = 0; i < v; ++i) boundKinds += rng.pick("lhbbbb");
    for (int i = 0; i < c; ++i) rowKinds += (i < v / 4) ? rng.pick("lhbe") : rng.pick("lhb");
    for (double& x : g) x = rng.uniform(-3.0, 3.0);
    for (int i = 0; i < v; ++i) placeSides(rng, boundKinds[i], x0[i], lb[i], ub[i]);
    for (int i = 0; i < c; ++i) placeSides(rng, rowKinds[i], rowTimesX0(i), lbA[i], ubA[i]);
  }
  double rowTimesX0(int i) const {
    double s = 0.0;
    for (int j = 0; j < nV; ++j) s += A[i * nV + j] * x0[j];
    return s;
  }
  static void placeSides(Rng& rng, char kind, double value, double& lower, double& upper) {
    lower = (kind == 'h') ? -1e12 : (kind == 'e') ? value : value - rng.uniform(0.0, 0.5);
    upper = (kind == 'l') ? 1e12 : (kind == 'e') ? value : value + rng.uniform(0.0, 0.5);
  }
};

enum Moves { kGradient = 1, kBounds = 2, kRows = 4 };

// The object's current data with the parts in moves drawn anew: the parts that stay have
// shifts of exactly zero.
IdentityQp targetFrom(const Probe& p, const IdentityQp& qp, int moves, std::uint64_t seed) {
  IdentityQp t = qp;
  Rng rng(seed);
  for (int i = 0; i < qp.nV; ++i) {
    t.g[i] = (moves & kGradient) ? rng.uniform(-3.0, 3.0) : p.gradient[i];
    t.lb[i] = p.lowerBounds[i];
    t.ub[i] = p.upperBounds[i];
    if (moves & kBounds) IdentityQp::placeSides(rng, qp.boundKinds[i], qp.x0[i], t.lb[i], t.ub[i]);
  }
  for (int i = 0; i < qp.nC; ++i) {
    t.lbA[i] = p.lowerConstraintBounds[i];
    t.ubA[i] = p.upperConstraintBounds[i];
    if (moves & kRows)
      IdentityQp::placeSides(rng, qp.rowKinds[i], qp.rowTimesX0(i), t.lbA[i], t.ubA[i]);
  }
  return t;
}

struct WorkingSet {
  std::vector<int> FR, FX, AC;
  explicit WorkingSet(const Probe& p)
      : FR(readIndexList(p.bounds.getFreeIndices())),
        FX(readIndexList(p.bounds.getFixedIndices())),
        AC(readIndexList(p.constraints.getActiveIndices())) {}
};

struct Shifts {
  std::vector<double> g, lb, ub, lbA, ubA;
  BooleanType activeConstraintShiftsZero = BOOL_TRUE;
  BooleanType fixedBoundShiftsZero = BOOL_TRUE;
};

struct Direction {
  std::vector<double> primalFixed, primalFree, dualActive, dualFixed;
};

// The identity branch written out plainly from the object's Q and T, the data's A and the
// working set: each sum starts from 0.0 or from its stated first term and runs over its index
// ascending; T a = b and T' a = b are solved by substitution, one row at a time.
Direction identityDirection(const Probe& p, const IdentityQp& qp, const WorkingSet& w,
                            const Shifts& s) {
  const std::vector<int>& FR = w.FR;
  const std::vector<int>& FX = w.FX;
  const std::vector<int>& AC = w.AC;
  const int nFR = static_cast<int>(FR.size());
  const int nFX = static_cast<int>(FX.size());
  const int nAC = static_cast<int>(AC.size());
  const int nZ = nFR - nAC;
  const int sizeT = p.triangularSize;
  const bool fixedMove = s.fixedBoundShiftsZero == BOOL_FALSE;
  const bool bothZero = s.activeConstraintShiftsZero == BOOL_TRUE && !fixedMove;
  auto A = [&](int c, int v) { return qp.A[c * qp.nV + v]; };
  auto atLower = [](SubjectToStatus status) { return status == STATUS_AT_LOWER; };

  Direction d{std::vector<double>(nFX, 0.0), std::vector<double>(nFR, 0.0),
              std::vector<double>(nAC, 0.0), std::vector<double>(nFX, 0.0)};
  for (int i = 0; i < nFX; ++i) {
    d.primalFixed[i] = atLower(p.bounds.getStatus(FX[i])) ? s.lb[FX[i]] : s.ub[FX[i]];
  }
  std::vector<double> xY(nAC, 0.0);
  if (nFR > 0 && nAC > 0 && !bothZero) {
    std::vector<double> r(nAC);
    for (int i = 0; i < nAC; ++i) {
      r[i] = atLower(p.constraints.getStatus(AC[i])) ? s.lbA[AC[i]] : s.ubA[AC[i]];
      for (int j = 0; j < nFX && fixedMove; ++j) r[i] -= A(AC[i], FX[j]) * d.primalFixed[j];
    }
    for (int i = 0; i < nAC; ++i) {
      double sum = r[i];
      for (int j = 0; j < i; ++j) sum -= p.T(i, sizeT - 1 - j) * xY[nAC - 1 - j];
      xY[nAC - 1 - i] = sum / p.T(i, sizeT - 1 - i);
    }
    for (int i = 0; i < nFR; ++i) {
      double sum = 0.0;
      for (int j = 0; j < nAC; ++j) sum += p.Q(FR[i], nZ + j) * xY[j];
      d.primalFree[i] = sum;
    }
  }
  if (nFR > 0 && nZ >= 1) {
    std::vector<double> xZ(nZ);
    for (int j = 0; j < nZ; ++j) {
      double sum = 0.0;
      for (int i = 0; i < nFR; ++i) sum += p.Q(FR[i], j) * s.g[FR[i]];
      xZ[j] = -sum;
    }
    for (int i = 0; i < nFR; ++i) {
      double sum = 0.0;
      for (int j = 0; j < nZ; ++j) sum += p.Q(FR[i], j) * xZ[j];
      d.primalFree[i] += sum;
    }
  }
  if (nAC > 0) {
    std::vector<double> t(nAC);
    for (int k = 0; k < nAC; ++k) {
      double sum = 0.0;
      for (int l = 0; l < nFR; ++l) sum += p.Q(FR[l], nZ + k) * s.g[FR[l]];
      t[k] = sum + xY[k];
    }
    for (int i = 0; i < nAC; ++i) {
      double sum = t[i];
      for (int j = 0; j < i; ++j) {
        sum -= p.T(nAC - 1 - j, sizeT - nAC + i) * d.dualActive[nAC - 1 - j];
      }
      d.dualActive[nAC - 1 - i] = sum / p.T(nAC - 1 - i, sizeT - nAC + i);
    }
  }
  for (int j = 0; j < nFX; ++j) {
    double g = s.g[FX[j]];
    for (int k = 0; k < nAC; ++k) g -= A(AC[k], FX[j]) * d.dualActive[k];
    d.dualFixed[j] = g + d.primalFixed[j];
  }
  return d;
}

bool sameBits(const double* a, const std::vector<double>& b) {
  return b.empty() || std::memcmp(a, b.data(), sizeof(double) * b.size()) == 0;
}

// Which branches the compared working sets went through.
struct Coverage {
  bool everything = false;          // fixed bounds, active rows and a null space together
  bool fixedBoundsMove = false;     // active rows, with fixed bounds that move
  bool nothingActiveMoves = false;  // active rows, with no fixed bound or active row moving
};

// The step direction of the object towards the target against the reference, bit for bit.
void expectDirectionAsReference(Probe& p, const IdentityQp& qp, const IdentityQp& target,
                                const std::string& context, Coverage& coverage) {
  const WorkingSet w(p);
  Shifts s;
  s.g.resize(NV);
  s.lb.resize(NV);
  s.ub.resize(NV);
  s.lbA.resize(NC);
  s.ubA.resize(NC);
  ASSERT_EQ(p.hotstart_determineDataShift(
                w.FX.data(), w.AC.data(), target.g.data(), target.lbA.data(), target.ubA.data(),
                target.lb.data(), target.ub.data(), s.g.data(), s.lbA.data(), s.ubA.data(),
                s.lb.data(), s.ub.data(), s.activeConstraintShiftsZero, s.fixedBoundShiftsZero),
            RV_SUCCESS)
      << context;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> primalFixed(NV, nan), primalFree(NV, nan), dualActive(NC, nan),
      dualFixed(NV, nan);
  ASSERT_EQ(p.hotstart_determineStepDirection(
                w.FR.data(), w.FX.data(), w.AC.data(), s.g.data(), s.lbA.data(), s.ubA.data(),
                s.lb.data(), s.ub.data(), s.activeConstraintShiftsZero, s.fixedBoundShiftsZero,
                primalFixed.data(), primalFree.data(), dualActive.data(), dualFixed.data()),
            RV_SUCCESS)
      << context;
  const Direction d = identityDirection(p, qp, w, s);
  const std::string sizes = context + " (nFR " + std::to_string(w.FR.size()) + ", nFX " +
                            std::to_string(w.FX.size()) + ", nAC " + std::to_string(w.AC.size()) +
                            ")";
  EXPECT_TRUE(sameBits(primalFixed.data(), d.primalFixed)) << sizes << ": fixed primal step";
  EXPECT_TRUE(sameBits(primalFree.data(), d.primalFree)) << sizes << ": free primal step";
  EXPECT_TRUE(sameBits(dualActive.data(), d.dualActive)) << sizes << ": active rows' dual step";
  EXPECT_TRUE(sameBits(dualFixed.data(), d.dualFixed)) << sizes << ": fixed bounds' dual step";

  const bool rows = !w.AC.empty();
  const bool fixed = !w.FX.empty();
  coverage.everything |= rows && fixed && w.FR.size() > w.AC.size();
  coverage.fixedBoundsMove |= rows && s.fixedBoundShiftsZero == BOOL_FALSE;
  coverage.nothingActiveMoves |=
      rows && s.fixedBoundShiftsZero == BOOL_TRUE && s.activeConstraintShiftsZero == BOOL_TRUE;
}

TEST(QProblemHotstart, IdentityHessianStepDirectionIsThePlainLoopsBitForBit) {
  struct Case {
    const char* name;
    int nV, nC;
  };
  const Case cases[] = {
      {"6 x 4", 6, 4},     {"6 x 2", 6, 2},     {"4 x 4", 4, 4},   {"3 x 4", 3, 4},
      {"24 x 16", 24, 16}, {"16 x 16", 16, 16}, {"20 x 8", 20, 8}, {"11 x 16", 11, 16},
  };
  // Targets in turn, each from where the last one ended.
  const int moves[] = {kGradient | kBounds | kRows, kGradient, kBounds, kRows, kGradient | kBounds};
  Coverage coverage;
  for (const Case& c : cases) {
    if (c.nV > NV || c.nC > NC) continue;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      const IdentityQp qp(c.nV, c.nC, seed);
      const std::string name = std::string(c.name) + ", seed " + std::to_string(seed);
      Probe p(c.nV, c.nC);
      int nWSR = 10 * (c.nV + c.nC);
      ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                       qp.lbA.data(), qp.ubA.data(), nWSR, nullptr, nullptr),
                RV_SUCCESS)
          << name;
      ASSERT_EQ(p.hessianKind, HESSIAN_IDENTITY) << name;
      for (int k = 0; k < static_cast<int>(std::size(moves)); ++k) {
        const IdentityQp target = targetFrom(p, qp, moves[k], 1000 * seed + k);
        // One working-set change per call, so that every working set on the way is compared.
        returnValue result = RV_RECALCULATION_LIMIT;
        for (int step = 0; result == RV_RECALCULATION_LIMIT && step < 10 * (c.nV + c.nC); ++step) {
          expectDirectionAsReference(
              p, qp, target,
              name + ", target " + std::to_string(k) + ", step " + std::to_string(step), coverage);
          int one = 1;
          result = p.hotstart(target.g.data(), target.lb.data(), target.ub.data(),
                              target.lbA.data(), target.ubA.data(), one, nullptr);
        }
        ASSERT_EQ(result, RV_SUCCESS) << name << ", target " << k;
      }
    }
  }
  EXPECT_TRUE(coverage.everything);
  EXPECT_TRUE(coverage.fixedBoundsMove);
  EXPECT_TRUE(coverage.nothingActiveMoves);
}

}  // namespace
