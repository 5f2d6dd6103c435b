// Tests of the bounds-only QP solver QProblemB against references that do not use the solver:
// the KKT conditions of what it returns, a brute-force enumeration of active sets for tiny QPs,
// the factor identity R'R = H(FR, FR) after every working-set change, and exact values.

#include "QProblemB.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heap_guard.hpp"

namespace {

constexpr double kInf = 1e12;          // the solver's value of a missing bound
constexpr double kKktTol = 1e-9;       // KKT residuals of a solved QP
constexpr double kSolutionTol = 1e-8;  // distance of two solutions of one QP
constexpr double kRoundOff = 1e-12;    // factor identities after a few rotations
// Compared with EXPECT_EQ, so a value must be exactly zero; one left over from rounding, such as
// 1.4e-17, fails.
constexpr double kExact = 0.0;

// Exposes the solver state that the public interface does not deliver.
class Probe : public QProblemB {
 public:
  Probe() : QProblemB() {}
  explicit Probe(int nV) : QProblemB(nV) {}
  using QProblemB::addBound;
  using QProblemB::applyPlaneRotation;
  using QProblemB::backsolveR;
  using QProblemB::bounds;
  using QProblemB::checkForIdentityHessian;
  using QProblemB::choleskyFactor;
  using QProblemB::computePlaneRotation;
  using QProblemB::dualSolution;
  using QProblemB::gradient;
  using QProblemB::hessian;
  using QProblemB::hessianKind;
  using QProblemB::hotstartCount;
  using QProblemB::isInfeasible;
  using QProblemB::lowerBounds;
  using QProblemB::obtainAuxiliaryWorkingSet;
  using QProblemB::phase;
  using QProblemB::primalSolution;
  using QProblemB::printLevel;
  using QProblemB::removeBound;
  using QProblemB::setupCholeskyDecomposition;
  using QProblemB::setupQPdata;
  using QProblemB::setupSubjectToType;
  using QProblemB::solveInitialQP;
  using QProblemB::stepLength;
  using QProblemB::upperBounds;

  int nV() const { return bounds.getVariableCount(); }

  // The order of this list matters as much as its content: position k in it is row and column k of
  // the factor. After variable 1 has been fixed and freed again, the list reads 0, 2, 3, 1.
  std::vector<int> freeList() const { return list(bounds.getFreeIndices()); }
  std::vector<int> fixedList() const { return list(bounds.getFixedIndices()); }

  // Rows of the solver's matrices are NV entries apart whatever size the object has, so the stride
  // is NV and not nV(). i and j are positions in the free list, not variable numbers.
  double R(int i, int j) const { return choleskyFactor[i * NV + j]; }

 private:
  static std::vector<int> list(const Indexlist* l) {
    std::vector<int> out(static_cast<size_t>(l->getLength()));
    l->getNumberArray(out.data());
    return out;
  }
};

// A bounds-only QP in the compact form that init takes.
struct Qp {
  int n = 0;
  // H is stored by rows with stride n, without the gaps of the solver's own NV stride. The other
  // three vectors hold n entries each; nothing here checks their lengths.
  std::vector<double> H, g, lb, ub;
  double h(int i, int j) const { return H[static_cast<size_t>(i * n + j)]; }
};

// ---- independent references ----

// Solves the dense system M z = b (size m) by Gaussian elimination with partial pivoting.
bool solveDense(std::vector<double> M, std::vector<double> b, int m, std::vector<double>& z) {
  // Forward elimination on copies: M and b are taken by value, so the caller's data stay as they
  // were. After step c, column c is zero below the diagonal.
  for (int c = 0; c < m; ++c) {
    int piv = c;
    for (int r = c + 1; r < m; ++r) {
      if (std::fabs(M[r * m + c]) > std::fabs(M[piv * m + c])) piv = r;
    }
    // The largest remaining entry of the column is too small to divide by, so the system counts as
    // singular. z is not written in this case, and bruteForce skips the face. The limit is
    // absolute, which suits test matrices with entries around 1.
    if (std::fabs(M[piv * m + c]) < 1e-14) return false;
    for (int k = 0; k < m; ++k) std::swap(M[c * m + k], M[piv * m + k]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < m; ++r) {
      const double f = M[r * m + c] / M[c * m + c];
      // Starting at column c also clears the entry below the pivot. The factor f has to be
      // computed before this loop, because the loop overwrites the entry it comes from.
      for (int k = c; k < m; ++k) M[r * m + k] -= f * M[c * m + k];
      b[r] -= f * b[c];
    }
  }
  z.assign(static_cast<size_t>(m), 0.0);
  // Back substitution from the last row up: when row r is reached, z[r + 1] to z[m - 1] are final.
  // With m = 0 no row is visited and z is empty.
  for (int r = m - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < m; ++k) s -= M[r * m + k] * z[k];
    z[r] = s / M[r * m + r];
  }
  return true;
}

double objective(const Qp& qp, const std::vector<double>& x) {
  double f = 0.0;
  for (int i = 0; i < qp.n; ++i) {
    f += qp.g[i] * x[i];
    // The double sum visits both (i, j) and (j, i), so H must hold both triangles; the factor 0.5
    // then gives the usual half of x'Hx. There is no constant term, which lets the result be
    // compared with getObjVal directly.
    for (int j = 0; j < qp.n; ++j) f += 0.5 * x[i] * qp.h(i, j) * x[j];
  }
  return f;
}

// Minimum of a strictly convex bounds-only QP: every variable free, at its lower or at its upper
// bound; the stationary point of each face that is feasible, and the best of those.
bool bruteForce(const Qp& qp, std::vector<double>& best) {
  const int n = qp.n;
  int combos = 1;
  // The number of faces is 3 to the power n, for example 729 for six variables, so this reference
  // is meant for tiny problems.
  for (int i = 0; i < n; ++i) combos *= 3;
  double bestF = 0.0;
  bool found = false;
  for (int code = 0; code < combos; ++code) {
    std::vector<int> side(static_cast<size_t>(n));
    int c = code;
    bool usable = true;
    for (int i = 0; i < n; ++i) {
      // The digits of code in base 3 give the side of each variable: 0 free, 1 at the lower bound,
      // 2 at the upper. With n = 2, code 5 gives 5 % 3 = 2 for variable 0 and then 1 for variable
      // 1: upper and lower.
      side[i] = c % 3;
      c /= 3;
      // A face on a missing bound is left out. Otherwise x would be placed at 1e12 in magnitude
      // and rounding would swamp the objective of that candidate.
      if (side[i] == 1 && qp.lb[i] <= -kInf) usable = false;
      if (side[i] == 2 && qp.ub[i] >= kInf) usable = false;
    }
    if (!usable) continue;
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    std::vector<int> freeVars;
    for (int i = 0; i < n; ++i) {
      if (side[i] == 1) x[i] = qp.lb[i];
      else if (side[i] == 2) x[i] = qp.ub[i];
      else freeVars.push_back(i);
    }
    const int m = static_cast<int>(freeVars.size());
    if (m > 0) {
      std::vector<double> M(static_cast<size_t>(m * m)), b(static_cast<size_t>(m)), z;
      for (int a = 0; a < m; ++a) {
        // The stationary point of a face solves H(F, F) x_F = -g_F - H(F, X) x_X, where F are the
        // free variables and X the fixed ones. This loop moves the known fixed part to the
        // right-hand side, so the fixed x values must be set before it.
        double s = -qp.g[freeVars[a]];
        for (int i = 0; i < n; ++i) {
          if (side[i] != 0) s -= qp.h(freeVars[a], i) * x[i];
        }
        b[a] = s;
        for (int d = 0; d < m; ++d) M[a * m + d] = qp.h(freeVars[a], freeVars[d]);
      }
      if (!solveDense(M, b, m, z)) continue;
      for (int a = 0; a < m; ++a) x[freeVars[a]] = z[a];
    }
    bool feasible = true;
    for (int i = 0; i < n; ++i) {
      // The small slack keeps a stationary point that lies on a bound from being lost to rounding
      // in solveDense.
      if (x[i] < qp.lb[i] - 1e-12 || x[i] > qp.ub[i] + 1e-12) feasible = false;
    }
    if (!feasible) continue;
    const double f = objective(qp, x);
    // Multiplier signs need no check: the optimum is the stationary point of its own face, and no
    // feasible candidate can have a lower objective. On a tie the face found first stays. If no
    // face is feasible, as with crossing bounds, best is left untouched and the function returns
    // false.
    if (!found || f < bestF) {
      bestF = f;
      best = x;
      found = true;
    }
  }
  return found;
}

// Largest violation of the KKT conditions of (H, g, lb, ub) at (x, y), with the solver's sign
// convention: H x + g = y, y >= 0 at a lower bound, <= 0 at an upper one, 0 where inactive.
double kktViolation(const Qp& qp, const std::vector<double>& x, const std::vector<double>& y) {
  double worst = 0.0;
  auto note = [&worst](double v) { worst = std::max(worst, v); };
  for (int i = 0; i < qp.n; ++i) {
    // r collects the stationarity residual H x + g - y of row i, which must vanish for a solved
    // QP.
    double r = qp.g[i] - y[i];
    for (int j = 0; j < qp.n; ++j) r += qp.h(i, j) * x[j];
    note(std::fabs(r));
    // For a feasible x this difference is zero or negative, and since worst starts at 0 and only
    // grows, it then has no effect. Only a real overshoot counts.
    note(qp.lb[i] - x[i]);
    note(x[i] - qp.ub[i]);
    const bool atLower = std::fabs(x[i] - qp.lb[i]) <= kKktTol;
    const bool atUpper = std::fabs(x[i] - qp.ub[i]) <= kKktTol;
    // Complementarity: a positive multiplier belongs to the lower bound. If x is elsewhere, the
    // product with the distance is noted; y = 0.5 with x at an upper bound 2 above the lower one
    // gives 1.0. For equal bounds both flags are true, so a multiplier of either sign passes.
    if (y[i] > 0.0 && !atLower) note(y[i] * std::fabs(x[i] - qp.lb[i]));
    if (y[i] < 0.0 && !atUpper) note(-y[i] * std::fabs(x[i] - qp.ub[i]));
    // Strictly between the bounds the multiplier itself is noted, which is stricter than the
    // product near a bound: y = 1e-6 at a distance of 1e-3 has the product 1e-9 but counts as
    // 1e-6.
    if (!atLower && !atUpper) note(std::fabs(y[i]));
  }
  return worst;
}

