// Both QP classes on input that a careless or hostile caller may give: non-finite numbers,
// extreme magnitudes, a Hessian that is not symmetric, crossing bounds, wrong guesses, calls in
// the wrong order. Every call must return, nothing may be written past an array (the sanitizer
// build runs this), and every RV_SUCCESS must come with a point that passes the KKT check below,
// which is written from the optimality conditions alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "QProblem.hpp"
#include "kkt_check.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using kkt::kInfinity;
using kkt::kNoBound;
using kkt::kktViolation;
using kkt::Qp;

class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::phase;
  using QProblemB::stepLength;
};

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::hotstartCount;
  using QProblem::phase;
  using QProblem::stepLength;
};

Qp boxQp(int nV, double h, double g, double lower, double upper) {
  Qp qp;
  qp.nV = nV;
  qp.H.assign(nV * nV, 0.0);
  for (int i = 0; i < nV; ++i) qp.H[i * nV + i] = h;
  qp.g.assign(nV, g);
  qp.lb.assign(nV, lower);
  qp.ub.assign(nV, upper);
  return qp;
}

returnValue initB(QProblemB& p, const Qp& qp, int& nWSR, const double* dualGuess = nullptr) {
  return p.init(qp.H.data(), qp.g.data(), qp.lbp(), qp.ubp(), nWSR, dualGuess, nullptr);
}

