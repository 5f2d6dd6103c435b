// The QP interface, built for the 35-variable, 35-constraint instance: cold-started solves of
// manufactured QPs checked against their known solution and the KKT conditions, the working-set
// counter, and the outcomes that deliver no solution or an infeasible one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "QProblem.hpp"
#include "heap_guard.hpp"
#include <torvo_common.h>

SolverWorkspace torvoWorkspace;

namespace {

constexpr int kNV = torvo::NV;
constexpr int kNC = torvo::NC;
constexpr int kLimit = 3 * (kNV + kNC);  // 210
constexpr int kSuccess = 0;
constexpr int kLimitReached = 58;
constexpr int kCholeskyFailed = 31;
constexpr int kInfeasible = 33;
constexpr double kSolveTol = 1e-8;
constexpr double kSentinel = -777.0;

// Read before main, that is before any solve.
const int kNwsrAtStartup = getNWSR();

// Deterministic, well-mixed values in [-1, 1) (a sine of i and j alone would give rank-2 tables).
double pseudo(int i, int j) {
  unsigned long long h = 0x9E3779B97F4A7C15ULL * static_cast<unsigned long long>(i * 7919 + j + 1);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return static_cast<double>(h % 2000001ULL) / 1000000.0 - 1.0;
}

struct Qp {
  double H[kNV * kNV], A[kNC * kNV], g[kNV], lb[kNV], ub[kNV], lbA[kNC], ubA[kNC];
  double x[kNV], y[kNV + kNC];  // manufactured solution
  int activeCount = 0;
};

// Status of an element in a manufactured solution.
enum Side { kInactive, kLower, kUpper };
Side boundSide(int i) { return i % 7 == 1 ? kLower : (i % 7 == 4 ? kUpper : kInactive); }
Side constraintSide(int m) { return m % 5 == 0 ? kLower : (m % 5 == 3 ? kUpper : kInactive); }

// H = M'M + I (positive definite), generic A; x, y chosen with strict complementarity; g and
// the bounds derived so that (x, y) satisfies the KKT conditions.
void manufacture(Qp& qp) {
  for (int i = 0; i < kNV; ++i) {
    for (int j = 0; j < kNV; ++j) {
      double s = 0.0;
      for (int k = 0; k < kNV; ++k) s += pseudo(k, i) * pseudo(k, j);
      qp.H[i * kNV + j] = s / kNV + (i == j ? 1.0 : 0.0);
    }
  }
  for (int m = 0; m < kNC; ++m) {
    for (int j = 0; j < kNV; ++j) qp.A[m * kNV + j] = pseudo(m + 100, j);
  }
  qp.activeCount = 0;
  for (int i = 0; i < kNV; ++i) {
    qp.x[i] = 2.0 * pseudo(i, 300);
    const Side side = boundSide(i);
    qp.lb[i] = side == kLower ? qp.x[i] : qp.x[i] - 1.0 - std::fabs(pseudo(i, 301));
    qp.ub[i] = side == kUpper ? qp.x[i] : qp.x[i] + 1.0 + std::fabs(pseudo(i, 302));
    qp.y[i] = side == kLower ? 0.5 + std::fabs(pseudo(i, 303))
                             : (side == kUpper ? -0.5 - std::fabs(pseudo(i, 303)) : 0.0);
    if (side != kInactive) ++qp.activeCount;
  }
  for (int m = 0; m < kNC; ++m) {
    double ax = 0.0;
    for (int j = 0; j < kNV; ++j) ax += qp.A[m * kNV + j] * qp.x[j];
    const Side side = constraintSide(m);
    qp.lbA[m] = side == kLower ? ax : ax - 1.0 - std::fabs(pseudo(m, 304));
    qp.ubA[m] = side == kUpper ? ax : ax + 1.0 + std::fabs(pseudo(m, 305));
    qp.y[kNV + m] = side == kLower ? 0.5 + std::fabs(pseudo(m, 306))
                                   : (side == kUpper ? -0.5 - std::fabs(pseudo(m, 306)) : 0.0);
    if (side != kInactive) ++qp.activeCount;
  }
  for (int i = 0; i < kNV; ++i) {
    double s = qp.y[i];
    for (int m = 0; m < kNC; ++m) s += qp.A[m * kNV + i] * qp.y[kNV + m];
    for (int j = 0; j < kNV; ++j) s -= qp.H[i * kNV + j] * qp.x[j];
    qp.g[i] = s;
  }
}

void load(const Qp& qp) {
  SolverWorkspace& w = torvoWorkspace;
  std::memcpy(w.H, qp.H, sizeof(w.H));
  std::memcpy(w.A, qp.A, sizeof(w.A));
  std::memcpy(w.g, qp.g, sizeof(w.g));
  std::memcpy(w.lb, qp.lb, sizeof(w.lb));
  std::memcpy(w.ub, qp.ub, sizeof(w.ub));
  std::memcpy(w.lbA, qp.lbA, sizeof(w.lbA));
  std::memcpy(w.ubA, qp.ubA, sizeof(w.ubA));
  std::fill(w.qpPrimal, w.qpPrimal + kNV, kSentinel);
  std::fill(w.qpDual, w.qpDual + kNV + kNC, kSentinel);
}

// Largest violation of the KKT conditions by the workspace's solution: stationarity
// H x + g = y_b + A' y_c, feasibility, and the sign and complementarity of every multiplier.
double kktViolation(const Qp& qp) {
  const SolverWorkspace& w = torvoWorkspace;
  const double* x = w.qpPrimal;
  const double* y = w.qpDual;
  double worst = 0.0;
  for (int i = 0; i < kNV; ++i) {
    double r = qp.g[i] - y[i];
    for (int j = 0; j < kNV; ++j) r += qp.H[i * kNV + j] * x[j];
    for (int m = 0; m < kNC; ++m) r -= qp.A[m * kNV + i] * y[kNV + m];
    worst = std::max(worst, std::fabs(r));
  }
  auto side = [&worst](double value, double lo, double hi, double mult) {
    worst = std::max({worst, lo - value, value - hi});
    if (mult > 0.0) worst = std::max(worst, mult * std::fabs(value - lo));
    if (mult < 0.0) worst = std::max(worst, -mult * std::fabs(value - hi));
  };
  for (int i = 0; i < kNV; ++i) side(x[i], qp.lb[i], qp.ub[i], y[i]);
  for (int m = 0; m < kNC; ++m) {
    double ax = 0.0;
    for (int j = 0; j < kNV; ++j) ax += qp.A[m * kNV + j] * x[j];
    side(ax, qp.lbA[m], qp.ubA[m], y[kNV + m]);
  }
  return worst;
}

// A QP whose homotopy from the solver's auxiliary QP (x = 0, bounds 1000 around it) needs more
// working-set changes than the limit. With H = I and fixed bounds the homotopy projects the ray
// tau (-g) onto the polytope |A x| <= 1000: the dual of least squares with an l1 penalty, whose
// regularisation path is built here with (3^6 + 1) / 2 pieces, that is 364 changes. Each level
// scales the earlier design and adds the column [2 alpha y; alpha y_new]; the new variable enters
// after all earlier ones and drives the earlier path back to zero and out again with signs flipped.
void manufactureLongPath(Qp& qp) {
  constexpr int kLevels = 6;
  constexpr double kAlpha = 0.25, kScale = 5.0, kShrink = 0.5, kGradientScale = 1e12;
  double X[kLevels][kLevels] = {}, y[kLevels] = {};
  X[0][0] = 1.0;
  y[0] = 1.0;
  double yNew = 1.0;
  for (int n = 1; n < kLevels; ++n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) X[i][j] *= kScale;
    for (int i = 0; i < n; ++i) X[i][n] = 2.0 * kAlpha * y[i];
    X[n][n] = kAlpha * yNew;
    y[n] = yNew;
    yNew *= kShrink;
  }
  std::fill(qp.H, qp.H + kNV * kNV, 0.0);
  std::fill(qp.A, qp.A + kNC * kNV, 0.0);
  for (int i = 0; i < kNV; ++i) {
    qp.H[i * kNV + i] = 1.0;
    qp.g[i] = i < kLevels ? -kGradientScale * y[i] : 0.0;
    qp.lb[i] = -1e11;  // far outside every iterate
    qp.ub[i] = 1e11;
  }
  for (int m = 0; m < kNC; ++m) {
    if (m < kLevels) {
      for (int i = 0; i < kLevels; ++i) qp.A[m * kNV + i] = X[i][m];  // row m is column m of X
    }
    qp.lbA[m] = -1000.0;  // the auxiliary QP's bounds: only the gradient moves
    qp.ubA[m] = 1000.0;
  }
}