// The working set agrees with the iterate: fixed variables sit on their bound with a multiplier
// of the right sign (any sign for an equality), free variables have a zero multiplier.
void expectConsistentWorkingSet(const Probe& p, const char* name) {
  for (int i = 0; i < p.nV(); ++i) {
    const SubjectToStatus s = p.bounds.getStatus(i);
    const bool equality = p.bounds.getType(i) == TYPE_EQUALITY;
    const double x = p.primalSolution[i];
    const double y = p.dualSolution[i];
    if (s == STATUS_INACTIVE) {
      // Exact zero is demanded here, not a small value. A start from a dual guess can leave a free
      // variable with a tiny guessed multiplier, so this helper suits iterates that did not begin
      // that way.
      EXPECT_EQ(y, kExact) << name << ": free variable " << i;
    } else if (s == STATUS_AT_LOWER) {
      EXPECT_NEAR(x, p.lowerBounds[i], kKktTol) << name << ": variable " << i;
      if (!equality) {
        EXPECT_GE(y, -kKktTol) << name << ": variable " << i;
      }
    } else {
      // This also catches STATUS_UNDEFINED. A failing ASSERT leaves this helper but not the
      // calling test, which goes on with its next check.
      ASSERT_EQ(s, STATUS_AT_UPPER) << name << ": variable " << i;
      EXPECT_NEAR(x, p.upperBounds[i], kKktTol) << name << ": variable " << i;
      if (!equality) {
        EXPECT_LE(y, kKktTol) << name << ": variable " << i;
      }
    }
  }
}

// max |R'R - H(FR, FR)| over the leading nFR x nFR block, and R zero below its diagonal.
double factorError(const Probe& p) {
  // Row i of R belongs to variable fr[i], so the Hessian has to be read through this list. With
  // the free list 0, 2, 3, 1, entry (0, 3) of R'R is compared with H(0, 1). With no free variable
  // the result is 0.
  const std::vector<int> fr = p.freeList();
  const int n = static_cast<int>(fr.size());
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += p.R(k, i) * p.R(k, j);
      worst = std::max(worst, std::fabs(s - p.hessian[fr[i] * NV + fr[j]]));
      // The sum above runs over all n rows, so a stray entry below the diagonal would enter R'R
      // and could be balanced by others. Checking those entries by themselves rules that out.
      if (i > j) worst = std::max(worst, std::fabs(p.R(i, j)));
    }
  }
  return worst;
}

// Current data of the object as a Qp (they move along the homotopy).
Qp currentData(const Probe& p) {
  // Packs the state from stride NV into stride n so that kktViolation can read it. After a stop on
  // the way, gradient and bounds lie between the old and the target data, and the iterate is
  // optimal for these, not for the target.
  Qp qp;
  qp.n = p.nV();
  for (int i = 0; i < qp.n; ++i) {
    for (int j = 0; j < qp.n; ++j) qp.H.push_back(p.hessian[i * NV + j]);
    qp.g.push_back(p.gradient[i]);
    qp.lb.push_back(p.lowerBounds[i]);
    qp.ub.push_back(p.upperBounds[i]);
  }
  return qp;
}

std::vector<double> primal(const Probe& p) {
  return std::vector<double>(p.primalSolution, p.primalSolution + p.nV());
}
std::vector<double> dual(const Probe& p) {
  return std::vector<double>(p.dualSolution, p.dualSolution + p.nV());
}

Qp diagonalQp(std::vector<double> d, std::vector<double> g, std::vector<double> lb,
              std::vector<double> ub) {
  Qp qp;
  // The length of d sets the size of the problem; g, lb and ub must have the same length, since
  // init and the reference functions read n entries from each.
  qp.n = static_cast<int>(d.size());
  qp.H.assign(static_cast<size_t>(qp.n * qp.n), 0.0);
  for (int i = 0; i < qp.n; ++i) qp.H[static_cast<size_t>(i * qp.n + i)] = d[i];
  qp.g = std::move(g);
  qp.lb = std::move(lb);
  qp.ub = std::move(ub);
  return qp;
}

// A dense, well-conditioned positive definite 4 x 4 Hessian.
const std::vector<double> kDenseH4 = {4.0, 1.0, 0.5, 0.2,  //
                                      1.0, 3.0, 0.3, 0.1,  //
                                      0.5, 0.3, 2.5, 0.4,  //
                                      0.2, 0.1, 0.4, 2.0};

// ---- solved cases: KKT and brute force ----

struct SolveCase {
  const char* name;
  Qp qp;
  // Upper limit passed to init. The tests copy it into a local variable, because init overwrites
  // its argument with the number of working-set changes made.
  int nWSR;
  int expectedChanges;  // -1: not checked
};

std::vector<SolveCase> solveCases() {
  std::vector<SolveCase> cases;
  // The unconstrained minimiser lies well inside the box. The solve starts with every variable
  // free, so no bound is ever met and the count of changes is 0.
  cases.push_back({"free optimum inside the bounds",
                   {4, kDenseH4, {1.0, -1.0, 0.5, 0.2}, {-10, -10, -10, -10}, {10, 10, 10, 10}},
                   20,
                   0});
  // The optimum is x = (-1, 1, -1, 0.3): three variables on bounds and the last one free. Row 3
  // gives -0.2 + 0.1 - 0.4 + 2 x3 - 0.1 = 0, hence x3 = 0.3. Multipliers at the bounds are 4.56,
  // -7.27 and 3.42, with the signs kktViolation asks for.
  cases.push_back({"optimum on several bounds",
                   {4, kDenseH4, {8.0, -9.0, 6.0, -0.1}, {-1, -1, -1, -1}, {1, 1, 1, 1}},
                   20,
                   -1});
  cases.push_back({"equality bounds",
                   {3,
                    {2.0, 0.5, 0.0, 0.5, 1.0, 0.2, 0.0, 0.2, 3.0},
                    {1.0, 2.0, -1.0},
                    {2.0, -5.0, 0.5},
                    {2.0, 5.0, 0.5}},
                   20,
                   -1});
  // Variable 0 has bounds beyond 1e12 on both sides, variable 1 has no upper bound and variable 2
  // no lower one, so the ratio tests meet missing bounds of each kind.
  cases.push_back({"unbounded and one-sided variables",
                   {3,
                    {3.0, 1.0, 0.0, 1.0, 2.0, 0.5, 0.0, 0.5, 1.5},
                    {-3.0, 4.0, 1.0},
                    {-2e12, 0.0, -kInf},
                    {2e12, kInf, 0.25}},
                   20,
                   -1});
  // With a diagonal Hessian each variable settles at -g/d cut to its bounds: 5 becomes 1, -2.5
  // becomes -1, then 1/3 and -1/4 stay, -6 becomes 0 and 1/12 stays.
  cases.push_back({"six variables, mixed",
                   diagonalQp({1, 2, 3, 4, 5, 6}, {-5, 5, -1, 1, 30, -0.5}, {-1, -1, -1, -1, 0, 0},
                              {1, 1, 1, 1, 2, 2}),
                   30,
                   -1});
  // The unconstrained minimiser is (-3, 0.5, 7), so variables 0 and 2 end on their bounds and
  // exactly two changes are expected.
  cases.push_back({"identity Hessian",
                   diagonalQp({1, 1, 1}, {3, -0.5, -7}, {-1, -1, -1}, {1, 1, 1}), 20, 2});
  return cases;
}

TEST(QProblemBSolve, MatchesKktAndBruteForce) {
  for (const SolveCase& c : solveCases()) {
    Probe p(c.qp.n);
    int nWSR = c.nWSR;
    const returnValue rv =
        p.init(c.qp.H.data(), c.qp.g.data(), c.qp.lb.data(), c.qp.ub.data(), nWSR, nullptr,
               nullptr);
    ASSERT_EQ(rv, RV_SUCCESS) << c.name;
    EXPECT_EQ(p.phase, PHASE_SOLVED) << c.name;
    // The number of changes is checked just for the cases where it can be told from the data by
    // hand.
    if (c.expectedChanges >= 0) {
      EXPECT_EQ(nWSR, c.expectedChanges) << c.name;
    }

    std::vector<double> x(static_cast<size_t>(c.qp.n)), y(static_cast<size_t>(c.qp.n));
    ASSERT_EQ(p.getPrimalSolution(x.data()), RV_SUCCESS) << c.name;
    ASSERT_EQ(p.getDualSolution(y.data()), RV_SUCCESS) << c.name;
    EXPECT_LT(kktViolation(c.qp, x, y), kKktTol) << c.name;
    expectConsistentWorkingSet(p, c.name);
    EXPECT_LT(factorError(p), kRoundOff) << c.name;

    std::vector<double> ref;
    ASSERT_TRUE(bruteForce(c.qp, ref)) << c.name;
    // Comparing the points themselves is valid because the Hessians are positive definite, so the
    // minimiser is unique. The active set may still be ambiguous when a multiplier is zero, which
    // is why statuses are not compared with the reference.
    for (int i = 0; i < c.qp.n; ++i) EXPECT_NEAR(x[i], ref[i], kSolutionTol) << c.name << " x" << i;
    EXPECT_NEAR(p.getObjVal(), objective(c.qp, ref), kSolutionTol) << c.name;
    // The homotopy ends exactly on the given data.
    for (int i = 0; i < c.qp.n; ++i) {
      // Exact equality, also for bounds such as -2e12: the solver must keep the given number and
      // not cut it to its own value of a missing bound.
      EXPECT_EQ(p.gradient[i], c.qp.g[i]) << c.name;
      EXPECT_EQ(p.lowerBounds[i], c.qp.lb[i]) << c.name;
      EXPECT_EQ(p.upperBounds[i], c.qp.ub[i]) << c.name;
    }
  }
}