returnValue initQ(QProblem& p, const Qp& qp, int& nWSR, const double* dualGuess = nullptr) {
  return p.init(qp.H.data(), qp.g.data(), qp.A.empty() ? nullptr : qp.A.data(), qp.lbp(),
                qp.ubp(), qp.lbAp(), qp.ubAp(), nWSR, dualGuess, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reproducers of faults that once crashed or reported a wrong point as a solution.

TEST(HostileInput, SecondInitWithoutResetIsRefusedAndChangesNothing) {
  if (NV < 24) GTEST_SKIP() << "needs 24 variables";
  const Qp qp = boxQp(24, 1.0, 100.0, -1.0, 1.0);
  auto p = std::make_unique<Probe>(24, 0);
  int nWSR = 100;
  ASSERT_EQ(initQ(*p, qp, nWSR), RV_SUCCESS);
  std::vector<double> before(NV);
  p->getPrimalSolution(before.data());
  ASSERT_NEAR(before[0], -1.0, 1e-12);

  const Qp other = boxQp(24, 2.0, -1.0, -5.0, 5.0);
  nWSR = 100;
  EXPECT_EQ(initQ(*p, other, nWSR), RV_INIT_FAILED);
  EXPECT_EQ(nWSR, 100);
  EXPECT_EQ(p->phase, PHASE_SOLVED);
  std::vector<double> after(NV);
  ASSERT_EQ(p->getPrimalSolution(after.data()), RV_SUCCESS);
  EXPECT_EQ(after, before);

  // After reset the same object solves the other problem.
  ASSERT_EQ(p->reset(), RV_SUCCESS);
  nWSR = 100;
  ASSERT_EQ(initQ(*p, other, nWSR), RV_SUCCESS);
  EXPECT_LE(kktViolation(other, *p), 1.0);
}

// Calls that must be refused with RV_INVALID_ARGUMENTS before anything changes.
TEST(HostileInput, NonFiniteDataIsRefusedByInit) {
  struct Case {
    const char* name;
    void (*spoil)(Qp&, std::vector<double>& dualGuess);
    bool boundsOnly;  // also spoils what the bounds-only class reads
  };
  const Case cases[] = {
      {"NaN in H", [](Qp& q, std::vector<double>&) { q.H[1] = kNaN; }, true},
      {"infinite H", [](Qp& q, std::vector<double>&) { q.H[0] = kInfinity; }, true},
      {"NaN in g", [](Qp& q, std::vector<double>&) { q.g[0] = kNaN; }, true},
      {"infinite g", [](Qp& q, std::vector<double>&) { q.g[1] = -kInfinity; }, true},
      {"NaN in A", [](Qp& q, std::vector<double>&) { q.A[1] = kNaN; }, false},
      {"infinite A", [](Qp& q, std::vector<double>&) { q.A[0] = kInfinity; }, false},
      {"NaN lower bound", [](Qp& q, std::vector<double>&) { q.lb[0] = kNaN; }, true},
      {"NaN upper bound", [](Qp& q, std::vector<double>&) { q.ub[1] = kNaN; }, true},
      {"NaN lower row side", [](Qp& q, std::vector<double>&) { q.lbA[0] = kNaN; }, false},
      {"NaN upper row side", [](Qp& q, std::vector<double>&) { q.ubA[0] = kNaN; }, false},
      {"NaN in the dual guess", [](Qp&, std::vector<double>& d) { d[1] = kNaN; }, true},
      {"NaN in the row guess", [](Qp&, std::vector<double>& d) { d[2] = kNaN; }, false},
      {"infinite dual guess", [](Qp&, std::vector<double>& d) { d[0] = kInfinity; }, true},
  };
  for (const Case& c : cases) {
    Qp qp = boxQp(2, 1.0, 1.0, -1.0, 10.0);
    qp.nC = 1;
    qp.A = {1.0, 1.0};
    qp.lbA = {-3.0};
    qp.ubA = {3.0};
    std::vector<double> dualGuess(3, 0.0);
    c.spoil(qp, dualGuess);
    auto p = std::make_unique<Probe>(2, 1);
    int nWSR = 10;
    EXPECT_EQ(initQ(*p, qp, nWSR, dualGuess.data()), RV_INVALID_ARGUMENTS) << c.name;
    EXPECT_EQ(nWSR, 10) << c.name;
    EXPECT_EQ(p->phase, PHASE_START) << c.name;
    // The same object still takes valid data.
    const Qp good = boxQp(2, 1.0, 1.0, -1.0, 10.0);
    Qp withRow = good;
    withRow.nC = 1;
    withRow.A = {1.0, 1.0};
    withRow.lbA = {-3.0};
    withRow.ubA = {3.0};
    EXPECT_EQ(initQ(*p, withRow, nWSR), RV_SUCCESS) << c.name;

    if (!c.boundsOnly) continue;
    ProbeB b(2);
    nWSR = 10;
    EXPECT_EQ(initB(b, qp, nWSR, dualGuess.data()), RV_INVALID_ARGUMENTS) << c.name;
    EXPECT_EQ(b.phase, PHASE_START) << c.name;
  }
}

TEST(HostileInput, NaNBoundIsNotTakenAsMissing) {
  // lb = NaN was once read as "no lower bound" and gave x = -1 as a solution.
  Qp qp = boxQp(1, 1.0, 1.0, kNaN, 10.0);
  ProbeB b(1);
  int nWSR = 10;
  EXPECT_EQ(initB(b, qp, nWSR), RV_INVALID_ARGUMENTS);
  auto p = std::make_unique<Probe>(1, 0);
  EXPECT_EQ(initQ(*p, qp, nWSR), RV_INVALID_ARGUMENTS);
}

TEST(HostileInput, NonFiniteTargetsAreRefusedByHotstart) {
  Qp qp = boxQp(2, 1.0, 0.5, -1.0, 1.0);
  qp.nC = 1;
  qp.A = {1.0, -1.0};
  qp.lbA = {-0.5};
  qp.ubA = {0.5};
  auto p = std::make_unique<Probe>(2, 1);
  int nWSR = 10;
  ASSERT_EQ(initQ(*p, qp, nWSR), RV_SUCCESS);
  std::vector<double> x(NV);
  p->getPrimalSolution(x.data());
  const int count = p->hotstartCount;

  struct Case {
    const char* name;
    int slot;  // 0 g, 1 lb, 2 ub, 3 lbA, 4 ubA
    double value;
  };
  const Case cases[] = {{"NaN gradient", 0, kNaN},       {"infinite gradient", 0, kInfinity},
                        {"NaN lower bound", 1, kNaN},    {"NaN upper bound", 2, kNaN},
                        {"NaN lower row side", 3, kNaN}, {"NaN upper row side", 4, kNaN}};
  for (const Case& c : cases) {
    Qp t = qp;
    std::vector<double>* slots[] = {&t.g, &t.lb, &t.ub, &t.lbA, &t.ubA};
    (*slots[c.slot])[0] = c.value;
    int more = 10;
    EXPECT_EQ(p->hotstart(t.g.data(), t.lbp(), t.ubp(), t.lbAp(), t.ubAp(), more, nullptr),
              RV_INVALID_ARGUMENTS)
        << c.name;
    EXPECT_EQ(more, 10) << c.name;
    EXPECT_EQ(p->phase, PHASE_SOLVED) << c.name;
    EXPECT_EQ(p->hotstartCount, count) << c.name;
    std::vector<double> still(NV);
    p->getPrimalSolution(still.data());
    EXPECT_EQ(still, x) << c.name;
  }
  ProbeB b(2);
  Qp box = boxQp(2, 1.0, 0.5, -1.0, 1.0);
  nWSR = 10;
  ASSERT_EQ(initB(b, box, nWSR), RV_SUCCESS);
  box.g[1] = kNaN;
  int more = 10;
  EXPECT_EQ(b.hotstart(box.g.data(), box.lbp(), box.ubp(), more, nullptr), RV_INVALID_ARGUMENTS);
}

TEST(HostileInput, ObjectFromARefusedSizeNeverSolves) {
  // QProblem(1, NC + 1) once dropped the last row (x >= 5) and called x = 0 a solution.
  Qp qp = boxQp(1, 1.0, 0.0, -kNoBound, kNoBound);
  qp.nC = NC + 1;
  qp.A.assign(NC + 1, 0.0);
  qp.lbA.assign(NC + 1, -1.0);
  qp.ubA.assign(NC + 1, 1.0);
  qp.A[NC] = 1.0;
  qp.lbA[NC] = 5.0;
  qp.ubA[NC] = kNoBound;
  auto p = std::make_unique<Probe>(1, NC + 1);
  int nWSR = 10;
  EXPECT_EQ(initQ(*p, qp, nWSR), RV_INVALID_ARGUMENTS);
  EXPECT_EQ(p->phase, PHASE_START);
  std::vector<double> x(NV, 7.0);
  EXPECT_EQ(p->getPrimalSolution(x.data()), RV_STANDARD_SOLVER_PROBLEMS);
  EXPECT_EQ(x[0], 7.0);
}

// Inputs that once ended in RV_SUCCESS at a point that is not a solution. Each must now either
// fail, or succeed at a point that passes the KKT check.
TEST(HostileInput, NoSuccessAtAWrongPoint) {
  struct Case {
    const char* name;
    Qp qp;
    std::vector<double> dualGuess;  // empty: none
    returnValue expected;
  };
  Qp hugeGradient = boxQp(1, 1.0, 1e300, -1.0, 1.0);
  Qp hugeRow = boxQp(1, 1.0, 0.0, -kNoBound, kNoBound);
  hugeRow.g = {-1.0};
  hugeRow.nC = 1;
  hugeRow.A = {1e300};
  hugeRow.lbA = {-0.5};
  hugeRow.ubA = {0.5};
  Qp unsymmetric = boxQp(2, 2.0, 1.0, -10.0, 10.0);
  unsymmetric.H = {2.0, 0.0, 1.5, 2.0};
  // A dual guess with more active elements than free variables.
  Qp guessed = boxQp(1, 0.09448035284051362, -0.003853611038181836, -0.48763490186436886,
                     0.2491946936292626);
  guessed.nC = 1;
  guessed.A = {-0.11840776102449357};
  guessed.lbA = {-0.6936557935349125};
  guessed.ubA = {1.0242999518391753};
  const Case cases[] = {
      {"gradient 1e300", hugeGradient, {}, RV_KKT_NOT_SATISFIED},
      {"row 1e300", hugeRow, {}, RV_KKT_NOT_SATISFIED},
      {"unsymmetric Hessian", unsymmetric, {}, RV_KKT_NOT_SATISFIED},
      {"dependent dual guess", guessed, {-2.9638319974094607, -1.9594545080359906}, RV_SUCCESS},
  };
  for (const Case& c : cases) {
    auto p = std::make_unique<Probe>(c.qp.nV, c.qp.nC);
    int nWSR = 50;
    const returnValue r = initQ(*p, c.qp, nWSR, c.dualGuess.empty() ? nullptr : c.dualGuess.data());
    EXPECT_EQ(r, c.expected) << c.name;
    if (r == RV_SUCCESS) {
    EXPECT_LE(kktViolation(c.qp, *p), 1.0) << c.name;
  }
    if (c.qp.nC == 0) {
      ProbeB b(c.qp.nV);
      nWSR = 50;
      const returnValue rb = initB(b, c.qp, nWSR);
      EXPECT_EQ(rb, c.expected) << c.name << " (bounds only)";
      if (rb == RV_SUCCESS) {
    EXPECT_LE(kktViolation(c.qp, b), 1.0) << c.name;
  }
    }
  }
  // The minimiser of the guessed case lies strictly inside its bounds.
  auto p = std::make_unique<Probe>(1, 1);
  int nWSR = 50;
  const double guess[] = {-2.9638319974094607, -1.9594545080359906};
  ASSERT_EQ(initQ(*p, guessed, nWSR, guess), RV_SUCCESS);
  double x = 0.0;
  p->getPrimalSolution(&x);
  EXPECT_NEAR(x, 0.003853611038181836 / 0.09448035284051362, 1e-12);
}

TEST(HostileInput, CrossingHotstartTargetsEndInfeasible) {
  // Solved on [-1, 1], then asked for lb > ub: no point meets that target.
  const Qp box = boxQp(2, 1.0, 0.5, -1.0, 1.0);
  ProbeB b(2);
  int nWSR = 10;
  ASSERT_EQ(initB(b, box, nWSR), RV_SUCCESS);
  std::vector<double> x(NV);
  b.getPrimalSolution(x.data());
  const double lower[] = {2.0, -1.0};
  const double upper[] = {-2.0, 1.0};
  int more = 10;
  ASSERT_EQ(b.stepLength, 1.0);  // the full last step of init
  EXPECT_EQ(b.hotstart(box.g.data(), lower, upper, more, nullptr), RV_HOMOTOPY_INFEASIBLE);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(b.stepLength, 0.0);
  EXPECT_EQ(b.phase, PHASE_STEP_DONE);
  std::vector<double> still(NV);
  EXPECT_EQ(b.getPrimalSolution(still.data()), RV_SUCCESS);
  EXPECT_EQ(still, x);

  // The same for a constraint row of the general class.
  Qp qp = box;
  qp.nC = 1;
  qp.A = {1.0, 1.0};
  qp.lbA = {-1.0};
  qp.ubA = {1.0};
  auto p = std::make_unique<Probe>(2, 1);
  nWSR = 10;
  ASSERT_EQ(initQ(*p, qp, nWSR), RV_SUCCESS);
  const double lowerRow[] = {0.75};
  const double upperRow[] = {0.25};
  more = 10;
  EXPECT_EQ(p->hotstart(qp.g.data(), qp.lbp(), qp.ubp(), lowerRow, upperRow, more, nullptr),
            RV_HOMOTOPY_INFEASIBLE);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(p->stepLength, 0.0);
  EXPECT_EQ(p->phase, PHASE_STEP_DONE);
}

// ---------------------------------------------------------------------------------------------
// Seeded random hostile input.

class Hostile {
 public:
  explicit Hostile(unsigned seed) : rng_(seed) {}

  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }

  // A number that is now and then not a number, infinite, huge or tiny.
  double value(double spoil) {
    if (!chance(spoil)) return uniform(-3.0, 3.0);
    switch (integer(0, 5)) {
      case 0: return kNaN;
      case 1: return chance(0.5) ? kInfinity : -kInfinity;
      case 2: return (chance(0.5) ? 1.0 : -1.0) * std::pow(10.0, uniform(100.0, 300.0));
      case 3: return (chance(0.5) ? 1.0 : -1.0) * std::pow(10.0, -uniform(100.0, 300.0));
      case 4: return 0.0;
      default: return (chance(0.5) ? 1.0 : -1.0) * kNoBound;
    }
  }

  // sound: a convex, feasible problem with finite data and sides that never cross.
  Qp problem(int nV, int nC, bool sound = false) {
    const double spoil = (!sound && chance(0.3)) ? uniform(0.0, 0.15) : 0.0;
    Qp qp;
    qp.nV = nV;
    qp.nC = nC;
    // M'M + shift I, with an entry spoiled now and then; sometimes not symmetric.
    std::vector<double> M(nV * nV);
    for (double& m : M) m = uniform(-1.0, 1.0);
    qp.H.assign(nV * nV, 0.0);
    for (int i = 0; i < nV; ++i) {
      for (int j = 0; j < nV; ++j) {
        double s = 0.0;
        for (int k = 0; k < nV; ++k) s += M[k * nV + i] * M[k * nV + j];
        qp.H[i * nV + j] = s + (i == j ? 0.1 : 0.0);
      }
    }
    if (!sound && chance(0.15)) qp.H[integer(0, nV * nV - 1)] += uniform(-2.0, 2.0);
    for (double& h : qp.H) {
      if (chance(spoil / 4)) h = value(1.0);
    }
    qp.g.resize(nV);
    for (double& v : qp.g) v = value(spoil);
    qp.A.resize(nC * nV);
    for (double& v : qp.A) v = value(spoil);
    sides(qp.lb, qp.ub, nV, spoil, sound);
    sides(qp.lbA, qp.ubA, nC, spoil, sound);
    if (sound) {
      // Rows around a point inside the bounds keep the problem feasible.
      std::vector<double> inside(nV);
      for (int j = 0; j < nV; ++j) {
        const double lo = qp.lb.empty() ? -1.0 : std::max(qp.lb[j], -kNoBound);
        const double hi = qp.ub.empty() ? 1.0 : std::min(qp.ub[j], kNoBound);
        inside[j] = (lo > -kNoBound && hi < kNoBound) ? 0.5 * (lo + hi)
                    : (lo > -kNoBound)                ? lo
                    : (hi < kNoBound)                 ? hi
                                                      : 0.0;
      }
      for (int c = 0; c < nC && !qp.lbA.empty(); ++c) {
        double ax = 0.0;
        for (int j = 0; j < nV; ++j) ax += qp.A[c * nV + j] * inside[j];
        const double w = qp.ubA[c] - qp.lbA[c];
        qp.lbA[c] = ax - (w > 0.0 && w < 1e6 ? 0.5 * w : 0.0);
        qp.ubA[c] = ax + (w > 0.0 && w < 1e6 ? 0.5 * w : 0.0);
        if (chance(0.2)) qp.lbA[c] = -kNoBound;
      }
    }
    return qp;
  }

  std::vector<double> guess(int n) {
    std::vector<double> d(n);
    for (double& v : d) v = chance(0.5) ? 0.0 : value(0.1) * 5.0;
    return d;
  }

 private:
  // Lower and upper sides: missing, one-sided, equal, crossing or spoiled; or no arrays at all.
  void sides(std::vector<double>& lower, std::vector<double>& upper, int n, double spoil,
             bool sound) {
    lower.clear();
    upper.clear();
    if (!sound && chance(0.1)) return;
    lower.resize(n);
    upper.resize(n);
    for (int i = 0; i < n; ++i) {
      const double a = uniform(-3.0, 3.0);
      const double w = uniform(0.0, 3.0);
      lower[i] = a - w;
      upper[i] = a + w;
      switch (integer(0, 9)) {
        case 0: lower[i] = -kNoBound; break;
        case 1: upper[i] = 1e20; break;
        case 2: upper[i] = lower[i]; break;
        case 3: if (!sound && chance(0.3)) std::swap(lower[i], upper[i]); break;
        default: break;
      }
      if (chance(spoil)) lower[i] = value(1.0);
      if (chance(spoil)) upper[i] = value(1.0);
    }
  }

  std::mt19937 rng_;
};

std::string describe(const char* n, const std::vector<double>& v) {
  std::string s = std::string("\n ") + n + ":";
  char buf[40];
  for (double d : v) {
    std::snprintf(buf, sizeof buf, " %.17g", d);
    s += buf;
  }
  return s;
}

std::string describe(const Qp& qp) {
  std::string s = " nV " + std::to_string(qp.nV) + " nC " + std::to_string(qp.nC);
  auto list = [&](const char* n, const std::vector<double>& v) {
    s += std::string("\n ") + n + ":";
    char buf[40];
    for (double d : v) {
      std::snprintf(buf, sizeof buf, " %.17g", d);
      s += buf;
    }
  };
  list("H", qp.H);
  list("g", qp.g);
  list("A", qp.A);
  list("lb", qp.lb);
  list("ub", qp.ub);
  list("lbA", qp.lbA);
  list("ubA", qp.ubA);
  return s;
}

// Successes must pass the KKT check; every other code is allowed, and the object must stay
// usable for the next call.
// classified: the data that init got, which decide the sides of the working sets.
void expectSoundResult(returnValue r, const Qp& qp, const Qp& classified, const QProblemB& p,
                       const std::string& what) {
  EXPECT_GE(static_cast<int>(r), 0) << what;
  EXPECT_LE(static_cast<int>(r), 103) << what;
  if (r == RV_SUCCESS) {
    std::vector<double> x(NV), y(NVC);
    p.getPrimalSolution(x.data());
    p.getDualSolution(y.data());
    x.resize(qp.nV);
    y.resize(qp.nV);
    EXPECT_LE(kktViolation(qp, classified, p), 1.0) << what << describe(qp) << describe("x", x) << describe("y", y);
  }
}

void expectSoundResult(returnValue r, const Qp& qp, const Qp& classified, const QProblem& p,
                       const std::string& what) {
  EXPECT_GE(static_cast<int>(r), 0) << what;
  EXPECT_LE(static_cast<int>(r), 103) << what;
  if (r == RV_SUCCESS) {
    EXPECT_LE(kktViolation(qp, classified, p), 1.0) << what << describe(qp);
  }
}

TEST(HostileInput, RandomGeneralQpsNeverSucceedAtAWrongPoint) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Hostile h(seed);
    const int nV = h.integer(1, NV);
    const int nC = h.integer(0, NC);
    const Qp qp = h.problem(nV, nC);
    const std::string name = "seed " + std::to_string(seed);
    auto p = std::make_unique<Probe>(nV, nC);

    // A hotstart before any init.
    int nWSR = h.integer(0, 5 * (nV + nC));
    EXPECT_EQ(p->hotstart(qp.g.data(), qp.lbp(), qp.ubp(), qp.lbAp(), qp.ubAp(), nWSR, nullptr),
              RV_PREVIOUS_QP_UNSOLVED)
        << name;

    std::vector<double> dual;
    if (h.chance(0.4)) dual = h.guess(nV + nC);
    nWSR = h.chance(0.1) ? h.integer(0, 3) : 5 * (nV + nC);
    returnValue r = initQ(*p, qp, nWSR, dual.empty() ? nullptr : dual.data());
    expectSoundResult(r, qp, qp, *p, name + " init");

    // A second init without reset (it solves only when the first one refused its data), then
    // hotstarts to other targets with the matrices that the object holds.
    Qp held = qp;
    if (h.chance(0.3)) {
      const Qp other = h.problem(nV, nC);
      nWSR = 5 * (nV + nC);
      const returnValue again = initQ(*p, other, nWSR);
      if (r != RV_INVALID_ARGUMENTS) {
        EXPECT_TRUE(again == RV_INIT_FAILED || again == RV_INVALID_ARGUMENTS) << name << ": " << again;
      } else if (again != RV_INVALID_ARGUMENTS) {
        held = other;
        expectSoundResult(again, other, other, *p, name + " second init");
      }
    }
    for (int k = 0; k < 3; ++k) {
      Qp target = h.problem(nV, nC);
      target.H = held.H;
      target.A = held.A;
      nWSR = 5 * (nV + nC);
      r = p->hotstart(target.g.data(), target.lbp(), target.ubp(), target.lbAp(), target.ubAp(),
                      nWSR, nullptr);
      expectSoundResult(r, target, held, *p, name + " hotstart " + std::to_string(k));
    }
    ASSERT_EQ(p->reset(), RV_SUCCESS) << name;
    nWSR = 5 * (nV + nC);
    r = initQ(*p, qp, nWSR);
    expectSoundResult(r, qp, qp, *p, name + " init after reset");
  }
}

