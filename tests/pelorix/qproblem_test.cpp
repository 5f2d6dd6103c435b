// Tests of the general QP solver QProblem against references that do not use the solver:
// the KKT conditions of what it returns, a brute-force active-set enumeration for tiny QPs,
// and the exact auxiliary data that a cold start sets up.
//
// The same source is built against several solver capacities (NV, NC); every case that does
// not fit a build is skipped there.

#include "QProblem.hpp"
#include "seeded_rng.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "heap_guard.hpp"

namespace {

constexpr double kInf = 1e12;          // the solver's value of a missing bound
constexpr double kBeyondInf = 1e20;    // a side beyond it makes an element unbounded
constexpr double kKktTol = 1e-9;       // KKT residuals, relative to the data scale
constexpr double kSolutionTol = 1e-8;  // distance of two solutions of one QP
constexpr double kRoundOff = 1e-12;    // values computed by a few exact-ish operations
constexpr double kExact = 0.0;

// Exposes the solver state that the public interface does not deliver.
class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::bounds;
  using QProblem::constraints;
  using QProblem::cyclingManager;
  using QProblem::gradient;
  using QProblem::hessianKind;
  using QProblem::isInfeasible;
  using QProblem::lowerBounds;
  using QProblem::lowerConstraintBounds;
  using QProblem::phase;
  using QProblem::upperBounds;
  using QProblem::upperConstraintBounds;
};

// A QP in the compact form that init takes: row-major, row stride nV.
struct Qp {
  int nV = 0;
  int nC = 0;
  std::vector<double> H, g, A, lb, ub, lbA, ubA;

  Qp(int v, int c)
      : nV(v),
        nC(c),
        H(v * v, 0.0),
        g(v, 0.0),
        A(c * v, 0.0),
        lb(v, -kInf),
        ub(v, kInf),
        lbA(c, -kInf),
        ubA(c, kInf) {}
  double& h(int i, int j) { return H[i * nV + j]; }
  double& a(int i, int j) { return A[i * nV + j]; }
  double rowTimes(int i, const double* x) const {
    double s = 0.0;
    for (int j = 0; j < nV; ++j) s += A[i * nV + j] * x[j];
    return s;
  }
  double objective(const double* x) const {
    double s = 0.0;
    for (int i = 0; i < nV; ++i) {
      s += g[i] * x[i];
      for (int j = 0; j < nV; ++j) s += 0.5 * x[i] * H[i * nV + j] * x[j];
    }
    return s;
  }
  bool fits() const { return nV <= NV && nC <= NC; }
};

// ---------------------------------------------------------------------------------------------
// KKT check, written from the optimality conditions alone.

struct Kkt {
  double stationarity = 0.0;  // max |H x + g - y_b - A' y_c|
  double primal = 0.0;        // max violation of bounds and constraint rows
  double complementarity =
      0.0;  // max over elements of min(|y|, distance to the side y's sign names)
  double scale = 1.0;
  bool ok(double tol) const {
    return stationarity <= tol * scale && primal <= tol * scale && complementarity <= tol * scale;
  }
};

std::ostream& operator<<(std::ostream& os, const Kkt& k) {
  return os << "stationarity " << k.stationarity << ", primal " << k.primal << ", complementarity "
            << k.complementarity << " (scale " << k.scale << ")";
}

// Sign convention: y >= 0 at a lower side, y <= 0 at an upper side; a positive y needs the
// element at its lower side and a negative y at its upper side (for an equality both hold).
double sideViolation(double value, double lower, double upper, double y) {
  if (y > 0.0) return std::min(y, std::fabs(value - lower));
  if (y < 0.0) return std::min(-y, std::fabs(upper - value));
  return 0.0;
}

Kkt checkKkt(const Qp& qp, const double* x, const double* y) {
  Kkt k;
  double dataScale = 1.0;
  for (double v : qp.g) dataScale = std::max(dataScale, std::fabs(v));
  for (int i = 0; i < qp.nV + qp.nC; ++i) dataScale = std::max(dataScale, std::fabs(y[i]));
  for (int i = 0; i < qp.nV; ++i) dataScale = std::max(dataScale, std::fabs(x[i]));
  k.scale = dataScale;
  for (int i = 0; i < qp.nV; ++i) {
    double r = qp.g[i] - y[i];
    for (int j = 0; j < qp.nV; ++j) r += qp.H[i * qp.nV + j] * x[j];
    for (int c = 0; c < qp.nC; ++c) r -= qp.A[c * qp.nV + i] * y[qp.nV + c];
    k.stationarity = std::max(k.stationarity, std::fabs(r));
    k.primal = std::max({k.primal, qp.lb[i] - x[i], x[i] - qp.ub[i]});
    k.complementarity = std::max(k.complementarity, sideViolation(x[i], qp.lb[i], qp.ub[i], y[i]));
  }
  for (int c = 0; c < qp.nC; ++c) {
    const double ax = qp.rowTimes(c, x);
    k.primal = std::max({k.primal, qp.lbA[c] - ax, ax - qp.ubA[c]});
    k.complementarity =
        std::max(k.complementarity, sideViolation(ax, qp.lbA[c], qp.ubA[c], y[qp.nV + c]));
  }
  return k;
}