// Seeded random QPs of every size up to NV: dense positive definite Hessians, bounds that are
// two-sided, one-sided, missing or equal.
TEST(QProblemBSolve, RandomQpsMatchBruteForce) {
  unsigned long state = 12345;
  auto uniform = [&state](double lo, double hi) {
    // The product is meant to wrap around, which is well defined for unsigned types. The fixed
    // start value makes a failing trial repeatable under its number.
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    // The shift keeps the top 53 of 64 bits and the divisor is 2 to the power 53, so the quotient
    // lies in [0, 1) and fits a double without rounding.
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int trial = 0; trial < 60; ++trial) {
    Qp qp;
    // The sizes cycle through 1 to NV, so trials of the same size come back with new data.
    qp.n = 1 + trial % NV;
    const int n = qp.n;
    std::vector<double> M(static_cast<size_t>(n * n));
    for (double& m : M) m = uniform(-1.0, 1.0);
    qp.H.assign(static_cast<size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // H = M'M + 0.5 I: M'M has no negative eigenvalue, so the smallest one of H is at least
        // 0.5 up to rounding. That holds even when the random M is singular, and it keeps the
        // Cholesky step away from failure.
        double s = i == j ? 0.5 : 0.0;
        for (int k = 0; k < n; ++k) s += M[k * n + i] * M[k * n + j];
        qp.H[static_cast<size_t>(i * n + j)] = s;
      }
    }
    for (int i = 0; i < n; ++i) {
      qp.g.push_back(uniform(-4.0, 4.0));
      const double kind = uniform(0.0, 1.0);
      const double lo = uniform(-2.0, 0.5);
      // The width is at least 0.1, so bounds are equal just where the next lines choose that. Both
      // draws are made whether or not they are used, which keeps the random sequence the same for
      // every variable.
      const double hi = lo + uniform(0.1, 2.0);
      qp.lb.push_back(kind < 0.1 ? -kInf : lo);
      // One draw picks the shape: below 0.1 no lower bound, above 0.8 up to 0.9 equal bounds,
      // above 0.9 no upper bound, otherwise two-sided. With kind = 0.85 both bounds are lo. No
      // variable loses both bounds at once.
      qp.ub.push_back(kind > 0.9 ? kInf : (kind > 0.8 && kind <= 0.9 ? lo : hi));
    }
    const std::string name = "trial " + std::to_string(trial);
    Probe p(n);
    int nWSR = 10 * n;
    ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr,
                     nullptr),
              RV_SUCCESS)
        << name;
    std::vector<double> ref;
    ASSERT_TRUE(bruteForce(qp, ref)) << name;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(p.primalSolution[i], ref[i], kSolutionTol) << name;
    EXPECT_LT(kktViolation(qp, primal(p), dual(p)), kKktTol) << name;
    expectConsistentWorkingSet(p, name.c_str());
    EXPECT_LT(factorError(p), kRoundOff) << name;
  }
}

TEST(QProblemBSolve, TooSmallLimitLeavesAnOptimalIterateOfTheCurrentData) {
  // The unconstrained minimiser is (5, -2.5, 3, -3), outside the box in all four coordinates. Each
  // variable therefore ends on a bound, which takes four changes from a start with every variable
  // free.
  const Qp qp = diagonalQp({1, 2, 3, 4}, {-5, 5, -9, 12}, {-1, -1, -1, -1}, {1, 1, 1, 1});
  int needed = 20;
  {
    Probe full(qp.n);
    ASSERT_EQ(full.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), needed, nullptr,
                        nullptr),
              RV_SUCCESS);
    // The value has to be 4 for the loop below to test the limits 1, 2 and 3, and for the expected
    // count of fixed variables to hold.
    ASSERT_EQ(needed, 4);
  }
  for (int limit = 1; limit < needed; ++limit) {
    Probe p(qp.n);
    int nWSR = limit;
    EXPECT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
              RV_RECALCULATION_LIMIT);
    EXPECT_EQ(nWSR, limit);
    EXPECT_EQ(p.phase, PHASE_STEP_DONE);
    // On this path each change adds a bound and none is released, so the number of fixed variables
    // equals the limit.
    EXPECT_EQ(static_cast<int>(p.fixedList().size()), limit);
    // The data are read back from the object: with the target data the stopped iterate would
    // violate the KKT conditions, since the homotopy has not arrived there.
    EXPECT_LT(kktViolation(currentData(p), primal(p), dual(p)), kKktTol) << "limit " << limit;
    expectConsistentWorkingSet(p, "limit");
    EXPECT_LT(factorError(p), kRoundOff);

    // The homotopy goes on from the iterate to the same optimum.
    int more = 20;
    EXPECT_EQ(p.hotstart(qp.g.data(), qp.lb.data(), qp.ub.data(), more, nullptr), RV_SUCCESS);
    // Stopping and going on costs no extra changes: with limit 1 the second call needs 3, the same
    // 4 in total.
    EXPECT_EQ(more, needed - limit);
    std::vector<double> ref;
    ASSERT_TRUE(bruteForce(qp, ref));
    for (int i = 0; i < qp.n; ++i) EXPECT_NEAR(p.primalSolution[i], ref[i], kSolutionTol);
  }
}

TEST(QProblemBSolve, HotstartToNeighbouringQps) {
  const Qp start = {4, kDenseH4, {0.1, 0.2, -0.3, 0.0}, {-1, -1, -1, -1}, {1, 1, 1, 1}};
  Probe p(start.n);
  int nWSR = 20;
  ASSERT_EQ(p.init(start.H.data(), start.g.data(), start.lb.data(), start.ub.data(), nWSR,
                   nullptr, nullptr),
            RV_SUCCESS);
  // The first gradient has the optimum (-1, 1, -1, 0.3) and the second (1, -1, 1, -1). Three
  // variables change sides, so their bounds must be released before the opposite ones are added,
  // which exercises both factor updates in one solve.
  const std::vector<std::vector<double>> gradients = {
      {8, -9, 6, -0.1}, {-8, 9, -6, 3}, {0.5, 0.5, 0.5, 0.5}, {20, 20, -20, -20}};
  for (const std::vector<double>& g : gradients) {
    Qp target = start;
    target.g = g;
    int n = 20;
    double t = -1.0;
    ASSERT_EQ(p.hotstart(g.data(), target.lb.data(), target.ub.data(), n, &t), RV_SUCCESS);
    // t starts at -1, so the 0 proves that the time argument was written on success.
    EXPECT_EQ(t, 0.0);
    std::vector<double> ref;
    ASSERT_TRUE(bruteForce(target, ref));
    for (int i = 0; i < target.n; ++i) EXPECT_NEAR(p.primalSolution[i], ref[i], kSolutionTol);
    EXPECT_LT(kktViolation(target, primal(p), dual(p)), kKktTol);
    EXPECT_LT(factorError(p), kRoundOff);
  }
  // Four hotstarts were made above; the fifth count comes from the homotopy that init runs itself.
  EXPECT_EQ(p.hotstartCount, 5);

  // Null bounds: the target has none, every bound is released on the way.
  const std::vector<double> g = {8, -9, 6, -0.1};
  // The reference needs explicit values for missing bounds, and 1e12 is what the solver stores
  // when it gets null pointers.
  const Qp unbounded = {4, kDenseH4, g, {-kInf, -kInf, -kInf, -kInf}, {kInf, kInf, kInf, kInf}};
  int n = 20;
  ASSERT_EQ(p.hotstart(g.data(), nullptr, nullptr, n, nullptr), RV_SUCCESS);
  std::vector<double> ref;
  ASSERT_TRUE(bruteForce(unbounded, ref));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.primalSolution[i], ref[i], kSolutionTol);
  EXPECT_TRUE(p.fixedList().empty());
  EXPECT_LT(kktViolation(unbounded, primal(p), dual(p)), kKktTol);
}

// ---- init outcomes that are not a solution ----

TEST(QProblemBInit, FailureCodesAndPhases) {
  struct Case {
    const char* name;
    Qp qp;
    int nWSR;
    returnValue code;
    SolverPhase phase;
    // Whether getPrimalSolution hands out a vector afterwards. It does so from the auxiliary
    // iterate on, even for an infeasible QP, so success there means an iterate exists and not that
    // the QP was solved.
    bool delivers;
  };
  const std::vector<Case> cases = {
      {"zero Hessian", diagonalQp({0, 0}, {1, 1}, {-1, -1}, {1, 1}), 10, RV_INIT_CHOLESKY_FAILED,
       PHASE_SETUP, false},
      {"indefinite Hessian", {2, {1, 2, 2, 1}, {1, 1}, {-1, -1}, {1, 1}}, 10,
       RV_INIT_CHOLESKY_FAILED, PHASE_SETUP, false},
      {"crossing bounds", diagonalQp({1, 1}, {0, 0}, {2, -1}, {1, 1}), 10, RV_INIT_INFEASIBLE,
       PHASE_STEP_DONE, true},
      {"nWSR = 0", diagonalQp({1, 1}, {-5, 5}, {-1, -1}, {1, 1}), 0, RV_RECALCULATION_LIMIT,
       PHASE_AUXILIARY_READY, true},
      {"negative nWSR", diagonalQp({1, 1}, {-5, 5}, {-1, -1}, {1, 1}), -2, RV_RECALCULATION_LIMIT,
       PHASE_AUXILIARY_READY, true},
  };
  for (const Case& c : cases) {
    Probe p(c.qp.n);
    int nWSR = c.nWSR;
    EXPECT_EQ(p.init(c.qp.H.data(), c.qp.g.data(), c.qp.lb.data(), c.qp.ub.data(), nWSR, nullptr,
                     nullptr),
              c.code)
        << c.name;
    EXPECT_EQ(p.phase, c.phase) << c.name;
    // The value 77 marks the buffer, so a refused call that still wrote to it would show.
    std::vector<double> x(static_cast<size_t>(c.qp.n), 77.0);
    EXPECT_EQ(p.getPrimalSolution(x.data()), c.delivers ? RV_SUCCESS : RV_STANDARD_SOLVER_PROBLEMS)
        << c.name;
    if (!c.delivers) {
      EXPECT_EQ(x[0], 77.0) << c.name;
    }
  }
}

TEST(QProblemBInit, NonPositiveDefiniteMarksTheHessian) {
  // A zero Hessian fails at the first pivot, during the set-up and before there is an iterate.
  // That is why the objective below reads as 1e12, the answer for no solution.
  const Qp qp = diagonalQp({0, 0}, {1, 1}, {-1, -1}, {1, 1});
  Probe p(2);
  int nWSR = 10;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_INIT_CHOLESKY_FAILED);
  EXPECT_EQ(p.hessianKind, HESSIAN_NOT_POSITIVE_DEFINITE);
  EXPECT_EQ(p.getObjVal(), 1e12);
}

TEST(QProblemBInit, CrossingBoundsStopWithoutMoving) {
  // Variable 0 has a lower bound of 2 above its upper bound of 1. Crossing bounds are classified
  // as an equality, so it starts fixed at 0 with both auxiliary bounds at 0.
  const Qp qp = diagonalQp({1, 1}, {0, 0}, {2, -1}, {1, 1});
  Probe p(2);
  int nWSR = 10;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_INIT_INFEASIBLE);
  EXPECT_EQ(p.isInfeasible, BOOL_TRUE);
  // The conflict is found before the first step, so the step length is 0 and no working-set change
  // is counted.
  EXPECT_EQ(p.stepLength, 0.0);
  EXPECT_EQ(nWSR, 0);
  // The auxiliary iterate stays: x = 0, the equality's bounds at 0.
  EXPECT_EQ(p.primalSolution[0], 0.0);
  EXPECT_EQ(p.lowerBounds[0], 0.0);
  EXPECT_EQ(p.upperBounds[0], 0.0);
}