// The solver run directly on the workspace's QP with the given limit, its iterate in x and y.
int solveDirectly(int limit, int& changes, double* x, double* y) {
  static QProblem qp(kNV, kNC);
  qp = QProblem(kNV, kNC);
  const SolverWorkspace& w = torvoWorkspace;
  changes = limit;
  const int status = qp.init(w.H, w.g, w.A, w.lb, w.ub, w.lbA, w.ubA, changes, nullptr, nullptr);
  qp.getPrimalSolution(x);
  qp.getDualSolution(y);
  return status;
}

bool sameBits(const double* a, const double* b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

TEST(QpInterfaceTest, CounterIsZeroBeforeAnySolve) { EXPECT_EQ(kNwsrAtStartup, 0); }

TEST(QpInterfaceTest, SolvesManufacturedQpFromColdStart) {
  static Qp qp;
  manufacture(qp);
  load(qp);
  // The manufactured pair itself satisfies the KKT conditions.
  std::memcpy(torvoWorkspace.qpPrimal, qp.x, sizeof(qp.x));
  std::memcpy(torvoWorkspace.qpDual, qp.y, sizeof(qp.y));
  ASSERT_LT(kktViolation(qp), kSolveTol);
  load(qp);
  ASSERT_EQ(solve(), kSuccess);
  for (int i = 0; i < kNV; ++i) {
    EXPECT_NEAR(torvoWorkspace.qpPrimal[i], qp.x[i], kSolveTol) << "x" << i;
  }
  for (int i = 0; i < kNV + kNC; ++i) {
    EXPECT_NEAR(torvoWorkspace.qpDual[i], qp.y[i], kSolveTol) << "y" << i;
  }
  EXPECT_LT(kktViolation(qp), kSolveTol);
  // Every active element has to enter the working set during the homotopy.
  EXPECT_GE(getNWSR(), qp.activeCount);
  EXPECT_LE(getNWSR(), kLimit);
}

TEST(QpInterfaceTest, RepeatedSolveGivesIdenticalResult) {
  static Qp qp;
  manufacture(qp);
  load(qp);
  const int first = solve();
  const int firstCount = getNWSR();
  static double primal[kNV], dual[kNV + kNC];
  std::memcpy(primal, torvoWorkspace.qpPrimal, sizeof(primal));
  std::memcpy(dual, torvoWorkspace.qpDual, sizeof(dual));
  EXPECT_EQ(solve(), first);
  EXPECT_EQ(getNWSR(), firstCount);
  EXPECT_EQ(std::memcmp(primal, torvoWorkspace.qpPrimal, sizeof(primal)), 0);
  EXPECT_EQ(std::memcmp(dual, torvoWorkspace.qpDual, sizeof(dual)), 0);
}

TEST(QpInterfaceTest, SolveAllocatesNothing) {
  static Qp qp;
  manufacture(qp);
  load(qp);
  const long before = heap_guard::allocationCount();
  EXPECT_EQ(solve(), kSuccess);
  EXPECT_EQ(heap_guard::allocationCount(), before);
}

TEST(QpInterfaceTest, NoSolutionKeepsBuffersAndResetsCounterToLimit) {
  static Qp qp;
  manufacture(qp);
  load(qp);
  ASSERT_EQ(solve(), kSuccess);
  ASSERT_LT(getNWSR(), kLimit);
  // A zero Hessian cannot be factorised: no iterate, the buffers keep what they held.
  std::memset(torvoWorkspace.H, 0, sizeof(torvoWorkspace.H));
  std::fill(torvoWorkspace.qpPrimal, torvoWorkspace.qpPrimal + kNV, kSentinel);
  std::fill(torvoWorkspace.qpDual, torvoWorkspace.qpDual + kNV + kNC, kSentinel);
  EXPECT_EQ(solve(), kCholeskyFailed);
  EXPECT_EQ(getNWSR(), kLimit) << "the limit is set afresh before every solve";
  for (int i = 0; i < kNV; ++i) EXPECT_EQ(torvoWorkspace.qpPrimal[i], kSentinel) << i;
  for (int i = 0; i < kNV + kNC; ++i) EXPECT_EQ(torvoWorkspace.qpDual[i], kSentinel) << i;
}

TEST(QpInterfaceTest, LimitReachedLeavesCounterAtLimitAndDeliversLastIterate) {
  static Qp qp;
  manufactureLongPath(qp);
  load(qp);
  static double x[kNV], y[kNV + kNC];
  int changes = 0;
  ASSERT_EQ(solveDirectly(1000, changes, x, y), kSuccess);
  ASSERT_GT(changes, kLimit) << "the QP must need more changes than the limit";

  load(qp);
  EXPECT_EQ(solve(), kLimitReached);
  EXPECT_EQ(getNWSR(), kLimit) << "the solver used up the whole limit";
  // The iterate where the solver stopped, as the solver itself reports it.
  ASSERT_EQ(solveDirectly(kLimit, changes, x, y), kLimitReached);
  EXPECT_TRUE(sameBits(torvoWorkspace.qpPrimal, x, kNV));
  EXPECT_TRUE(sameBits(torvoWorkspace.qpDual, y, kNV + kNC));
  EXPECT_NE(torvoWorkspace.qpPrimal[0], kSentinel);
  EXPECT_NE(torvoWorkspace.qpDual[kNV], kSentinel);
}

TEST(QpInterfaceTest, InfeasibleConstraintsAreReported) {
  static Qp qp;
  manufacture(qp);
  // Constraints 0 and 1 both bound x_0, to [1, 2] and to [-2, 0].
  for (int j = 0; j < kNV; ++j) {
    qp.A[0 * kNV + j] = j == 0 ? 1.0 : 0.0;
    qp.A[1 * kNV + j] = j == 0 ? 1.0 : 0.0;
  }
  qp.lbA[0] = 1.0;
  qp.ubA[0] = 2.0;
  qp.lbA[1] = -2.0;
  qp.ubA[1] = 0.0;
  qp.lb[0] = -10.0;
  qp.ub[0] = 10.0;
  load(qp);
  EXPECT_EQ(solve(), kInfeasible);
  // The solver stopped with an iterate, which the buffers now hold.
  for (int i = 0; i < kNV; ++i) {
    EXPECT_NE(torvoWorkspace.qpPrimal[i], kSentinel) << i;
    EXPECT_TRUE(std::isfinite(torvoWorkspace.qpPrimal[i])) << i;
  }
  // Both buffers, multipliers included, are the solver's own last iterate.
  static double x[kNV], y[kNV + kNC];
  int changes = 0;
  ASSERT_EQ(solveDirectly(kLimit, changes, x, y), kInfeasible);
  EXPECT_TRUE(sameBits(torvoWorkspace.qpPrimal, x, kNV));
  EXPECT_TRUE(sameBits(torvoWorkspace.qpDual, y, kNV + kNC));
  int unchanged = 0;
  for (int i = 0; i < kNV + kNC; ++i) unchanged += torvoWorkspace.qpDual[i] == kSentinel;
  EXPECT_EQ(unchanged, 0) << "multipliers left from before the solve";
}

}  // namespace