// The working set that the solver reports must match its iterate: an inactive element has a
// multiplier of exactly 0, an active one sits on its side with a multiplier of the right sign.
std::string workingSetMismatch(const Probe& p, const Qp& qp, const double* x, const double* y,
                               double tol) {
  auto check = [&](const char* kind, int i, int status, bool equality, double value, double lower,
                   double upper, double mult) -> std::string {
    const std::string where = std::string(kind) + " " + std::to_string(i) + ": ";
    if (status == STATUS_INACTIVE && mult != 0.0)
      return where + "inactive with multiplier " + std::to_string(mult);
    if (status == STATUS_AT_LOWER) {
      if (std::fabs(value - lower) > tol) return where + "at lower but off it";
      if (!equality && mult < -tol) return where + "at lower with negative multiplier";
    }
    if (status == STATUS_AT_UPPER) {
      if (std::fabs(value - upper) > tol) return where + "at upper but off it";
      if (!equality && mult > tol) return where + "at upper with positive multiplier";
    }
    if (status != STATUS_INACTIVE && status != STATUS_AT_LOWER && status != STATUS_AT_UPPER)
      return where + "undefined status";
    return "";
  };
  for (int i = 0; i < qp.nV; ++i) {
    std::string m = check("bound", i, p.bounds.getStatus(i), p.bounds.getType(i) == TYPE_EQUALITY,
                          x[i], qp.lb[i], qp.ub[i], y[i]);
    if (!m.empty()) return m;
  }
  for (int c = 0; c < qp.nC; ++c) {
    std::string m = check("constraint", c, p.constraints.getStatus(c),
                          p.constraints.getType(c) == TYPE_EQUALITY, qp.rowTimes(c, x), qp.lbA[c],
                          qp.ubA[c], y[qp.nV + c]);
    if (!m.empty()) return m;
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// Brute-force reference: every assignment of inactive / lower / upper to the elements, each
// solved as an equality-constrained QP through its KKT system.

// Solves M z = r in place (n x n, row-major) by Gaussian elimination with partial pivoting;
// false when a pivot falls below a relative threshold.
bool solveDense(std::vector<double> M, std::vector<double>& r, int n) {
  double norm = 0.0;
  for (double v : M) norm = std::max(norm, std::fabs(v));
  const double tiny = 1e-11 * std::max(norm, 1.0);
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(M[i * n + k]) > std::fabs(M[p * n + k])) p = i;
    if (std::fabs(M[p * n + k]) <= tiny) return false;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(M[k * n + j], M[p * n + j]);
      std::swap(r[k], r[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = M[i * n + k] / M[k * n + k];
      for (int j = k; j < n; ++j) M[i * n + j] -= f * M[k * n + j];
      r[i] -= f * r[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double s = r[k];
    for (int j = k + 1; j < n; ++j) s -= M[k * n + j] * r[j];
    r[k] = s / M[k * n + k];
  }
  return true;
}

struct Reference {
  bool feasible = false;
  std::vector<double> x;
  double objective = 0.0;
};

Reference bruteForce(const Qp& qp) {
  const int nE = qp.nV + qp.nC;
  const double tol = 1e-9;
  Reference best;
  std::vector<int> state(nE, 0);
  auto isEquality = [&](int e) {
    return e < qp.nV ? qp.lb[e] > qp.ub[e] - 1e-10 : qp.lbA[e - qp.nV] > qp.ubA[e - qp.nV] - 1e-10;
  };
  auto side = [&](int e, int s) {
    if (e < qp.nV) return s == 1 ? qp.lb[e] : qp.ub[e];
    return s == 1 ? qp.lbA[e - qp.nV] : qp.ubA[e - qp.nV];
  };
  long combos = 1;
  for (int e = 0; e < nE; ++e) combos *= 3;
  for (long code = 0; code < combos; ++code) {
    long c = code;
    bool usable = true;
    std::vector<int> active;
    for (int e = 0; e < nE; ++e) {
      state[e] = static_cast<int>(c % 3);
      c /= 3;
      if (state[e] == 0) continue;
      if (std::fabs(side(e, state[e])) >= kInf) usable = false;  // a missing side is never active
      if (isEquality(e) && state[e] == 2) usable = false;        // one side is enough
      active.push_back(e);
    }
    if (!usable || static_cast<int>(active.size()) > qp.nV) continue;
    // [H -C'; C 0] [x; mu] = [-g; d]
    const int m = static_cast<int>(active.size());
    const int n = qp.nV + m;
    std::vector<double> M(n * n, 0.0), r(n, 0.0);
    for (int i = 0; i < qp.nV; ++i) {
      for (int j = 0; j < qp.nV; ++j) M[i * n + j] = qp.H[i * qp.nV + j];
      r[i] = -qp.g[i];
    }
    for (int k = 0; k < m; ++k) {
      const int e = active[k];
      for (int j = 0; j < qp.nV; ++j) {
        const double cj = e < qp.nV ? (j == e ? 1.0 : 0.0) : qp.A[(e - qp.nV) * qp.nV + j];
        M[(qp.nV + k) * n + j] = cj;
        M[j * n + qp.nV + k] = -cj;
      }
      r[qp.nV + k] = side(e, state[e]);
    }
    if (!solveDense(M, r, n)) continue;
    const double* x = r.data();
    bool ok = true;
    for (int i = 0; i < qp.nV && ok; ++i) ok = x[i] >= qp.lb[i] - tol && x[i] <= qp.ub[i] + tol;
    for (int i = 0; i < qp.nC && ok; ++i) {
      const double ax = qp.rowTimes(i, x);
      ok = ax >= qp.lbA[i] - tol && ax <= qp.ubA[i] + tol;
    }
    for (int k = 0; k < m && ok; ++k) {
      const int e = active[k];
      const double mu = r[qp.nV + k];
      if (isEquality(e)) continue;
      ok = state[e] == 1 ? mu >= -tol : mu <= tol;
    }
    if (!ok) continue;
    const double f = qp.objective(x);
    if (!best.feasible || f < best.objective) {
      best.feasible = true;
      best.objective = f;
      best.x.assign(x, x + qp.nV);
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Running the solver.

struct Outcome {
  int code = -1;
  int nWSR = 0;
  int getterCode = -1;
  std::vector<double> x, y;
};

Outcome solve(Probe& p, const Qp& qp, int nWSR, const double* dualGuess = nullptr) {
  Outcome o;
  o.nWSR = nWSR;
  o.x.assign(qp.nV, 0.0);
  o.y.assign(qp.nV + qp.nC, 0.0);
  o.code = p.init(qp.H.data(), qp.g.data(), qp.nC > 0 ? qp.A.data() : nullptr, qp.lb.data(),
                  qp.ub.data(), qp.lbA.data(), qp.ubA.data(), o.nWSR, dualGuess, nullptr);
  o.getterCode = p.getPrimalSolution(o.x.data());
  p.getDualSolution(o.y.data());
  return o;
}

int generousLimit(const Qp& qp) { return 10 * (qp.nV + qp.nC) + 10; }

// ---------------------------------------------------------------------------------------------
// Seeded random QPs.

using Rng = SeededRng;

// Element kinds, chosen per element from the case's mix.
//   n: no side (missing, +-1e12)   u: unbounded (+-1e20)   l: lower only   h: upper only
//   b: two-sided                   e: equality
void placeSides(char kind, double value, Rng& rng, double& lower, double& upper) {
  const double below = value - rng.uniform(0.0, 0.6);
  const double above = value + rng.uniform(0.0, 0.6);
  switch (kind) {
    case 'u':
      lower = -kBeyondInf;
      upper = kBeyondInf;
      break;
    case 'l':
      lower = below;
      upper = kInf;
      break;
    case 'h':
      lower = -kInf;
      upper = above;
      break;
    case 'b':
      lower = below;
      upper = above;
      break;
    case 'e':
      lower = value;
      upper = value;
      break;
    default:
      lower = -kInf;
      upper = kInf;
      break;
  }
}

struct RandomCase {
  const char* name;
  int nV, nC;
  std::uint64_t seed;
  const char* boundMix;       // kinds drawn for the bounds
  const char* constraintMix;  // kinds drawn for the constraints
  double gradientScale;       // larger values push more elements onto their sides
};

Qp makeRandomQp(const RandomCase& rc) {
  Rng rng(rc.seed);
  Qp qp(rc.nV, rc.nC);
  std::vector<double> M(rc.nV * rc.nV);
  for (double& v : M) v = rng.uniform(-1.0, 1.0);
  for (int i = 0; i < rc.nV; ++i)
    for (int j = 0; j < rc.nV; ++j) {
      double s = i == j ? 0.2 : 0.0;
      for (int k = 0; k < rc.nV; ++k) s += M[k * rc.nV + i] * M[k * rc.nV + j] / rc.nV;
      qp.h(i, j) = s;
    }
  for (double& v : qp.g) v = rc.gradientScale * rng.uniform(-1.0, 1.0);
  for (double& v : qp.A) v = rng.uniform(-1.0, 1.0);
  std::vector<double> x0(rc.nV);  // a feasible point
  for (double& v : x0) v = rng.uniform(-1.0, 1.0);
  // Equalities are capped so that they stay independent of each other.
  int equalities = 0;
  const int maxEqualities = rc.nV / 2;
  auto draw = [&](const char* mix) {
    char k = mix[rng.below(static_cast<int>(std::string(mix).size()))];
    if (k == 'e' && ++equalities > maxEqualities) k = 'b';
    return k;
  };
  for (int i = 0; i < rc.nV; ++i) placeSides(draw(rc.boundMix), x0[i], rng, qp.lb[i], qp.ub[i]);
  for (int c = 0; c < rc.nC; ++c)
    placeSides(draw(rc.constraintMix), qp.rowTimes(c, x0.data()), rng, qp.lbA[c], qp.ubA[c]);
  return qp;
}

const RandomCase kRandomCases[] = {
    {"tiny_boxes", 2, 1, 1, "b", "b", 3.0},
    {"tiny_one_sided", 3, 2, 2, "lhn", "lh", 4.0},
    {"tiny_equality", 3, 2, 3, "be", "eb", 3.0},
    {"tiny_unbounded_mix", 3, 3, 4, "ubn", "lhu", 5.0},
    {"small_all_kinds", 4, 4, 5, "nulhbe", "nulhbe", 4.0},
    {"small_no_constraints", 6, 0, 6, "lhb", "", 5.0},
    {"small_at_capacity", 6, 4, 7, "lhbe", "lhbe", 6.0},
    {"small_many_active", 6, 4, 8, "b", "b", 20.0},
    {"small_equalities", 6, 4, 9, "be", "e", 2.0},
    {"small_one_sided_rows", 5, 4, 10, "n", "lh", 8.0},
    {"medium_boxes", 12, 8, 11, "b", "b", 10.0},
    {"medium_mix", 16, 10, 12, "nulhbe", "nulhbe", 8.0},
    {"medium_equalities", 14, 12, 13, "be", "eeb", 5.0},
    {"medium_equality_rows", 14, 12, 19, "lhb", "eb", 5.0},
    {"full_capacity_boxes", 24, 16, 14, "b", "lhb", 15.0},
    {"full_capacity_mix", 24, 16, 15, "nulhbe", "nulhbe", 10.0},
    {"full_capacity_one_sided", 24, 16, 16, "lh", "lh", 12.0},
    {"full_capacity_unconstrained_rows", 24, 16, 17, "b", "n", 10.0},
    {"wide_rows", 10, 16, 18, "b", "lhb", 12.0},
};

class RandomQp : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomQp, SolutionSatisfiesKkt) {
  const RandomCase& rc = GetParam();
  const Qp qp = makeRandomQp(rc);
  if (!qp.fits()) GTEST_SKIP() << "needs a larger build";
  auto p = std::make_unique<Probe>(qp.nV, qp.nC);
  const int limit = generousLimit(qp);
  const Outcome o = solve(*p, qp, limit);
  ASSERT_EQ(o.code, RV_SUCCESS) << rc.name;
  EXPECT_EQ(p->phase, PHASE_SOLVED);
  EXPECT_GE(o.nWSR, 0);
  EXPECT_LT(o.nWSR, limit);
  const Kkt k = checkKkt(qp, o.x.data(), o.y.data());
  EXPECT_TRUE(k.ok(kKktTol)) << rc.name << ": " << k;
  EXPECT_EQ(workingSetMismatch(*p, qp, o.x.data(), o.y.data(), kKktTol * k.scale), "") << rc.name;
  EXPECT_NEAR(p->getObjVal(), qp.objective(o.x.data()),
              kRoundOff * (1.0 + std::fabs(qp.objective(o.x.data()))))
      << rc.name;
  if (qp.nV + qp.nC <= 10) {
    const Reference ref = bruteForce(qp);
    ASSERT_TRUE(ref.feasible) << rc.name;
    for (int i = 0; i < qp.nV; ++i)
      EXPECT_NEAR(o.x[i], ref.x[i], kSolutionTol) << rc.name << " x" << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RandomQp, ::testing::ValuesIn(kRandomCases),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Hand-made tiny and degenerate QPs, each checked by KKT and by the brute-force reference.

struct HandCase {
  const char* name;
  Qp qp;
};

Qp diagonal(int nV, int nC, double d) {
  Qp qp(nV, nC);
  for (int i = 0; i < nV; ++i) qp.h(i, i) = d;
  return qp;
}

std::vector<HandCase> handCases() {
  std::vector<HandCase> cases;
  {  // the unconstrained minimum lies inside the bounds: nothing becomes active
    Qp qp = diagonal(2, 1, 2.0);
    qp.g = {-1.0, 1.0};
    qp.lb = {-5.0, -5.0};
    qp.ub = {5.0, 5.0};
    qp.a(0, 0) = 1.0;
    qp.a(0, 1) = 1.0;
    qp.lbA = {-10.0};
    qp.ubA = {10.0};
    cases.push_back({"interior", qp});
  }
  {  // the same row twice, both binding at the optimum
    Qp qp = diagonal(2, 2, 1.0);
    qp.g = {-3.0, -3.0};
    for (int c = 0; c < 2; ++c) {
      qp.a(c, 0) = 1.0;
      qp.a(c, 1) = 1.0;
      qp.ubA[c] = 2.0;
    }
    cases.push_back({"duplicated_rows", qp});
  }
  {  // the same row three times with different one-sided bounds; the tightest binds
    Qp qp = diagonal(3, 3, 1.0);
    qp.g = {-2.0, -2.0, -2.0};
    for (int c = 0; c < 3; ++c) {
      qp.a(c, 0) = 1.0;
      qp.a(c, 1) = 1.0;
      qp.a(c, 2) = 1.0;
    }
    qp.ubA = {3.0, 1.5, 2.0};
    cases.push_back({"tripled_row_different_sides", qp});
  }
  {  // three equality rows, the third the sum of the first two (consistent)
    Qp qp = diagonal(3, 3, 1.0);
    qp.g = {1.0, -2.0, 0.5};
    qp.a(0, 0) = 1.0;
    qp.a(0, 1) = 1.0;
    qp.a(1, 1) = 1.0;
    qp.a(1, 2) = -1.0;
    qp.a(2, 0) = 1.0;
    qp.a(2, 1) = 2.0;
    qp.a(2, 2) = -1.0;
    qp.lbA = qp.ubA = {1.0, 0.5, 1.5};
    cases.push_back({"dependent_equalities", qp});
  }
  {  // two identical equality rows
    Qp qp = diagonal(2, 2, 1.0);
    qp.g = {0.0, 0.0};
    for (int c = 0; c < 2; ++c) {
      qp.a(c, 0) = 1.0;
      qp.a(c, 1) = -1.0;
    }
    qp.lbA = qp.ubA = {1.0, 1.0};
    cases.push_back({"identical_equalities", qp});
  }
  {  // a row that repeats a variable bound; both hold at the optimum
    Qp qp = diagonal(2, 1, 1.0);
    qp.g = {-4.0, -1.0};
    qp.ub = {1.0, 10.0};
    qp.a(0, 0) = 1.0;
    qp.ubA = {1.0};
    cases.push_back({"row_equals_bound", qp});
  }
  {  // the row 2 x0 <= 2 binds first; later the bound x0 <= 0.9, dependent on it, blocks and
     // the bound repair has to release the row
    Qp qp = diagonal(2, 1, 1.0);
    qp.g = {-4.0, 0.0};
    qp.ub = {0.9, kInf};
    qp.a(0, 0) = 2.0;
    qp.ubA = {2.0};
    cases.push_back({"dependent_bound_blocks_active_row", qp});
  }
  {  // the same with two rows: 2(x0 + x1) <= 4 binds first, then x0 + x1 <= 1.8 blocks
    Qp qp = diagonal(2, 2, 1.0);
    qp.g = {-4.0, -4.0};
    qp.a(0, 0) = 2.0;
    qp.a(0, 1) = 2.0;
    qp.a(1, 0) = 1.0;
    qp.a(1, 1) = 1.0;
    qp.ubA = {4.0, 1.8};
    cases.push_back({"dependent_row_blocks_active_row", qp});
  }
  {  // a row through the corner of two active bounds
    Qp qp = diagonal(2, 1, 1.0);
    qp.g = {-4.0, -4.0};
    qp.ub = {1.0, 1.0};
    qp.a(0, 0) = 1.0;
    qp.a(0, 1) = 1.0;
    qp.ubA = {2.0};
    cases.push_back({"row_through_corner", qp});
  }
  {  // equality bound together with an equality row on the same variable
    Qp qp = diagonal(3, 1, 1.0);
    qp.g = {1.0, 1.0, 1.0};
    qp.lb = {-kInf, 2.0, -kInf};
    qp.ub = {kInf, 2.0, kInf};
    qp.a(0, 1) = 1.0;
    qp.lbA = qp.ubA = {2.0};
    cases.push_back({"equality_bound_and_row", qp});
  }
  {  // coupled Hessian, two-sided rows, some sides missing
    Qp qp(3, 2);
    qp.H = {4.0, 1.0, 0.5, 1.0, 3.0, -0.5, 0.5, -0.5, 2.0};
    qp.g = {-8.0, 3.0, -1.0};
    qp.lb = {-1.0, -kInf, 0.0};
    qp.ub = {1.5, 2.0, kInf};
    qp.a(0, 0) = 1.0;
    qp.a(0, 1) = -1.0;
    qp.a(0, 2) = 2.0;
    qp.a(1, 0) = -1.0;
    qp.a(1, 2) = 1.0;
    qp.lbA = {-0.5, -kInf};
    qp.ubA = {0.5, 0.25};
    cases.push_back({"coupled", qp});
  }
  {  // upper sides that bind from the start of the homotopy
    Qp qp = diagonal(2, 2, 1.0);
    qp.g = {5.0, 5.0};
    qp.lb = {0.0, 0.0};
    qp.a(0, 0) = 1.0;
    qp.a(1, 1) = 1.0;
    qp.a(1, 0) = 1.0;
    qp.lbA = {-kInf, 0.5};
    qp.ubA = {kInf, kInf};
    cases.push_back({"lower_sides_at_zero", qp});
  }
  {  // identity Hessian with active rows
    Qp qp = diagonal(3, 2, 1.0);
    qp.g = {-1.0, -2.0, -3.0};
    qp.a(0, 0) = 1.0;
    qp.a(0, 1) = 1.0;
    qp.a(0, 2) = 1.0;
    qp.a(1, 0) = 1.0;
    qp.a(1, 2) = -1.0;
    qp.ubA = {1.0, kInf};
    qp.lbA = {-kInf, 0.5};
    cases.push_back({"identity_hessian", qp});
  }
  return cases;
}

TEST(QProblemHandCases, MatchBruteForceAndKkt) {
  for (const HandCase& hc : handCases()) {
    const Qp& qp = hc.qp;
    if (!qp.fits()) continue;
    auto p = std::make_unique<Probe>(qp.nV, qp.nC);
    const Outcome o = solve(*p, qp, generousLimit(qp));
    ASSERT_EQ(o.code, RV_SUCCESS) << hc.name;
    const Kkt k = checkKkt(qp, o.x.data(), o.y.data());
    EXPECT_TRUE(k.ok(kKktTol)) << hc.name << ": " << k;
    EXPECT_EQ(workingSetMismatch(*p, qp, o.x.data(), o.y.data(), kKktTol * k.scale), "") << hc.name;
    const Reference ref = bruteForce(qp);
    ASSERT_TRUE(ref.feasible) << hc.name;
    for (int i = 0; i < qp.nV; ++i)
      EXPECT_NEAR(o.x[i], ref.x[i], kSolutionTol) << hc.name << " x" << i;
  }
}

// Exactly known optima.
TEST(QProblemHandCases, ExactOptima) {
  {  // min 1/2|x|^2 - 3(x0+x1) s.t. x0 + x1 <= 2, twice: x = (1, 1), multipliers sum to -2
    Qp qp = handCases()[1].qp;
    auto p = std::make_unique<Probe>(qp.nV, qp.nC);
    const Outcome o = solve(*p, qp, generousLimit(qp));
    ASSERT_EQ(o.code, RV_SUCCESS);
    EXPECT_NEAR(o.x[0], 1.0, kRoundOff);
    EXPECT_NEAR(o.x[1], 1.0, kRoundOff);
    EXPECT_NEAR(o.y[2] + o.y[3], -2.0, kRoundOff);
    EXPECT_EQ(o.y[0], kExact);
    EXPECT_EQ(o.y[1], kExact);
  }
  {  // lbA = ubA = 5 on x0 + x1, H = I, g = 0: x = (2.5, 2.5), multiplier 2.5
    Qp qp = diagonal(2, 1, 1.0);
    qp.a(0, 0) = 1.0;
    qp.a(0, 1) = 1.0;
    qp.lbA = qp.ubA = {5.0};
    auto p = std::make_unique<Probe>(2, 1);
    const Outcome o = solve(*p, qp, 10);
    ASSERT_EQ(o.code, RV_SUCCESS);
    EXPECT_NEAR(o.x[0], 2.5, kRoundOff);
    EXPECT_NEAR(o.x[1], 2.5, kRoundOff);
    EXPECT_NEAR(o.y[2], 2.5, kRoundOff);
    EXPECT_EQ(p->constraints.getStatus(0), STATUS_AT_LOWER);
    EXPECT_EQ(o.nWSR, 0) << "an equality row is active from the start";
  }
}

TEST(QProblemHandCases, BoundReachedAtTheEndOfThePathStaysInactive) {
  // x0 meets ub0 = 1 exactly at path length 1.0, which never blocks.
  Qp qp = diagonal(2, 1, 1.0);
  qp.g = {-1.0, 0.5};
  qp.ub = {1.0, kInf};
  qp.a(0, 1) = 1.0;
  auto p = std::make_unique<Probe>(2, 1);
  const Outcome o = solve(*p, qp, 10);
  ASSERT_EQ(o.code, RV_SUCCESS);
  EXPECT_EQ(o.nWSR, 0);
  EXPECT_EQ(o.x[0], 1.0);
  EXPECT_EQ(o.y[0], kExact);
  EXPECT_EQ(p->bounds.getStatus(0), STATUS_INACTIVE);
}

// Two copies of one equality row (H = I, g = 0, both rows a x = b). The copy left out of the
// auxiliary working set sits at lbA = ubA = Ax = 0 and moves with the active one, so its row
// product along the step equals its bound shift up to rounding; where rounding puts it off that
// shift, the copy blocks at step length 0 and its independence repair decides:
//   - below the shift it is added at its lower side; the active copy (multiplier 0, xiC = +1) is
//     eligible with ratio 0 and is swapped out;
//   - above it, it is added at its upper side; the active copy sits at its lower side with
//     xiC = -1 and is not eligible: no row to remove, the QP counts as infeasible;
//   - a swap whose next step again has length 0 would swap back: the cycling guard stops it.
// The last two end infeasible although the QP is feasible: that is what the rules give.
TEST(QProblemHandCases, DuplicatedEqualityRowsFollowTheRepairRules) {
  struct Case {
    const char* name;
    double a0, a1, b;
    returnValue code;
    int nWSR;
    int activeCopy;
    CyclingStatus record0, record1;  // cycling record of copies 0 and 1 at the end
  };
  const Case cases[] = {
      {"product exact, nothing blocks", 1.0, 2.0, 3.0, RV_SUCCESS, 0, 0, CYCLING_NONE,
       CYCLING_NONE},
      {"lower side, repair swaps, then solved", 1.0, 1.0, 5.0, RV_SUCCESS, 1, 1, CYCLING_NONE,
       CYCLING_NONE},
      {"lower side, negative entry, swap", 1.0, -1.0, 1.0, RV_SUCCESS, 1, 1, CYCLING_NONE,
       CYCLING_NONE},
      {"upper side, no eligible row", 1.0, 3.0, 7.0, RV_INIT_INFEASIBLE, 0, 0, CYCLING_NONE,
       CYCLING_NONE},
      {"lower side twice, swap back is cycling", 1.0, 3.0, 1.0, RV_INIT_INFEASIBLE, 1, 1,
       CYCLING_REMOVED, CYCLING_ADDED},
  };
  for (const Case& k : cases) {
    Qp qp = diagonal(2, 2, 1.0);
    for (int c = 0; c < 2; ++c) {
      qp.a(c, 0) = k.a0;
      qp.a(c, 1) = k.a1;
    }
    qp.lbA = qp.ubA = {k.b, k.b};
    ASSERT_TRUE(bruteForce(qp).feasible) << k.name;
    auto p = std::make_unique<Probe>(2, 2);
    const Outcome o = solve(*p, qp, 10);
    EXPECT_EQ(o.code, k.code) << k.name;
    EXPECT_EQ(o.nWSR, k.nWSR) << k.name;
    EXPECT_EQ(p->constraints.getStatus(k.activeCopy), STATUS_AT_LOWER) << k.name;
    EXPECT_EQ(p->constraints.getStatus(1 - k.activeCopy), STATUS_INACTIVE) << k.name;
    EXPECT_EQ(p->cyclingManager.getCyclingStatus(0, BOOL_FALSE), k.record0) << k.name;
    EXPECT_EQ(p->cyclingManager.getCyclingStatus(1, BOOL_FALSE), k.record1) << k.name;
    ASSERT_EQ(o.getterCode, RV_SUCCESS) << k.name;
    if (k.code == RV_SUCCESS) {
      // x = lambda a with lambda = b / |a|^2, carried by the active copy alone.
      const double lambda = k.b / (k.a0 * k.a0 + k.a1 * k.a1);
      EXPECT_NEAR(o.x[0], lambda * k.a0, kRoundOff) << k.name;
      EXPECT_NEAR(o.x[1], lambda * k.a1, kRoundOff) << k.name;
      EXPECT_NEAR(o.y[2 + k.activeCopy], lambda, kRoundOff) << k.name;
      EXPECT_EQ(o.y[2 + 1 - k.activeCopy], kExact) << k.name;
      EXPECT_TRUE(checkKkt(qp, o.x.data(), o.y.data()).ok(kKktTol)) << k.name;
    } else {
      // Every step had length 0: the auxiliary iterate is delivered.
      EXPECT_EQ(p->isInfeasible, BOOL_TRUE) << k.name;
      EXPECT_EQ(p->phase, PHASE_STEP_DONE) << k.name;
      EXPECT_EQ(o.x[0], kExact) << k.name;
      EXPECT_EQ(o.x[1], kExact) << k.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Failure results.

TEST(QProblemFailures, InfeasibleRowsGiveInitInfeasible) {
  // x0 + x1 >= 3 and x0 + x1 <= 1 in two rows.
  Qp qp = diagonal(2, 2, 1.0);
  for (int c = 0; c < 2; ++c) {
    qp.a(c, 0) = 1.0;
    qp.a(c, 1) = 1.0;
  }
  qp.lbA = {3.0, -kInf};
  qp.ubA = {kInf, 1.0};
  ASSERT_FALSE(bruteForce(qp).feasible);
  auto p = std::make_unique<Probe>(2, 2);
  const Outcome o = solve(*p, qp, 20);
  EXPECT_EQ(o.code, RV_INIT_INFEASIBLE);
  EXPECT_EQ(p->isInfeasible, BOOL_TRUE);
  EXPECT_EQ(p->phase, PHASE_STEP_DONE);
  EXPECT_EQ(o.getterCode, RV_SUCCESS) << "the last iterate stays readable";
}

TEST(QProblemFailures, CrossingVariableBoundsGiveInitInfeasible) {
  // lb = 3 > ub = 1: an equality-type variable whose sides cross in the first step.
  Qp qp = diagonal(2, 1, 1.0);
  qp.lb = {3.0, -1.0};
  qp.ub = {1.0, 1.0};
  qp.a(0, 1) = 1.0;
  auto p = std::make_unique<Probe>(2, 1);
  const Outcome o = solve(*p, qp, 20);
  EXPECT_EQ(o.code, RV_INIT_INFEASIBLE);
  EXPECT_EQ(o.nWSR, 0);
  EXPECT_EQ(p->phase, PHASE_STEP_DONE);
  EXPECT_EQ(p->bounds.getType(0), TYPE_EQUALITY);
  ASSERT_EQ(o.getterCode, RV_SUCCESS);
  EXPECT_EQ(o.x[0], kExact) << "the auxiliary iterate";
  EXPECT_EQ(o.x[1], kExact);
}

TEST(QProblemFailures, NotConvexHessiansGiveInitCholeskyFailed) {
  struct Case {
    const char* name;
    double h00, h01, h11;
  };
  const Case cases[] = {
      {"indefinite", 1.0, 0.0, -1.0},
      {"zero", 0.0, 0.0, 0.0},
      {"singular", 1.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    Qp qp(2, 1);
    qp.H = {c.h00, c.h01, c.h01, c.h11};
    qp.g = {1.0, -1.0};
    qp.a(0, 0) = 1.0;
    auto p = std::make_unique<Probe>(2, 1);
    Outcome o;
    o.nWSR = 20;
    double x[2] = {7.0, 7.0};
    o.code = p->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                     qp.lbA.data(), qp.ubA.data(), o.nWSR, nullptr, nullptr);
    EXPECT_EQ(o.code, RV_INIT_CHOLESKY_FAILED) << c.name;
    EXPECT_EQ(p->phase, PHASE_SETUP) << c.name;
    EXPECT_EQ(p->hessianKind, HESSIAN_NOT_POSITIVE_DEFINITE) << c.name;
    EXPECT_EQ(o.nWSR, 20) << c.name;
    EXPECT_EQ(p->getPrimalSolution(x), RV_STANDARD_SOLVER_PROBLEMS) << c.name;
    EXPECT_EQ(x[0], 7.0) << c.name << ": the buffer stays untouched";
    EXPECT_EQ(x[1], 7.0) << c.name;
  }
}

TEST(QProblemFailures, MissingDataGiveInvalidArguments) {
  Qp qp = diagonal(2, 2, 1.0);
  int nWSR = 10;
  {
    auto p = std::make_unique<Probe>(2, 2);
    EXPECT_EQ(p->init(nullptr, qp.g.data(), qp.A.data(), nullptr, nullptr, nullptr, nullptr, nWSR,
                      nullptr, nullptr),
              RV_INVALID_ARGUMENTS);
    EXPECT_EQ(p->phase, PHASE_START);
  }
  {
    auto p = std::make_unique<Probe>(2, 2);
    EXPECT_EQ(p->init(qp.H.data(), nullptr, qp.A.data(), nullptr, nullptr, nullptr, nullptr, nWSR,
                      nullptr, nullptr),
              RV_INVALID_ARGUMENTS);
  }
  {
    auto p = std::make_unique<Probe>(2, 2);
    EXPECT_EQ(p->init(qp.H.data(), qp.g.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nWSR,
                      nullptr, nullptr),
              RV_INVALID_ARGUMENTS);
    EXPECT_EQ(p->phase, PHASE_START);
  }
  EXPECT_EQ(nWSR, 10);
}

// An exhausted limit stops on the path: the iterate solves the intermediate QP that the object
// then holds, and a hotstart to the original data finishes the solve.
TEST(QProblemFailures, ExhaustedLimitLeavesAUsableIterate) {
  const RandomCase rc = {"limit", 6, 4, 21, "b", "b", 20.0};
  const Qp qp = makeRandomQp(rc);
  auto full = std::make_unique<Probe>(qp.nV, qp.nC);
  const Outcome reference = solve(*full, qp, generousLimit(qp));
  ASSERT_EQ(reference.code, RV_SUCCESS);
  ASSERT_GE(reference.nWSR, 3) << "the case must need several working-set changes";

  for (int limit = 1; limit < reference.nWSR; ++limit) {
    auto p = std::make_unique<Probe>(qp.nV, qp.nC);
    const Outcome o = solve(*p, qp, limit);
    ASSERT_EQ(o.code, RV_RECALCULATION_LIMIT) << "limit " << limit;
    EXPECT_EQ(o.nWSR, limit);
    EXPECT_EQ(p->phase, PHASE_STEP_DONE);
    ASSERT_EQ(o.getterCode, RV_SUCCESS);
    Qp intermediate = qp;
    for (int i = 0; i < qp.nV; ++i) {
      intermediate.g[i] = p->gradient[i];
      intermediate.lb[i] = p->lowerBounds[i];
      intermediate.ub[i] = p->upperBounds[i];
    }
    for (int c = 0; c < qp.nC; ++c) {
      intermediate.lbA[c] = p->lowerConstraintBounds[c];
      intermediate.ubA[c] = p->upperConstraintBounds[c];
    }
    const Kkt k = checkKkt(intermediate, o.x.data(), o.y.data());
    EXPECT_TRUE(k.ok(kKktTol)) << "limit " << limit << ": " << k;

    int more = generousLimit(qp);
    ASSERT_EQ(p->hotstart(qp.g.data(), qp.lb.data(), qp.ub.data(), qp.lbA.data(), qp.ubA.data(),
                          more, nullptr),
              RV_SUCCESS);
    std::vector<double> x(qp.nV);
    ASSERT_EQ(p->getPrimalSolution(x.data()), RV_SUCCESS);
    for (int i = 0; i < qp.nV; ++i)
      EXPECT_NEAR(x[i], reference.x[i], kSolutionTol) << "limit " << limit << " x" << i;
  }
}

// ---------------------------------------------------------------------------------------------
// The auxiliary QP of a cold start, read with a limit of 0.

TEST(QProblemAuxiliary, ColdStartWithoutEqualities) {
  const RandomCase rc = {"aux", 4, 3, 31, "lhb", "lhb", 3.0};
  const Qp qp = makeRandomQp(rc);
  if (!qp.fits()) GTEST_SKIP();
  auto p = std::make_unique<Probe>(qp.nV, qp.nC);
  const Outcome o = solve(*p, qp, 0);
  ASSERT_EQ(o.code, RV_RECALCULATION_LIMIT);
  EXPECT_EQ(o.nWSR, 0);
  EXPECT_EQ(p->phase, PHASE_AUXILIARY_READY);
  ASSERT_EQ(o.getterCode, RV_SUCCESS);
  for (int i = 0; i < qp.nV; ++i) {
    EXPECT_EQ(o.x[i], kExact);
    EXPECT_EQ(o.y[i], kExact);
    EXPECT_EQ(p->gradient[i], kExact);
    EXPECT_EQ(p->lowerBounds[i], -1000.0);
    EXPECT_EQ(p->upperBounds[i], 1000.0);
    EXPECT_EQ(p->bounds.getStatus(i), STATUS_INACTIVE);
  }
  for (int c = 0; c < qp.nC; ++c) {
    EXPECT_EQ(o.y[qp.nV + c], kExact);
    EXPECT_EQ(p->lowerConstraintBounds[c], -1000.0);
    EXPECT_EQ(p->upperConstraintBounds[c], 1000.0);
    EXPECT_EQ(p->constraints.getStatus(c), STATUS_INACTIVE);
  }
}

TEST(QProblemAuxiliary, EqualityRowStartsActiveAtZero) {
  Qp qp = diagonal(2, 2, 1.0);
  qp.a(0, 0) = 1.0;
  qp.a(0, 1) = 1.0;
  qp.lbA = {5.0, -kInf};
  qp.ubA = {5.0, kInf};
  qp.a(1, 0) = 1.0;
  auto p = std::make_unique<Probe>(2, 2);
  const Outcome o = solve(*p, qp, 0);
  ASSERT_EQ(o.code, RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p->constraints.getType(0), TYPE_EQUALITY);
  EXPECT_EQ(p->constraints.getStatus(0), STATUS_AT_LOWER);
  EXPECT_EQ(p->lowerConstraintBounds[0], 0.0);
  EXPECT_EQ(p->upperConstraintBounds[0], 0.0);
  EXPECT_EQ(p->constraints.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(p->lowerConstraintBounds[1], -1000.0);
  EXPECT_EQ(p->upperConstraintBounds[1], 1000.0);
}

TEST(QProblemAuxiliary, SecondIdenticalEqualityStaysInactive) {
  Qp qp = diagonal(2, 2, 1.0);
  for (int c = 0; c < 2; ++c) {
    qp.a(c, 0) = 1.0;
    qp.a(c, 1) = 2.0;
  }
  qp.lbA = qp.ubA = {3.0, 3.0};
  auto p = std::make_unique<Probe>(2, 2);
  const Outcome o = solve(*p, qp, 0);
  ASSERT_EQ(o.code, RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p->constraints.getStatus(0), STATUS_AT_LOWER);
  EXPECT_EQ(p->constraints.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(p->lowerConstraintBounds[1], 0.0) << "an inactive equality at its Ax";
  EXPECT_EQ(p->upperConstraintBounds[1], 0.0);
}

TEST(QProblemAuxiliary, DualGuessActivatesAConstraint) {
  Qp qp = diagonal(2, 3, 1.0);
  for (int c = 0; c < 3; ++c) qp.a(c, c % 2) = 1.0;
  qp.lbA = {-1.0, -1.0, -1.0};
  qp.ubA = {1.0, 1.0, 1.0};
  std::vector<double> guess(2 + 3, 0.0);
  guess[2 + 2] = 0.7;
  auto p = std::make_unique<Probe>(2, 3);
  const Outcome o = solve(*p, qp, 0, guess.data());
  ASSERT_EQ(o.code, RV_RECALCULATION_LIMIT);
  EXPECT_EQ(p->constraints.getStatus(2), STATUS_AT_LOWER);
  EXPECT_EQ(p->lowerConstraintBounds[2], 0.0);
  EXPECT_EQ(p->upperConstraintBounds[2], 1000.0);
  EXPECT_EQ(o.y[4], 0.7);
  // The auxiliary gradient makes H x + g = A' y with x = 0.
  EXPECT_EQ(p->gradient[0], 0.7);
  EXPECT_EQ(p->gradient[1], 0.0);
}

TEST(QProblemAuxiliary, NullBoundsAndNoConstraints) {
  Qp qp(3, 0);
  qp.H = {2.0, 0.5, 0.0, 0.5, 2.0, 0.5, 0.0, 0.5, 2.0};
  qp.g = {1.0, -2.0, 3.0};
  auto p = std::make_unique<Probe>(3, 0);
  int nWSR = 10;
  std::vector<double> x(3), y(3);
  ASSERT_EQ(p->init(qp.H.data(), qp.g.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nWSR,
                    nullptr, nullptr),
            RV_SUCCESS);
  EXPECT_EQ(nWSR, 0);
  ASSERT_EQ(p->getPrimalSolution(x.data()), RV_SUCCESS);
  ASSERT_EQ(p->getDualSolution(y.data()), RV_SUCCESS);
  EXPECT_TRUE(checkKkt(qp, x.data(), y.data()).ok(kKktTol));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(p->bounds.getType(i), TYPE_BOUNDED) << "a side of exactly 1e12 is a side";
}

// ---------------------------------------------------------------------------------------------
// Other interface behaviour.

TEST(QProblemInterface, GettersRefuseBeforeASolve) {
  auto p = std::make_unique<Probe>(2, 1);
  double buf[3] = {9.0, 9.0, 9.0};
  EXPECT_EQ(p->getPrimalSolution(buf), RV_STANDARD_SOLVER_PROBLEMS);
  EXPECT_EQ(p->getDualSolution(buf), RV_STANDARD_SOLVER_PROBLEMS);
  EXPECT_EQ(buf[0], 9.0);
  EXPECT_EQ(p->getObjVal(), kInf);
  int nWSR = 5;
  double g[2] = {0.0, 0.0};
  EXPECT_EQ(p->hotstart(g, nullptr, nullptr, nullptr, nullptr, nWSR, nullptr),
            RV_PREVIOUS_QP_UNSOLVED);
  EXPECT_EQ(nWSR, 5);
}

TEST(QProblemInterface, ResetAllowsASecondInit) {
  const RandomCase rc = {"again", 5, 3, 41, "lhbe", "lhb", 6.0};
  const Qp qp = makeRandomQp(rc);
  auto p = std::make_unique<Probe>(qp.nV, qp.nC);
  const Outcome first = solve(*p, qp, generousLimit(qp));
  ASSERT_EQ(first.code, RV_SUCCESS);
  ASSERT_EQ(p->reset(), RV_SUCCESS);
  EXPECT_EQ(p->phase, PHASE_START);
  const Outcome second = solve(*p, qp, generousLimit(qp));
  ASSERT_EQ(second.code, RV_SUCCESS);
  EXPECT_EQ(second.nWSR, first.nWSR);
  for (int i = 0; i < qp.nV; ++i) EXPECT_EQ(second.x[i], first.x[i]) << "x" << i;
}

TEST(QProblemInterface, HotstartTargets) {
  const RandomCase rc = {"targets", 5, 3, 71, "lhb", "lhb", 8.0};
  const Qp qp = makeRandomQp(rc);
  {  // the data it already holds: no working-set change, nothing moves
    auto p = std::make_unique<Probe>(qp.nV, qp.nC);
    const Outcome o = solve(*p, qp, generousLimit(qp));
    ASSERT_EQ(o.code, RV_SUCCESS);
    int nWSR = 10;
    ASSERT_EQ(p->hotstart(qp.g.data(), qp.lb.data(), qp.ub.data(), qp.lbA.data(), qp.ubA.data(),
                          nWSR, nullptr),
              RV_SUCCESS);
    EXPECT_EQ(nWSR, 0);
    EXPECT_EQ(p->phase, PHASE_SOLVED);
    std::vector<double> x(qp.nV);
    ASSERT_EQ(p->getPrimalSolution(x.data()), RV_SUCCESS);
    for (int i = 0; i < qp.nV; ++i) EXPECT_EQ(x[i], o.x[i]) << "x" << i;
  }
  {  // null bounds are missing sides: the unconstrained minimiser -H^-1 g
    auto p = std::make_unique<Probe>(qp.nV, qp.nC);
    ASSERT_EQ(solve(*p, qp, generousLimit(qp)).code, RV_SUCCESS);
    int nWSR = generousLimit(qp);
    ASSERT_EQ(p->hotstart(qp.g.data(), nullptr, nullptr, nullptr, nullptr, nWSR, nullptr),
              RV_SUCCESS);
    std::vector<double> x(qp.nV), y(qp.nV + qp.nC);
    ASSERT_EQ(p->getPrimalSolution(x.data()), RV_SUCCESS);
    ASSERT_EQ(p->getDualSolution(y.data()), RV_SUCCESS);
    Qp open(qp.nV, qp.nC);
    open.H = qp.H;
    open.g = qp.g;
    open.A = qp.A;
    const Kkt k = checkKkt(open, x.data(), y.data());
    EXPECT_TRUE(k.ok(kKktTol)) << k;
    for (int i = 0; i < qp.nV + qp.nC; ++i) EXPECT_EQ(y[i], kExact) << "y" << i;
  }
}

TEST(QProblemInterface, VerboseLevelAndTimeOutput) {
  const RandomCase rc = {"verbose", 4, 2, 81, "lhb", "lhb", 6.0};
  const Qp qp = makeRandomQp(rc);
  auto p = std::make_unique<Probe>(qp.nV, qp.nC);
  ASSERT_EQ(p->setPrintLevel(PRINT_VERBOSE), RV_SUCCESS);
  int nWSR = generousLimit(qp);
  double cpuTime = -5.0;
  ASSERT_EQ(p->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                    qp.lbA.data(), qp.ubA.data(), nWSR, nullptr, &cpuTime),
            RV_SUCCESS);
  EXPECT_EQ(cpuTime, 0.0) << "the difference of two constant clock readings";
  p->setPrintLevel(PRINT_SILENT);
}

TEST(QProblemInterface, HotstartToNewDataMatchesAColdStart) {
  const RandomCase rc = {"warm", 6, 4, 51, "lhb", "lhb", 6.0};
  const Qp qp = makeRandomQp(rc);
  Qp moved = qp;
  Rng rng(52);
  for (double& v : moved.g) v += rng.uniform(-3.0, 3.0);
  for (int c = 0; c < moved.nC; ++c)
    if (moved.ubA[c] < kInf) moved.ubA[c] += 0.2;
  auto warm = std::make_unique<Probe>(qp.nV, qp.nC);
  ASSERT_EQ(solve(*warm, qp, generousLimit(qp)).code, RV_SUCCESS);
  int nWSR = generousLimit(qp);
  ASSERT_EQ(warm->hotstart(moved.g.data(), moved.lb.data(), moved.ub.data(), moved.lbA.data(),
                           moved.ubA.data(), nWSR, nullptr),
            RV_SUCCESS);
  std::vector<double> x(qp.nV), y(qp.nV + qp.nC);
  ASSERT_EQ(warm->getPrimalSolution(x.data()), RV_SUCCESS);
  ASSERT_EQ(warm->getDualSolution(y.data()), RV_SUCCESS);
  EXPECT_TRUE(checkKkt(moved, x.data(), y.data()).ok(kKktTol))
      << checkKkt(moved, x.data(), y.data());
  auto cold = std::make_unique<Probe>(qp.nV, qp.nC);
  const Outcome c = solve(*cold, moved, generousLimit(qp));
  ASSERT_EQ(c.code, RV_SUCCESS);
  for (int i = 0; i < qp.nV; ++i) EXPECT_NEAR(x[i], c.x[i], kSolutionTol) << "x" << i;
}

TEST(QProblemInterface, PrintMatrixTwoWritesRowsInFixedWidth) {
  char name[] = "M";
  double values[] = {1.0, -2.5, 3.0, 4.0};
  struct Case {
    int rows, cols;
    const char* expected;
  };
  const Case cases[] = {
      {2, 2, "M = [...\n     1.0000    -2.5000,\n     3.0000     4.0000,\n];\n"},
      {0, 2, "M = [...\n];\n"},
      {2, 0, "M = [...\n,\n,\n];\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    printmatrix2(name, values, c.rows, c.cols);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.rows << " x " << c.cols;
  }
}

TEST(QProblemHeap, InitAllocatesNothing) {
  const RandomCase rc = {"heap", 6, 4, 61, "lhbe", "lhb", 8.0};
  const Qp qp = makeRandomQp(rc);
  if (!qp.fits()) GTEST_SKIP();
  double x[NV], y[NVC];
  int nWSR = generousLimit(qp);
  returnValue r;
  const long before = heap_guard::allocationCount();
  {
    QProblem qpSolver(qp.nV, qp.nC);
    r = qpSolver.init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                      qp.lbA.data(), qp.ubA.data(), nWSR, nullptr, nullptr);
    qpSolver.getPrimalSolution(x);
    qpSolver.getDualSolution(y);
  }
  const long after = heap_guard::allocationCount();
  EXPECT_EQ(r, RV_SUCCESS);
  EXPECT_EQ(after - before, 0);
}

}  // namespace