TEST(QProblemBInit, MissingDataChangesNothing) {
  const Qp qp = diagonalQp({1, 1}, {1, 1}, {-1, -1}, {1, 1});
  Probe p(2);
  int nWSR = 7;
  // Neither failing call touches nWSR or the phase, so the caller may correct the arguments and
  // try again on the same object.
  EXPECT_EQ(p.init(nullptr, qp.g.data(), nullptr, nullptr, nWSR, nullptr, nullptr),
            RV_INVALID_ARGUMENTS);
  EXPECT_EQ(p.phase, PHASE_START);
  EXPECT_EQ(nWSR, 7);
  EXPECT_EQ(p.init(qp.H.data(), nullptr, nullptr, nullptr, nWSR, nullptr, nullptr),
            RV_INVALID_ARGUMENTS);
  EXPECT_EQ(p.phase, PHASE_START);
  EXPECT_EQ(nWSR, 7);
  EXPECT_EQ(p.hessian[0], 1.0);  // the Hessian was copied before the gradient failed
}

TEST(QProblemBInit, AuxiliaryQpWithoutGuesses) {
  // Variable 1 is an equality at 2: it starts at its lower bound with auxiliary bounds 0 and 0.
  const Qp qp = diagonalQp({1, 1, 1}, {-3, 0, 4}, {-5, 2, -5}, {5, 2, 5});
  Probe p(3);
  // A limit of 0 makes init stop once the auxiliary QP is set up, which lets the test look at the
  // start of the homotopy. RV_RECALCULATION_LIMIT is the expected answer here and no failure.
  int nWSR = 0;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p.freeList(), (std::vector<int>{0, 2}));
  EXPECT_EQ(p.fixedList(), (std::vector<int>{1}));
  EXPECT_EQ(p.bounds.getStatus(1), STATUS_AT_LOWER);
  // Free variables get the wide auxiliary bounds -1000 and 1000 instead of their own -5 and 5,
  // while the equality gets 0 and 0. At x = 0 with y = 0 this makes g = 0 the matching gradient.
  const double lb[] = {-1000, 0, -1000};
  const double ub[] = {1000, 0, 1000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.primalSolution[i], 0.0);
    EXPECT_EQ(p.dualSolution[i], 0.0);
    EXPECT_EQ(p.gradient[i], 0.0);
    EXPECT_EQ(p.lowerBounds[i], lb[i]) << i;
    EXPECT_EQ(p.upperBounds[i], ub[i]) << i;
  }
  double x[3] = {9, 9, 9};
  EXPECT_EQ(p.getPrimalSolution(x), RV_SUCCESS);
  EXPECT_EQ(x[1], 0.0);

  // The homotopy from there moves the equality onto 2.
  int more = 10;
  ASSERT_EQ(p.hotstart(qp.g.data(), qp.lb.data(), qp.ub.data(), more, nullptr), RV_SUCCESS);
  // Exact, because a fixed variable takes the value of its bound. The free variables come out of a
  // solve with the factor and are compared with a tolerance.
  EXPECT_EQ(p.primalSolution[1], 2.0);
  EXPECT_NEAR(p.primalSolution[0], 3.0, kSolutionTol);
  EXPECT_NEAR(p.primalSolution[2], -4.0, kSolutionTol);
}

TEST(QProblemBInit, AuxiliaryQpFromADualGuess) {
  const Qp qp = diagonalQp({1, 1}, {1, 1}, {-1, -1}, {1, 1});
  // The sign of a multiplier places its variable: 5.0 means the lower bound. The second entry is
  // negative, which would mean the upper bound, but it is too small to count and leaves the
  // variable free.
  const double dualGuess[] = {5.0, -1e-60};
  Probe p(2);
  int nWSR = 0;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, dualGuess,
                   nullptr),
            RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p.bounds.getStatus(0), STATUS_AT_LOWER);
  EXPECT_EQ(p.bounds.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(p.lowerBounds[0], 0.0);
  EXPECT_EQ(p.upperBounds[0], 1000.0);
  EXPECT_EQ(p.gradient[0], 5.0);  // H x + g = y at x = 0
  // Variable 1 stays free with its guessed multiplier of magnitude below ZERO.
  EXPECT_EQ(p.dualSolution[1], -1e-60);
  EXPECT_EQ(p.gradient[1], -1e-60);

  // A guess that is wrong for the target is corrected by the homotopy.
  int more = 10;
  // For the target both minimisers are x = -1, right on the lower bounds and with zero
  // multipliers. Either status would be valid there, so the test compares x and the KKT conditions
  // and leaves the working set alone.
  ASSERT_EQ(p.hotstart(qp.g.data(), qp.lb.data(), qp.ub.data(), more, nullptr), RV_SUCCESS);
  EXPECT_NEAR(p.primalSolution[0], -1.0, kSolutionTol);
  EXPECT_NEAR(p.primalSolution[1], -1.0, kSolutionTol);
  EXPECT_LT(kktViolation(qp, primal(p), dual(p)), kKktTol);
}

TEST(QProblemBInit, TimeOutputOnSuccessOnly) {
  const Qp qp = diagonalQp({1, 1}, {0.5, -0.5}, {-1, -1}, {1, 1});
  Probe ok(2);
  int nWSR = 10;
  double t = -7.0;
  ASSERT_EQ(ok.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, &t),
            RV_SUCCESS);
  EXPECT_EQ(t, 0.0);
  // The minimiser (-0.5, 0.5) lies inside the bounds, so no change is needed.
  EXPECT_EQ(nWSR, 0);

  const Qp bad = diagonalQp({0, 0}, {1, 1}, {-1, -1}, {1, 1});
  Probe fails(2);
  t = -7.0;
  EXPECT_EQ(fails.init(bad.H.data(), bad.g.data(), nullptr, nullptr, nWSR, nullptr, &t),
            RV_INIT_CHOLESKY_FAILED);
  EXPECT_EQ(t, -7.0);
}

TEST(QProblemBInit, SecondInitNeedsReset) {
  const Qp qp = diagonalQp({1, 1}, {-5, 0.5}, {-1, -1}, {1, 1});
  Probe p(2);
  int nWSR = 10;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
  ASSERT_EQ(p.fixedList(), (std::vector<int>{0}));
  // A used working set is refused and nothing changes: the solution stays readable.
  nWSR = 10;
  // Saved before the refused call so that the comparison below shows the old solution survives to
  // the last bit.
  const double solved = p.primalSolution[0];
  const Qp other = diagonalQp({2, 2}, {1, 1}, {-3, -3}, {3, 3});
  // RV_INIT_FAILED comes back before any data are copied: nWSR, the Hessian, the gradient and both
  // index lists keep their values. A new QP with another Hessian needs reset first, while a new
  // gradient or new bounds can go through hotstart.
  EXPECT_EQ(p.init(other.H.data(), other.g.data(), other.lb.data(), other.ub.data(), nWSR,
                   nullptr, nullptr),
            RV_INIT_FAILED);
  EXPECT_EQ(nWSR, 10);
  EXPECT_EQ(p.phase, PHASE_SOLVED);
  EXPECT_EQ(p.hessian[0], 1.0);
  EXPECT_EQ(p.gradient[0], -5.0);
  EXPECT_EQ(p.primalSolution[0], solved);
  EXPECT_EQ(p.freeList(), (std::vector<int>{1}));
  EXPECT_EQ(p.fixedList(), (std::vector<int>{0}));

  ASSERT_EQ(p.reset(), RV_SUCCESS);
  EXPECT_EQ(p.phase, PHASE_START);
  EXPECT_EQ(p.bounds.getStatus(0), STATUS_UNDEFINED);
  EXPECT_EQ(p.hessianKind, HESSIAN_GENERAL);
  nWSR = 10;
  EXPECT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
  EXPECT_NEAR(p.primalSolution[0], 1.0, kSolutionTol);
  EXPECT_NEAR(p.primalSolution[1], -0.5, kSolutionTol);
}

TEST(QProblemBInit, ObtainAuxiliaryWorkingSetRefusesItsOwnGuess) {
  Probe p(2);
  Bounds aux;
  aux.init(2);
  // The same object as guess and as result would be read while it is written, so it is refused.
  // The next call checks that a missing result object is refused as well.
  EXPECT_EQ(p.obtainAuxiliaryWorkingSet(nullptr, nullptr, &aux, &aux), RV_INVALID_ARGUMENTS);
  EXPECT_EQ(p.obtainAuxiliaryWorkingSet(nullptr, nullptr, nullptr, nullptr),
            RV_INVALID_ARGUMENTS);
}