// On sound data, a dual guess with arbitrary signs (more active elements than free variables,
// dependent rows) only changes the start: a success is the solution that a cold start finds.
TEST(HostileInput, RandomDualGuessesStillReachTheSolution) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Hostile h(5000 + seed);
    const int nV = h.integer(1, NV);
    const int nC = h.integer(0, NC);
    const Qp qp = h.problem(nV, nC, true);
    std::vector<double> dual(nV + nC);
    for (double& d : dual) d = h.chance(0.3) ? 0.0 : h.uniform(-3.0, 3.0);
    auto guessed = std::make_unique<Probe>(nV, nC);
    int nWSR = 10 * (nV + nC);
    const returnValue r = initQ(*guessed, qp, nWSR, dual.data());
    EXPECT_NE(r, RV_KKT_NOT_SATISFIED) << "seed " << seed;
    if (r != RV_SUCCESS) continue;
    EXPECT_LE(kktViolation(qp, *guessed), 1.0) << "seed " << seed;

    auto cold = std::make_unique<Probe>(nV, nC);
    nWSR = 10 * (nV + nC);
    if (initQ(*cold, qp, nWSR) != RV_SUCCESS) continue;
    std::vector<double> x(NV), xCold(NV);
    guessed->getPrimalSolution(x.data());
    cold->getPrimalSolution(xCold.data());
    for (int i = 0; i < nV; ++i) EXPECT_NEAR(x[i], xCold[i], 1e-6) << "seed " << seed << " x" << i;
  }
}