// Placement of each variable in the auxiliary working set, by the guesses given. Variable 1 is an
// equality at 2; the others lie in [-1, 1].
TEST(QProblemBInit, AuxiliaryWorkingSetFromGuesses) {
  const double H[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double g[4] = {0, 0, 0, 0};
  const double lb[4] = {-1, 2, -1, -1};
  const double ub[4] = {1, 2, 1, 1};
  // Entries 0 and 2 are 5e-11 from a bound and count as on it; entry 3 is 2e-10 away and stays
  // free. The 5.0 for the equality lies above its upper bound of 2, so that variable goes to the
  // upper side.
  const double primalGuess[4] = {-1 + 5e-11, 5.0, 1 - 5e-11, -1 + 2e-10};
  // The magnitudes lie on both sides of the solver's zero limit: 1e-49 and -1e-49 place a variable
  // at its lower and upper bound, 1e-51 does not. The 0.0 of the equality says nothing, so it
  // falls back to its lower bound.
  const double dualGuess[4] = {1e-49, 0.0, -1e-49, 1e-51};
  Bounds guess;
  ASSERT_EQ(guess.init(4), RV_SUCCESS);
  // Variable 1 is guessed inactive although its bounds are equal. The expected statuses below show
  // that an equality is still put at its lower bound, so this guess is not copied blindly.
  const SubjectToStatus guessed[4] = {STATUS_AT_UPPER, STATUS_INACTIVE, STATUS_AT_LOWER,
                                      STATUS_INACTIVE};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(guess.setupBound(i, guessed[i]), RV_SUCCESS);
  Bounds shortGuess;  // knows three variables only: the fourth reads as undefined
  ASSERT_EQ(shortGuess.init(3), RV_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(shortGuess.setupBound(i, guessed[i]), RV_SUCCESS);

  const SubjectToStatus L = STATUS_AT_LOWER, U = STATUS_AT_UPPER, I = STATUS_INACTIVE,
                        X = STATUS_UNDEFINED;
  struct Case {
    const char* name;
    const double* primal;
    const double* dual;
    const Bounds* boundsGuess;
    returnValue result;
    SubjectToStatus statuses[4];
  };
  // With both guesses the call reports success and yet leaves all statuses undefined. With the
  // short guess it fails at variable 3 after placing the first three, so a failed call leaves a
  // partly filled result.
  const Case cases[] = {
      {"no guess", nullptr, nullptr, nullptr, RV_SUCCESS, {I, L, I, I}},
      {"primal guess", primalGuess, nullptr, nullptr, RV_SUCCESS, {L, U, U, I}},
      {"dual guess", nullptr, dualGuess, nullptr, RV_SUCCESS, {L, L, U, I}},
      {"both guesses place nothing", primalGuess, dualGuess, nullptr, RV_SUCCESS, {X, X, X, X}},
      {"working-set guess", nullptr, nullptr, &guess, RV_SUCCESS, {U, L, L, I}},
      {"working-set guess wins over the others", primalGuess, dualGuess, &guess, RV_SUCCESS,
       {U, L, L, I}},
      {"working-set guess too small", nullptr, nullptr, &shortGuess,
       RV_AUX_WORKING_SET_OBTAIN_FAILED, {U, L, L, X}},
  };
  for (const Case& c : cases) {
    Probe p(4);
    ASSERT_EQ(p.setupQPdata(H, g, lb, ub), RV_SUCCESS);
    // init would do this classification; since the test calls the inner method directly, it has to
    // prepare the types itself.
    ASSERT_EQ(p.setupSubjectToType(), RV_SUCCESS);
    Bounds aux;
    ASSERT_EQ(aux.init(4), RV_SUCCESS);
    EXPECT_EQ(p.obtainAuxiliaryWorkingSet(c.primal, c.dual, c.boundsGuess, &aux), c.result)
        << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(aux.getStatus(i), c.statuses[i]) << c.name << " " << i;
  }
}

// The initial homotopy from a guessed start reaches the optimum that brute force finds; both
// kinds of guess together leave the auxiliary working set unplaced, which the set-up refuses.
TEST(QProblemBInit, SolveFromGuesses) {
  const Qp qp = {4, kDenseH4, {8.0, -9.0, 6.0, -0.1}, {-1, -1, -1, -1}, {1, 1, 1, 1}};
  std::vector<double> ref;
  ASSERT_TRUE(bruteForce(qp, ref));
  // Starts with variables at lower, upper, free and upper. The optimum is (-1, 1, -1, 0.3), so
  // variable 2 has to gain its lower bound and variable 3 has to leave its upper one on the way.
  const double primalGuess[4] = {-1.0, 1.0, 0.3, 1.0};
  // The guess puts variable 0 at its upper bound, while the optimum has it at the lower one; the
  // homotopy has to release it and add the other side.
  const double dualGuess[4] = {-2.0, 0.0, 3.0, 0.0};
  struct Case {
    const char* name;
    const double* primal;
    const double* dual;
    returnValue result;
  };
  const Case cases[] = {
      {"primal guess", primalGuess, nullptr, RV_SUCCESS},
      {"dual guess", nullptr, dualGuess, RV_SUCCESS},
      {"both guesses", primalGuess, dualGuess, RV_INIT_FAILED},
  };
  for (const Case& c : cases) {
    Probe p(4);
    ASSERT_EQ(p.setupQPdata(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data()), RV_SUCCESS);
    int nWSR = 20;
    // Called directly because init offers a dual guess but no primal one. The data must be set up
    // first, as done above.
    EXPECT_EQ(p.solveInitialQP(c.primal, c.dual, nullptr, nWSR, nullptr), c.result) << c.name;
    if (c.result != RV_SUCCESS) {
      EXPECT_EQ(p.phase, PHASE_SETUP) << c.name;
      // After a refused set-up there is no iterate to compare.
      continue;
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.primalSolution[i], ref[i], kSolutionTol) << c.name;
    EXPECT_LT(kktViolation(qp, primal(p), dual(p)), kKktTol) << c.name;
    EXPECT_LT(factorError(p), kRoundOff) << c.name;
  }
}

TEST(QProblemBInit, AllocatesNothing) {
  const Qp qp = {4, kDenseH4, {8.0, -9.0, 6.0, -0.1}, {-1, -1, -1, -1}, {1, 1, 1, 1}};
  static Probe p(4);  // constructed outside the counted region
  int nWSR = 20;
  const long before = heap_guard::allocationCount();
  const returnValue rv =
      p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr);
  int more = 20;
  const returnValue rv2 = p.hotstart(qp.g.data(), nullptr, nullptr, more, nullptr);
  // The second count is taken before the first EXPECT, so that memory used by the test macros
  // cannot be charged to the solver. For the same reason the vectors of qp are built before the
  // first count.
  const long after = heap_guard::allocationCount();
  EXPECT_EQ(rv, RV_SUCCESS);
  EXPECT_EQ(rv2, RV_SUCCESS);
  EXPECT_EQ(after - before, 0);
}

// ---- homotopy edge cases ----

// An object solved at H = I, g = 0 on [-1, 1]^n: x = 0, every variable free.
void solveCentred(Probe& p, int n) {
  const std::vector<double> d(static_cast<size_t>(n), 1.0);
  const Qp qp = diagonalQp(d, std::vector<double>(static_cast<size_t>(n), 0.0),
                           std::vector<double>(static_cast<size_t>(n), -1.0),
                           std::vector<double>(static_cast<size_t>(n), 1.0));
  int nWSR = 10;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
}

TEST(QProblemBHotstart, RefusesUnsolvedObjectAndNullGradient) {
  Probe fresh(2);
  const double g[] = {0, 0};
  int nWSR = 5;
  // A fresh object has no iterate to start from. The call is refused and does not count as a
  // hotstart.
  EXPECT_EQ(fresh.hotstart(g, nullptr, nullptr, nWSR, nullptr), RV_PREVIOUS_QP_UNSOLVED);
  EXPECT_EQ(fresh.phase, PHASE_START);
  EXPECT_EQ(fresh.hotstartCount, 0);

  Probe p(2);
  solveCentred(p, 2);
  const int count = p.hotstartCount;
  double t = -3.0;
  // Refused before anything is written: limit, time, phase and counter are all compared with their
  // earlier values.
  EXPECT_EQ(p.hotstart(nullptr, nullptr, nullptr, nWSR, &t), RV_INVALID_ARGUMENTS);
  EXPECT_EQ(nWSR, 5);
  EXPECT_EQ(t, -3.0);
  EXPECT_EQ(p.phase, PHASE_SOLVED);
  EXPECT_EQ(p.hotstartCount, count);
}

TEST(QProblemBHotstart, SameDataAndZeroLimit) {
  Probe p(2);
  solveCentred(p, 2);
  const double g[] = {0, 0};
  const double lb[] = {-1, -1};
  const double ub[] = {1, 1};
  int nWSR = 5;
  EXPECT_EQ(p.hotstart(g, lb, ub, nWSR, nullptr), RV_SUCCESS);
  EXPECT_EQ(nWSR, 0);
  EXPECT_EQ(p.phase, PHASE_SOLVED);
  // With unchanged data nothing blocks and the whole step is taken at once, so a step length of 1
  // goes with 0 changes.
  EXPECT_EQ(p.stepLength, 1.0);

  const double g2[] = {-3, 3};
  nWSR = 0;
  EXPECT_EQ(p.hotstart(g2, lb, ub, nWSR, nullptr), RV_RECALCULATION_LIMIT);
  EXPECT_EQ(nWSR, 0);
  // With a limit of 0 the object does not move and stays solved, but for the old gradient. The
  // phase by itself does not tell that g2 was reached; the return code does.
  EXPECT_EQ(p.phase, PHASE_SOLVED);
  EXPECT_EQ(p.gradient[0], 0.0);
  EXPECT_EQ(p.primalSolution[0], 0.0);
}

TEST(QProblemBHotstart, TieGoesToTheFirstScanned) {
  struct Case {
    const char* name;
    double g[3];
    // The variable whose bound should be added first. For g = (-2, -2, 0) both x0 and x1 equal 2
    // tau and reach 1 at tau = 0.5; the scan keeps the first, variable 0. In the third case the
    // lower bound of variable 1 wins against the upper bound of variable 0.
    int blocking;
    SubjectToStatus status;
  };
  // All hit their bounds at tau = 0.5; lower bounds are scanned before upper bounds.
  const Case cases[] = {
      {"two upper bounds", {-2, -2, 0}, 0, STATUS_AT_UPPER},
      {"two lower bounds", {2, 2, 0}, 0, STATUS_AT_LOWER},
      {"lower bounds before upper bounds", {-2, 2, 0}, 1, STATUS_AT_LOWER},
      {"lower bound later in the list", {0, -2, 2}, 2, STATUS_AT_LOWER},
  };
  for (const Case& c : cases) {
    Probe p(3);
    solveCentred(p, 3);
    const double lb[] = {-1, -1, -1};
    const double ub[] = {1, 1, 1};
    // One allowed change stops the solve right after the tie is decided. With a larger limit the
    // other variable would be added as well and hide the choice.
    int nWSR = 1;
    EXPECT_EQ(p.hotstart(c.g, lb, ub, nWSR, nullptr), RV_RECALCULATION_LIMIT) << c.name;
    EXPECT_EQ(p.stepLength, 0.5) << c.name;
    EXPECT_EQ(p.fixedList(), (std::vector<int>{c.blocking})) << c.name;
    EXPECT_EQ(p.bounds.getStatus(c.blocking), c.status) << c.name;
  }
}

TEST(QProblemBHotstart, FixedBoundBlocksBeforeAFreeVariableOnATie) {
  // Variable 0 starts at its lower bound with y_0 = 0.5 (dual guess), variable 1 free at 0 with
  // auxiliary bounds -1000 and 1000. Along the step y_0 reaches 0 and x_1 reaches -1000 both at
  // tau = 0.5: the fixed bound is scanned first and is released.
  Probe p(2);
  const Qp qp = diagonalQp({1, 1}, {0, 0}, {-1, -1}, {1, 1});
  const double dualGuess[] = {0.5, 0.0};
  int nWSR = 0;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, dualGuess,
                   nullptr),
            RV_RECALCULATION_LIMIT);
  ASSERT_EQ(p.bounds.getStatus(0), STATUS_AT_LOWER);
  ASSERT_EQ(p.lowerBounds[1], -1000.0);
  // g0 goes from 0.5 to -0.5, so y0 = 0.5 - tau, and g1 goes from 0 to 2000, so x1 = -2000 tau. At
  // tau = 0.5 these are 0 and -1000.
  const double g[] = {-0.5, 2000.0};
  // These repeat the auxiliary bounds, so the bounds stand still along the step and the two ratios
  // depend on the gradient alone.
  const double lb[] = {0.0, -1000.0};
  const double ub[] = {1000.0, 1000.0};
  nWSR = 1;
  EXPECT_EQ(p.hotstart(g, lb, ub, nWSR, nullptr), RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p.stepLength, 0.5);
  EXPECT_EQ(p.bounds.getStatus(0), STATUS_INACTIVE);
  EXPECT_EQ(p.bounds.getStatus(1), STATUS_INACTIVE);
  // Variable 1 lies on its bound and is still free: a tie is settled by one change at a time, and
  // the other candidate is left for the next step.
  EXPECT_EQ(p.primalSolution[1], -1000.0);
}

TEST(QProblemBHotstart, VariableOnItsBoundBlocksWithoutMoving) {
  Probe p(2);
  solveCentred(p, 2);
  // Move the lower bound of variable 0 onto x = 0 while keeping it free: a pure data change.
  const double g[] = {0, 0};
  const double lb0[] = {0, -1};
  const double ub[] = {1, 1};
  int nWSR = 5;
  // The bound moves from -1 to 0 and meets x0 = 0 just at the end of the step. That does not
  // block, so the variable remains free although it sits on its bound.
  ASSERT_EQ(p.hotstart(g, lb0, ub, nWSR, nullptr), RV_SUCCESS);
  ASSERT_EQ(p.lowerBounds[0], 0.0);
  ASSERT_EQ(p.bounds.getStatus(0), STATUS_INACTIVE);
  // Now push it down: ratio 0 at the lower bound, nothing moves, only the bound is added.
  const double gPush[] = {1, 0};
  nWSR = 1;
  EXPECT_EQ(p.hotstart(gPush, lb0, ub, nWSR, nullptr), RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p.stepLength, 0.0);
  // A step of length 0 leaves the gradient at 0; the single allowed change goes into adding the
  // bound. The next hotstart then makes the real move.
  EXPECT_EQ(p.gradient[0], 0.0);
  EXPECT_EQ(p.bounds.getStatus(0), STATUS_AT_LOWER);
  nWSR = 5;
  EXPECT_EQ(p.hotstart(gPush, lb0, ub, nWSR, nullptr), RV_SUCCESS);
  EXPECT_EQ(p.primalSolution[0], 0.0);
  // With x0 held at 0, H x + g = y gives y0 = 1, the pushed gradient, which has the right sign for
  // a lower bound.
  EXPECT_EQ(p.dualSolution[0], 1.0);
}

TEST(QProblemBHotstart, ReleasedBoundGetsAZeroMultiplier) {
  // Start from the auxiliary QP of the dual guess: variable 0 at its lower bound with y_0 = 0.1.
  Probe p(2);
  const Qp qp = diagonalQp({1, 1}, {0, 0}, {-1, -1}, {1, 1});
  const double dualGuess[] = {0.1, 0.0};
  int nWSR = 0;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, dualGuess,
                   nullptr),
            RV_RECALCULATION_LIMIT);
  ASSERT_EQ(p.bounds.getStatus(0), STATUS_AT_LOWER);
  // Along g_0 = 0.1 - 2.9 t the multiplier reaches zero at t = 0.1 / 2.9, where the rounded
  // update 0.1 + t (-2.9) leaves 1.4e-17: the released bound's multiplier is set to zero.
  const double g[] = {-2.8, 0.0};
  // Same bounds as in the auxiliary QP, so that the gradient is the one thing that changes along
  // the step.
  const double lb[] = {0.0, -1000.0};
  const double ub[] = {1000.0, 1000.0};
  nWSR = 1;
  EXPECT_EQ(p.hotstart(g, lb, ub, nWSR, nullptr), RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p.bounds.getStatus(0), STATUS_INACTIVE);
  EXPECT_EQ(p.stepLength, 0.1 / 2.9);
  EXPECT_EQ(p.dualSolution[0], kExact);
  nWSR = 10;
  ASSERT_EQ(p.hotstart(g, lb, ub, nWSR, nullptr), RV_SUCCESS);
  // Once released, variable 0 moves from 0 up to 2.8, far from its upper bound of 1000, so the
  // rest of the path needs no change.
  EXPECT_EQ(nWSR, 0);
  EXPECT_NEAR(p.primalSolution[0], 2.8, kSolutionTol);
  EXPECT_EQ(p.dualSolution[0], kExact);
}

TEST(QProblemBHotstart, CrossingEqualBoundsAreInfeasible) {
  Probe p(2);
  // Variable 0 starts as an equality at 1, which is feasible. The crossing comes in later, by
  // hotstart, and so gives RV_HOMOTOPY_INFEASIBLE instead of the code that init returns.
  const Qp qp = diagonalQp({1, 1}, {0, 0}, {1, -1}, {1, 1});
  int nWSR = 10;
  ASSERT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
  const double lb[] = {2, -1};
  const double ub[] = {1, 1};
  nWSR = 10;
  EXPECT_EQ(p.hotstart(qp.g.data(), lb, ub, nWSR, nullptr), RV_HOMOTOPY_INFEASIBLE);
  EXPECT_EQ(p.isInfeasible, BOOL_TRUE);
  EXPECT_EQ(p.stepLength, 0.0);
  EXPECT_EQ(p.phase, PHASE_STEP_DONE);
  EXPECT_EQ(nWSR, 0);
  // The bounds stay at the last feasible data: nothing moves towards the crossing pair.
  EXPECT_EQ(p.lowerBounds[0], 1.0);
}

// ---- working-set changes and their factor updates ----

// Four variables with a dense Hessian, every variable free, R factorised, phase ITERATING.
void setupFactored(Probe& p, const std::vector<double>& H) {
  const double lb[] = {-1, -1, -1, -1};
  const double ub[] = {1, 1, 1, 1};
  const double g[] = {0, 0, 0, 0};
  // The order matters: the factorisation covers the variables that are free at that moment, so
  // data, types and working set must be in place before it.
  ASSERT_EQ(p.setupQPdata(H.data(), g, lb, ub), RV_SUCCESS);
  ASSERT_EQ(p.setupSubjectToType(), RV_SUCCESS);
  ASSERT_EQ(p.bounds.setupAllFree(), RV_SUCCESS);
  ASSERT_EQ(p.setupCholeskyDecomposition(), RV_SUCCESS);
  ASSERT_LT(factorError(p), kRoundOff);
  // addBound and removeBound refuse to work in phases such as PHASE_START or PHASE_SOLVED. The
  // solver loop is not running here, so the phase is set by hand, after the factor is ready.
  p.phase = PHASE_ITERATING;
}

TEST(QProblemBWorkingSet, FactorFollowsAddAndRemove) {
  struct Step {
    bool add;
    int number;
  };
  // The last sequence fixes all four variables, so the factor shrinks to nothing, and then frees 3
  // and 0: it has to grow again from an empty block. In the third one the free list ends as 0, 3,
  // 1, 2.
  const std::vector<std::vector<Step>> sequences = {
      {{true, 0}},                                   // first in the list: the whole factor turns
      {{true, 3}},                                   // last in the list: only its column goes
      {{true, 1}, {true, 2}, {false, 1}, {false, 2}},  // freed variables join at the end
      {{true, 2}, {true, 0}, {true, 3}, {true, 1}, {false, 3}, {false, 0}},
  };
  for (const std::vector<Step>& seq : sequences) {
    Probe p(4);
    setupFactored(p, kDenseH4);
    for (const Step& s : seq) {
      const returnValue rv = s.add ? p.addBound(s.number, STATUS_AT_LOWER, BOOL_TRUE)
                                   : p.removeBound(s.number, BOOL_TRUE);
      ASSERT_EQ(rv, RV_SUCCESS) << (s.add ? "add " : "remove ") << s.number;
      // Checked after each step and not just at the end, so that a wrong update is reported at the
      // change that caused it.
      EXPECT_LT(factorError(p), kRoundOff) << (s.add ? "add " : "remove ") << s.number;
      // Outside the used block the factor is zero.
      const int nFR = static_cast<int>(p.freeList().size());
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          if (r >= nFR || c >= nFR) {
            EXPECT_EQ(p.R(r, c), kExact) << r << "," << c;
          }
        }
      }
    }
  }
}

TEST(QProblemBWorkingSet, AddingTheLastFreeVariableOnlyZeroesItsColumn) {
  Probe p(4);
  setupFactored(p, kDenseH4);
  double before[NV * NV];
  for (int i = 0; i < NV * NV; ++i) before[i] = p.choleskyFactor[i];
  ASSERT_EQ(p.addBound(3, STATUS_AT_UPPER, BOOL_TRUE), RV_SUCCESS);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Exact comparison: with the last column gone the rest is still upper triangular, so no
      // rotation is needed and the remaining entries must not change by even one bit.
      EXPECT_EQ(p.R(r, c), c == 3 ? 0.0 : before[r * NV + c]) << r << "," << c;
    }
  }
}