TEST(HostileInput, RandomBoundsOnlyQpsNeverSucceedAtAWrongPoint) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Hostile h(1000 + seed);
    const int nV = h.integer(1, NV);
    const Qp qp = h.problem(nV, 0);
    const std::string name = "seed " + std::to_string(seed);
    ProbeB b(nV);
    std::vector<double> dual;
    if (h.chance(0.4)) dual = h.guess(nV);
    int nWSR = h.chance(0.1) ? h.integer(0, 3) : 5 * nV;
    returnValue r = initB(b, qp, nWSR, dual.empty() ? nullptr : dual.data());
    expectSoundResult(r, qp, qp, b, name + " init");
    Qp held = qp;
    if (h.chance(0.3)) {
      const Qp other = h.problem(nV, 0);
      nWSR = 5 * nV;
      const returnValue again = initB(b, other, nWSR);
      if (r != RV_INVALID_ARGUMENTS) {
        EXPECT_TRUE(again == RV_INIT_FAILED || again == RV_INVALID_ARGUMENTS) << name << ": " << again;
      } else if (again != RV_INVALID_ARGUMENTS) {
        held = other;
        expectSoundResult(again, other, other, b, name + " second init");
      }
    }
    for (int k = 0; k < 3; ++k) {
      Qp target = h.problem(nV, 0);
      target.H = held.H;
      nWSR = 5 * nV;
      r = b.hotstart(target.g.data(), target.lbp(), target.ubp(), nWSR, nullptr);
      expectSoundResult(r, target, held, b, name + " hotstart " + std::to_string(k));
    }
  }
}

}  // namespace