TEST(QProblemBWorkingSet, RefusedChangesLeaveEverythingAsItWas) {
  Probe p(4);
  setupFactored(p, kDenseH4);
  ASSERT_EQ(p.addBound(1, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  double before[NV * NV];
  for (int i = 0; i < NV * NV; ++i) before[i] = p.choleskyFactor[i];
  const std::vector<int> freeBefore = p.freeList();
  const std::vector<int> fixedBefore = p.fixedList();

  // Variable 1 is already at its lower bound. Asking for the other side does not switch it; it
  // would have to be removed and added again.
  EXPECT_EQ(p.addBound(1, STATUS_AT_UPPER, BOOL_TRUE), RV_BOUND_ADD_FAILED);  // already fixed
  EXPECT_EQ(p.removeBound(0, BOOL_TRUE), RV_BOUND_REMOVE_FAILED);            // free
  EXPECT_EQ(p.addBound(-1, STATUS_AT_LOWER, BOOL_TRUE), RV_BOUND_ADD_FAILED);
  EXPECT_EQ(p.addBound(4, STATUS_AT_LOWER, BOOL_TRUE), RV_BOUND_ADD_FAILED);
  EXPECT_EQ(p.removeBound(7, BOOL_TRUE), RV_BOUND_REMOVE_FAILED);
  EXPECT_EQ(p.freeList(), freeBefore);
  EXPECT_EQ(p.fixedList(), fixedBefore);
  EXPECT_EQ(p.bounds.getStatus(1), STATUS_AT_LOWER);
  for (int i = 0; i < NV * NV; ++i) EXPECT_EQ(p.choleskyFactor[i], before[i]) << i;

  for (SolverPhase wrong : {PHASE_START, PHASE_AUXILIARY_READY, PHASE_STEP_DONE, PHASE_SOLVED}) {
    p.phase = wrong;
    // Variable 0 is free and variable 1 is fixed, so both calls would be valid requests in
    // PHASE_ITERATING. The phase is the sole reason for the refusal, and it has its own return
    // code.
    EXPECT_EQ(p.addBound(0, STATUS_AT_LOWER, BOOL_TRUE), RV_ERROR_NOT_KNOWN);
    EXPECT_EQ(p.removeBound(1, BOOL_TRUE), RV_ERROR_NOT_KNOWN);
  }
  EXPECT_EQ(p.freeList(), freeBefore);
}

TEST(QProblemBWorkingSet, RemoveBoundWithANonPositiveBorder) {
  // H(0,0) = 1, H(1,1) = 1, H(0,1) = 2: freeing 1 next to 0 gives rho^2 = 1 - 4 < 0.
  const std::vector<double> H = {1, 2, 0, 0, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Probe p(4);
  const double lb[] = {-1, -1, -1, -1};
  const double ub[] = {1, 1, 1, 1};
  const double g[] = {0, 0, 0, 0};
  ASSERT_EQ(p.setupQPdata(H.data(), g, lb, ub), RV_SUCCESS);
  ASSERT_EQ(p.setupSubjectToType(), RV_SUCCESS);
  p.phase = PHASE_SETUP;
  for (int i = 0; i < 4; ++i) {
    // With variable 1 fixed, the free block of H is the identity, so the factorisation below
    // succeeds although the whole matrix is indefinite.
    ASSERT_EQ(p.bounds.setupBound(i, i == 1 ? STATUS_AT_LOWER : STATUS_INACTIVE), RV_SUCCESS);
  }
  ASSERT_EQ(p.setupCholeskyDecomposition(), RV_SUCCESS);
  p.phase = PHASE_ITERATING;
  EXPECT_EQ(p.removeBound(1, BOOL_TRUE), RV_HESSIAN_NOT_POSITIVE_DEFINITE);
  EXPECT_EQ(p.hessianKind, HESSIAN_NOT_POSITIVE_DEFINITE);
  EXPECT_EQ(p.bounds.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(p.freeList(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(p.R(0, 3), 2.0);  // the new column is written
}

TEST(QProblemBWorkingSet, BacksolveR) {
  Probe p(4);
  setupFactored(p, kDenseH4);
  const double b[] = {1.0, -2.0, 0.5, 3.0};
  double a[4];
  double c[4];
  // Together the two solves give R'R c = b. Since every variable is free in its natural order, R'R
  // is the dense Hessian itself, and the loop can check H c = b without a permutation.
  ASSERT_EQ(p.backsolveR(b, BOOL_TRUE, a), RV_SUCCESS);   // R' a = b
  ASSERT_EQ(p.backsolveR(a, BOOL_FALSE, c), RV_SUCCESS);  // R c = a, so H c = b
  for (int i = 0; i < 4; ++i) {
    double s = 0.0;
    for (int j = 0; j < 4; ++j) s += kDenseH4[i * 4 + j] * c[j];
    EXPECT_NEAR(s, b[i], kRoundOff) << i;
  }
  // removingBound solves on the leading block one smaller.
  double d[4] = {9, 9, 9, 9};
  ASSERT_EQ(p.backsolveR(b, BOOL_FALSE, BOOL_TRUE, d), RV_SUCCESS);
  EXPECT_EQ(d[3], 9.0);
  // On the leading 3 x 3 block, row 2 is the last one, so back substitution starts there and d[2]
  // depends on a single division.
  EXPECT_NEAR(p.R(2, 2) * d[2], b[2], kRoundOff);

  // A diagonal entry below the solver's zero limit, put in the second row. The transposed solve
  // runs from the top, so e[0] is already written when the division is refused: a failed call
  // leaves a partial result.
  p.choleskyFactor[1 * NV + 1] = 1e-51;
  double e[4] = {9, 9, 9, 9};
  EXPECT_EQ(p.backsolveR(b, BOOL_TRUE, e), RV_DIVISION_BY_ZERO);
  EXPECT_EQ(e[0], b[0] / p.R(0, 0));
  EXPECT_EQ(e[1], 9.0);

  Probe none(2);  // no free variable
  double f[2] = {9, 9};
  EXPECT_EQ(none.backsolveR(b, BOOL_TRUE, f), RV_SUCCESS);
  EXPECT_EQ(f[0], 9.0);
}

TEST(QProblemBWorkingSet, PlaneRotation) {
  // The rotation maps (x, y) to (r, 0), where r keeps the sign of x: r = -5, c = -3 / -5 = 0.6 and
  // s = 4 / -5 = -0.8. Check: 0.6 (-3) + (-0.8) 4 = -5.
  double x = -3.0, y = 4.0, c = 0.0, s = 0.0;
  Probe::computePlaneRotation(x, y, c, s);
  EXPECT_EQ(x, -5.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(c, 0.6);
  EXPECT_EQ(s, -0.8);

  // A second entry below the zero limit gives the identity rotation. The entry is not set to zero
  // but left as it is.
  double a = 2.0, b = 1e-51;
  Probe::computePlaneRotation(a, b, c, s);
  EXPECT_EQ(a, 2.0);
  EXPECT_EQ(b, 1e-51);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s, 0.0);

  double u = 1.0, v = 2.0;
  Probe::applyPlaneRotation(u, v, 0.6, -0.8);
  // The first output is c u + s v = -1 and the second -s u + c v = 2. Both must use the old u and
  // v, so an update in place needs a temporary.
  EXPECT_EQ(u, 0.6 * 1.0 + -0.8 * 2.0);
  EXPECT_EQ(v, 0.8 * 1.0 + 0.6 * 2.0);
}

// ---- construction, data set-up, classification, factorisation ----

TEST(QProblemBSetup, ConstructionSizes) {
  struct Case {
    int requested;
    int used;
  };
  // Requested sizes are cut to the range from 1 to NV, so the fixed arrays cannot be overrun. The
  // default constructor is the exception and leaves 0 variables.
  const Case cases[] = {{0, 1}, {-3, 1}, {1, 1}, {NV, NV}, {NV + 1, NV}, {100000, NV}};
  for (const Case& c : cases) {
    Probe p(c.requested);
    EXPECT_EQ(p.nV(), c.used) << "requested " << c.requested;
    EXPECT_EQ(p.phase, PHASE_START);
    EXPECT_EQ(p.hessianKind, HESSIAN_GENERAL);
    EXPECT_EQ(p.printLevel, PRINT_SILENT);
    EXPECT_EQ(p.hotstartCount, 0);
    EXPECT_EQ(p.getObjVal(), 1e12);
    double x[NV] = {4.0};
    EXPECT_EQ(p.getPrimalSolution(x), RV_STANDARD_SOLVER_PROBLEMS);
    EXPECT_EQ(x[0], 4.0);
  }
  Probe dflt;
  EXPECT_EQ(dflt.nV(), 0);
}

TEST(QProblemBSetup, ObjectFromARefusedSizeRefusesToSolve) {
  // The data are made for NV variables, so they are large enough for whatever size the object
  // falls back to.
  std::vector<double> d(NV, 2.0), g(NV, -1.0), lb(NV, -0.25), ub(NV, 0.25);
  const Qp qp = diagonalQp(d, g, lb, ub);
  for (int size : {NV + 3, 0, -2}) {
    Probe p(size);
    int nWSR = 5 * NV;
    // The object has a usable size after the cut, but it is not the size asked for. Solving would
    // read the caller's arrays with the wrong stride, so init and hotstart both refuse.
    EXPECT_EQ(p.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr,
                     nullptr),
              RV_INVALID_ARGUMENTS)
        << size;
    EXPECT_EQ(nWSR, 5 * NV) << size;
    EXPECT_EQ(p.phase, PHASE_START) << size;
    EXPECT_EQ(p.bounds.getStatus(0), STATUS_UNDEFINED) << size;
    EXPECT_EQ(p.hotstart(qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr),
              RV_INVALID_ARGUMENTS)
        << size;
    // A copy keeps the refusal.
    Probe copy(p);
    EXPECT_EQ(copy.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr,
                        nullptr),
              RV_INVALID_ARGUMENTS)
        << size;
  }
}

TEST(QProblemBSetup, NullBoundsAndClassification) {
  Probe p(5);
  // A zero Hessian will do, because neither the data set-up nor the classification factorises it.
  const std::vector<double> H(25, 0.0);
  const double g[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(p.setupQPdata(H.data(), g, nullptr, nullptr), RV_SUCCESS);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p.lowerBounds[i], -1e12);
    EXPECT_EQ(p.upperBounds[i], 1e12);
  }
  ASSERT_EQ(p.setupSubjectToType(), RV_SUCCESS);
  // A missing bound is stored as 1e12, and that value itself does not count as beyond the limit.
  // The type is therefore TYPE_BOUNDED, and the two flags below tell that there are no bounds.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.bounds.getType(i), TYPE_BOUNDED) << i;
  EXPECT_EQ(p.bounds.getNoLowerBounds(), BOOL_TRUE);
  EXPECT_EQ(p.bounds.getNoUpperBounds(), BOOL_TRUE);
  EXPECT_EQ(p.bounds.getBoundedCount(), 5);

  // Variable 0 is beyond 1e12 on both sides and thus unbounded; variable 1 has -1e12 exactly and
  // is not. A gap of 5e-11 makes an equality, 2e-10 does not, and the crossing pair 2 and 1 has a
  // negative gap and also counts as an equality.
  const double lb[5] = {-2e12, -1e12, 1.0, 1.0, 2.0};
  const double ub[5] = {3e12, 3e12, 1.0 + 5e-11, 1.0 + 2e-10, 1.0};
  const SubjectToType expected[5] = {TYPE_UNBOUNDED, TYPE_BOUNDED, TYPE_EQUALITY, TYPE_BOUNDED,
                                     TYPE_EQUALITY};
  ASSERT_EQ(p.setupQPdata(H.data(), g, lb, ub), RV_SUCCESS);
  ASSERT_EQ(p.setupSubjectToType(), RV_SUCCESS);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.bounds.getType(i), expected[i]) << i;
  EXPECT_EQ(p.bounds.getUnboundedCount(), 1);
  EXPECT_EQ(p.bounds.getEqualityCount(), 2);
  EXPECT_EQ(p.bounds.getBoundedCount(), 2);
  EXPECT_EQ(p.bounds.getNoLowerBounds(), BOOL_FALSE);
  EXPECT_EQ(p.bounds.getNoUpperBounds(), BOOL_FALSE);
}

TEST(QProblemBSetup, IdentityTest) {
  struct Case {
    const char* name;
    double offDiagonal;
    double diagonalError;
    HessianKind expected;
  };
  const Case cases[] = {
      {"exact identity", 0.0, 0.0, HESSIAN_IDENTITY},
      {"off-diagonal 2e-16", 2e-16, 0.0, HESSIAN_IDENTITY},
      {"off-diagonal 3e-16", 3e-16, 0.0, HESSIAN_GENERAL},
      {"off-diagonal 2.2205e-16 above machine epsilon", 2.2205e-16, 0.0, HESSIAN_IDENTITY},
      {"diagonal 1 + 4.5e-16", 0.0, 4.5e-16, HESSIAN_GENERAL},
  };
  for (const Case& c : cases) {
    Probe p(3);
    std::vector<double> H = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    H[5] = c.offDiagonal;  // (1, 2): upper triangle only
    // 1 + 4.5e-16 is rounded to the nearest double, two steps above 1, so the stored deviation is
    // about 4.4e-16. This still exceeds the tolerance, which lies between 2.2205e-16 and 3e-16.
    H[8] += c.diagonalError;
    const double g[3] = {0, 0, 0};
    ASSERT_EQ(p.setupQPdata(H.data(), g, nullptr, nullptr), RV_SUCCESS);
    EXPECT_EQ(p.checkForIdentityHessian(), RV_SUCCESS);
    EXPECT_EQ(p.hessianKind, c.expected) << c.name;
  }

  // The mark stays on other data.
  Probe p(2);
  const double I[4] = {1, 0, 0, 1};
  const double M[4] = {5, 1, 1, 5};
  const double g[2] = {0, 0};
  p.setupQPdata(I, g, nullptr, nullptr);
  p.checkForIdentityHessian();
  p.setupQPdata(M, g, nullptr, nullptr);
  p.checkForIdentityHessian();
  // The check can set the identity mark but does not take it back, even for a diagonal of 5. An
  // object that gets another Hessian needs reset, which returns the kind to HESSIAN_GENERAL.
  EXPECT_EQ(p.hessianKind, HESSIAN_IDENTITY);
}

TEST(QProblemBSetup, IdentityFactorOnFourOfSix) {
  Probe p(6);
  std::vector<double> H(36, 0.0);
  for (int i = 0; i < 6; ++i) H[static_cast<size_t>(i * 6 + i)] = 1.0;
  const double g[6] = {0, 0, 0, 0, 0, 0};
  const double lb[6] = {-1, -1, -1, -1, -1, -1};
  const double ub[6] = {1, 1, 1, 1, 1, 1};
  ASSERT_EQ(p.setupQPdata(H.data(), g, lb, ub), RV_SUCCESS);
  p.checkForIdentityHessian();
  ASSERT_EQ(p.hessianKind, HESSIAN_IDENTITY);
  p.setupSubjectToType();
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(p.bounds.setupBound(i, i < 4 ? STATUS_INACTIVE : STATUS_AT_LOWER), RV_SUCCESS);
  }
  // Filled with a wrong value first, so that the zeros found below must have been written by the
  // factorisation, also in the rows and columns of the two fixed variables.
  for (int i = 0; i < NV * NV; ++i) p.choleskyFactor[i] = 5.0;
  ASSERT_EQ(p.setupCholeskyDecomposition(), RV_SUCCESS);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) EXPECT_EQ(p.R(r, c), (r == c && r < 4) ? 1.0 : 0.0) << r << c;
  }
}

TEST(QProblemBSetup, CholeskyFailsOnANonPositivePivot) {
  struct Case {
    const char* name;
    std::vector<double> H;
    int goodRows;
  };
  // In the second matrix the first pivot is 1 and the second 1 - 2 * 2 = -3. A NaN compares false
  // with any number, so the third case fails only if the pivot test accepts nothing but a pivot
  // that compares as positive.
  const std::vector<Case> cases = {
      {"zero diagonal first", {0, 0, 0, 1}, 0},
      {"not positive after elimination", {1, 2, 2, 1}, 1},
      {"NaN pivot", {1, 0, 0, std::nan("")}, 1},
  };
  for (const Case& c : cases) {
    Probe p(2);
    const double g[2] = {0, 0};
    ASSERT_EQ(p.setupQPdata(c.H.data(), g, nullptr, nullptr), RV_SUCCESS);
    p.setupSubjectToType();
    ASSERT_EQ(p.bounds.setupAllFree(), RV_SUCCESS);
    EXPECT_EQ(p.setupCholeskyDecomposition(), RV_HESSIAN_NOT_POSITIVE_DEFINITE) << c.name;
    EXPECT_EQ(p.hessianKind, HESSIAN_NOT_POSITIVE_DEFINITE) << c.name;
    // Rows finished before the bad pivot stay in the factor, so a failed factorisation leaves a
    // partial R.
    if (c.goodRows == 1) {
      EXPECT_EQ(p.R(0, 0), 1.0) << c.name;
    }
  }
}

TEST(QProblemBSetup, ObjectiveValue) {
  const Qp qp = {2, {2, 1, 1, 4}, {1, -1}, {-5, -5}, {5, 5}};
  Probe p(2);
  // Data alone are enough to evaluate the objective at a given point; the form without an argument
  // needs an iterate.
  ASSERT_EQ(p.setupQPdata(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data()), RV_SUCCESS);
  const double point[2] = {1.5, -0.5};
  // g'x + 1/2 x'Hx = 2 + 0.5 (4.5 - 1.5 + 1) = 4.
  EXPECT_EQ(p.getObjVal(point), 4.0);
  EXPECT_EQ(p.getObjVal(), 1e12);  // no solution in PHASE_START
}

TEST(QProblemBSetup, PrintLevelSetsTheHandler) {
  struct Case {
    PrintLevel level;
    VisibilityStatus errors, warnings, infos;
  };
  // An unknown level such as 7 behaves like PRINT_ALL and is still stored as given.
  const Case cases[] = {
      {PRINT_SILENT, VISIBILITY_HIDDEN, VISIBILITY_HIDDEN, VISIBILITY_HIDDEN},
      {PRINT_ERRORS, VISIBILITY_SHOWN, VISIBILITY_HIDDEN, VISIBILITY_HIDDEN},
      {PRINT_ALL, VISIBILITY_SHOWN, VISIBILITY_SHOWN, VISIBILITY_SHOWN},
      {PRINT_VERBOSE, VISIBILITY_SHOWN, VISIBILITY_SHOWN, VISIBILITY_SHOWN},
      {static_cast<PrintLevel>(7), VISIBILITY_SHOWN, VISIBILITY_SHOWN, VISIBILITY_SHOWN},
  };
  Probe p(1);
  // There is one handler for the whole process, so the level set on one object decides the output
  // of the others too. The object itself reports PRINT_SILENT after construction without having
  // hidden anything yet.
  MessageHandling* h = getGlobalMessageHandler();
  // Construction resets the handler: everything shown while the object is silent.
  EXPECT_EQ(h->getErrorDisplay(), VISIBILITY_SHOWN);
  EXPECT_EQ(h->getInfoDisplay(), VISIBILITY_SHOWN);
  for (const Case& c : cases) {
    EXPECT_EQ(p.setPrintLevel(c.level), RV_SUCCESS);
    EXPECT_EQ(p.printLevel, c.level);
    EXPECT_EQ(h->getErrorDisplay(), c.errors) << c.level;
    EXPECT_EQ(h->getWarningDisplay(), c.warnings) << c.level;
    EXPECT_EQ(h->getInfoDisplay(), c.infos) << c.level;
  }
}

TEST(QProblemBSetup, CopyTakesOnlyTheUsedBlocks) {
  const Qp qp = diagonalQp({1, 2, 3}, {-5, 0.5, 9}, {-1, -1, -1}, {1, 1, 1});
  Probe source(3);
  int nWSR = 10;
  ASSERT_EQ(source.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr,
                        nullptr),
            RV_SUCCESS);
  source.setPrintLevel(PRINT_ERRORS);

  Probe target(NV);
  // Marks the whole target with 7, so that entries the assignment leaves alone can be told from
  // copied ones.
  for (int i = 0; i < NV * NV; ++i) {
    target.hessian[i] = 7.0;
    target.choleskyFactor[i] = 7.0;
  }
  for (int i = 0; i < NV; ++i) {
    target.gradient[i] = 7.0;
    target.primalSolution[i] = 7.0;
    target.dualSolution[i] = 7.0;
  }
  target.setPrintLevel(PRINT_ALL);
  target = source;
  EXPECT_EQ(target.nV(), 3);
  EXPECT_EQ(target.phase, PHASE_SOLVED);
  EXPECT_EQ(target.printLevel, PRINT_ERRORS);
  // The target showed warnings before, through PRINT_ALL. Assignment takes over the level of the
  // source and also applies it to the handler.
  EXPECT_EQ(getGlobalMessageHandler()->getWarningDisplay(), VISIBILITY_HIDDEN);
  EXPECT_EQ(target.fixedList(), source.fixedList());
  for (int r = 0; r < NV; ++r) {
    for (int c = 0; c < NV; ++c) {
      // Just the leading 3 x 3 block and the first three vector entries are copied; what lies
      // beyond keeps its old content and must not be read as data.
      const bool used = r < 3 && c < 3;
      EXPECT_EQ(target.hessian[r * NV + c], used ? source.hessian[r * NV + c] : 7.0);
      EXPECT_EQ(target.choleskyFactor[r * NV + c], used ? source.choleskyFactor[r * NV + c] : 7.0);
    }
    EXPECT_EQ(target.primalSolution[r], r < 3 ? source.primalSolution[r] : 7.0);
    EXPECT_EQ(target.dualSolution[r], r < 3 ? source.dualSolution[r] : 7.0);
  }
  double x[3];
  ASSERT_EQ(target.getPrimalSolution(x), RV_SUCCESS);
  EXPECT_EQ(x[0], source.primalSolution[0]);

  // The copy constructor keeps the level without applying it.
  getGlobalMessageHandler()->setWarningDisplay(VISIBILITY_SHOWN);
  Probe copied(target);
  EXPECT_EQ(copied.printLevel, PRINT_ERRORS);
  EXPECT_EQ(getGlobalMessageHandler()->getWarningDisplay(), VISIBILITY_SHOWN);
  EXPECT_EQ(copied.getObjVal(), source.getObjVal());

  // Self-assignment does not touch the handler.
  Probe& alias = copied;
  // The stored level is PRINT_ERRORS, so an assignment that ran in full would hide warnings again.
  // That they are still shown proves the early exit.
  copied = alias;
  EXPECT_EQ(getGlobalMessageHandler()->getWarningDisplay(), VISIBILITY_SHOWN);
}

TEST(QProblemBSetup, PrintMatrix) {
  char name[] = "M";
  double values[] = {1.0, -2.5, 3.0, 4.0};
  struct Case {
    int rows, cols;
    const char* expected;
  };
  // Rows are read one after another, so the same four numbers serve as 2 x 2 and as 1 x 4, and no
  // case reads past them. Each number takes eleven characters. No rows leave the frame alone,
  // while no columns still give one comma line per row.
  const Case cases[] = {
      {2, 2,
       "M = [...\n"
       "     1.0000    -2.5000,\n"
       "     3.0000     4.0000,\n"
       "];\n"},
      {1, 4, "M = [...\n     1.0000    -2.5000     3.0000     4.0000,\n];\n"},
      {0, 2, "M = [...\n];\n"},
      {-1, 2, "M = [...\n];\n"},
      {2, 0, "M = [...\n,\n,\n];\n"},
      {1, -3, "M = [...\n,\n];\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    printmatrix(name, values, c.rows, c.cols);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.rows << " x " << c.cols;
  }
}

}  // namespace
