// The solution certificate that decides between RV_SUCCESS and RV_KKT_NOT_SATISFIED at the end
// of a homotopy: every gradient row is judged on its own scale, so that a row of large magnitude
// or data that are small throughout hide no error, and the sides it checks are those that the
// working sets use. Each case is also judged by the independent KKT check: what is certified
// passes it, what is refused fails it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "QProblem.hpp"
#include "degenerate_qp.hpp"
#include "kkt_check.hpp"

namespace {

using degenerate::DegenerateQp;
using kkt::kNoBound;
using kkt::Qp;

constexpr double kExact = 0.0;
constexpr double kSolutionTol = 1e-8;  // distance to the manufactured optimum

class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::certificateProblem;
  using QProblemB::dualSolution;
  using QProblemB::hessian;
  using QProblemB::isSolutionCertified;
  using QProblemB::primalSolution;
};

// The degenerate QP, its H and g scaled, and optionally a seventh variable that no row touches
// and H couples to x0 only by `coupling`.
enum class Extra { kNone, kFree, kFixed };

struct Built {
  Qp qp;
  std::vector<double> optimum;
};

Built degenerateWithExtra(double delta, double scale, Extra extra, double h66, double g6,
                          double coupling) {
  const DegenerateQp d(delta);
  const int n = degenerate::kVariables;
  const int m = degenerate::kConstraints;
  const int nV = extra == Extra::kNone ? n : n + 1;
  Built b;
  Qp& qp = b.qp;
  qp.nV = nV;
  qp.nC = m;
  qp.H.assign(nV * nV, 0.0);
  qp.g.assign(nV, 0.0);
  qp.A.assign(m * nV, 0.0);
  qp.lb.assign(nV, 0.0);
  qp.ub.assign(nV, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) qp.H[i * nV + j] = scale * d.H[i * n + j];
    qp.g[i] = scale * d.g[i];
    qp.lb[i] = d.lb[i];
    qp.ub[i] = d.ub[i];
    b.optimum.push_back(d.x[i]);
  }
  for (int r = 0; r < m; ++r) {
    for (int j = 0; j < n; ++j) qp.A[r * nV + j] = d.A[r * n + j];
  }
  qp.lbA.assign(d.lbA, d.lbA + m);
  qp.ubA.assign(d.ubA, d.ubA + m);
  if (extra != Extra::kNone) {
    qp.H[n] = coupling;
    qp.H[n * nV] = coupling;
  }
  if (extra == Extra::kFree) {
    qp.H[n * nV + n] = h66;
    qp.g[n] = g6;
    qp.lb[n] = -1e300;
    qp.ub[n] = 1e300;
    b.optimum.push_back(-g6 / h66);
  } else if (extra == Extra::kFixed) {
    qp.H[n * nV + n] = h66;
    qp.g[n] = g6;
    qp.lb[n] = 1.0;
    qp.ub[n] = 1.0;
    b.optimum.push_back(1.0);
  }
  return b;
}

TEST(SolutionCertificate, OneRowsScaleHidesNoErrorInAnother) {
  if (NV < degenerate::kVariables + 1 || NC < degenerate::kConstraints) {
    GTEST_SKIP() << "needs capacities 7 and 4";
  }
  struct Case {
    const char* name;
    double delta;  // distance of the degenerate rows from dependence
    double scale;  // factor on H and g
    Extra extra;
    double h66, g6, coupling;
    returnValue code;
  };
  const Case cases[] = {
      {"rows 1e-13, decoupled free x6 with g6 2e4", 1e-13, 1.0, Extra::kFree, 1.0, 2e4, 0.0,
       RV_KKT_NOT_SATISFIED},
      {"rows 1e-13, decoupled free x6 with g6 1e8", 1e-13, 1.0, Extra::kFree, 1.0, 1e8, 0.0,
       RV_KKT_NOT_SATISFIED},
      // However small, a coupling to x6 lends x0 none of x6's magnitude.
      {"rows 1e-13, free x6 with g6 1e8, H06 1e-300", 1e-13, 1.0, Extra::kFree, 1.0, 1e8, 1e-300,
       RV_KKT_NOT_SATISFIED},
      {"rows 1e-13, free x6 with g6 1e8, H06 1e-200", 1e-13, 1.0, Extra::kFree, 1.0, 1e8, 1e-200,
       RV_KKT_NOT_SATISFIED},
      {"rows 1e-13, free x6 with g6 1e8, H06 1e-30", 1e-13, 1.0, Extra::kFree, 1.0, 1e8, 1e-30,
       RV_KKT_NOT_SATISFIED},
      {"rows 1e-13, x6 fixed at 1 with H66 1e20", 1e-13, 1.0, Extra::kFixed, 1e20, 2e4, 0.0,
       RV_KKT_NOT_SATISFIED},
      {"rows 1e-13, H and g scaled by 1e-5", 1e-13, 1e-5, Extra::kNone, 0.0, 0.0, 0.0,
       RV_KKT_NOT_SATISFIED},
      {"independent rows, decoupled free x6 with g6 2e4", 1.0, 1.0, Extra::kFree, 1.0, 2e4, 0.0,
       RV_SUCCESS},
      {"independent rows, x6 fixed at 1 with H66 1e20", 1.0, 1.0, Extra::kFixed, 1e20, 2e4, 0.0,
       RV_SUCCESS},
      {"independent rows, H and g scaled by 1e-5", 1.0, 1e-5, Extra::kNone, 0.0, 0.0, 0.0,
       RV_SUCCESS},
  };
  for (const Case& c : cases) {
    const Built b = degenerateWithExtra(c.delta, c.scale, c.extra, c.h66, c.g6, c.coupling);
    const Qp& qp = b.qp;
    auto solver = std::make_unique<QProblem>(qp.nV, qp.nC);
    int nWSR = 3 * (qp.nV + qp.nC);
    const returnValue code =
        solver->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lb.data(), qp.ub.data(),
                     qp.lbA.data(), qp.ubA.data(), nWSR, nullptr, nullptr);
    EXPECT_EQ(code, c.code) << c.name;

    std::vector<double> x(NV);
    ASSERT_EQ(solver->getPrimalSolution(x.data()), RV_SUCCESS) << c.name;
    double distance = 0.0;
    for (int i = 0; i < qp.nV; ++i) {
      distance =
          std::max(distance, std::fabs(x[i] - b.optimum[i]) / (1.0 + std::fabs(b.optimum[i])));
    }
    const double violation = kkt::kktViolation(qp, *solver);
    if (code == RV_SUCCESS) {
      EXPECT_LE(violation, 1.0) << c.name;
      EXPECT_LT(distance, kSolutionTol) << c.name;
    } else {
      // What was refused is indeed no solution, and the independent check says so too where
      // no coupling to x6 merges its blocks.
      if (c.coupling == 0.0) {
        EXPECT_GT(violation, 1.0) << c.name;
      }
      EXPECT_GT(distance, kSolutionTol) << c.name;
    }
  }
}

// The certificate on its own, at points set by hand on a bounds-only object whose variables are
// all free: a row of magnitude 1 beside one of 1e150, and data of magnitude 1e-9 throughout.
TEST(SolutionCertificate, RowsAreJudgedOnTheirOwnScale) {
  struct Case {
    const char* name;
    int nV;
    std::vector<double> H, g, x;
    BooleanType certified;
  };
  const Case cases[] = {
      {"x1 off by 1 beside a row of 1e150", 2, {1, 0, 0, 1}, {1e150, 1}, {-1e150, 0}, BOOL_FALSE},
      {"both rows stationary", 2, {1, 0, 0, 1}, {1e150, 1}, {-1e150, -1}, BOOL_TRUE},
      {"data of 1e-9, x off by 1", 1, {1e-9}, {1e-9}, {0}, BOOL_FALSE},
      {"data of 1e-9, stationary", 1, {1e-9}, {1e-9}, {-1}, BOOL_TRUE},
      {"all data zero", 1, {0}, {0}, {0}, BOOL_TRUE},
  };
  for (const Case& c : cases) {
    if (NV < c.nV) continue;
    ProbeB p(c.nV);
    // A zero Hessian does not factorise; the certificate reads H only.
    std::vector<double> H = c.H;
    for (int i = 0; i < c.nV; ++i) H[i * c.nV + i] = H[i * c.nV + i] != 0.0 ? H[i * c.nV + i] : 1.0;
    const std::vector<double> lb(c.nV, -1e300), ub(c.nV, 1e300);
    int nWSR = 0;  // the auxiliary QP only: every variable free
    ASSERT_EQ(p.init(H.data(), c.g.data(), lb.data(), ub.data(), nWSR, nullptr, nullptr),
              RV_RECALCULATION_LIMIT)
        << c.name;
    for (int i = 0; i < c.nV; ++i) {
      for (int j = 0; j < c.nV; ++j) {
        p.hessian[i * NV + j] = c.H[i * c.nV + j];
      }
      p.primalSolution[i] = c.x[i];
      p.dualSolution[i] = 0.0;
    }
    EXPECT_EQ(p.isSolutionCertified(c.g.data(), lb.data(), ub.data(), nullptr), c.certified)
        << c.name;
  }
}

// Sides at or beyond the no-bound value: the working sets make a side of every bounded element
// unless no element of its set has a finite side of that kind, so a solution may end on one.
TEST(SolutionCertificate, SidesAreThoseOfTheWorkingSets) {
  if (NV < 2) GTEST_SKIP() << "needs 2 variables";
  Qp qp;
  qp.nV = 2;
  qp.H = {1, 0, 0, 1};
  qp.g = {0, 2e12};
  qp.lb = {-1, -kNoBound};
  qp.ub = {1, 5};

  ProbeB b(2);
  int nWSR = 10;
  ASSERT_EQ(b.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
  double x[2] = {};
  double y[2] = {};
  ASSERT_EQ(b.getPrimalSolution(x), RV_SUCCESS);
  ASSERT_EQ(b.getDualSolution(y), RV_SUCCESS);
  EXPECT_EQ(x[0], kExact);
  EXPECT_EQ(x[1], -kNoBound);  // on its lower side
  EXPECT_EQ(y[1], 1e12);
  EXPECT_LE(kkt::kktViolation(qp, b), 1.0);

  auto q = std::make_unique<QProblem>(2, 0);
  nWSR = 10;
  ASSERT_EQ(q->init(qp.H.data(), qp.g.data(), nullptr, qp.lb.data(), qp.ub.data(), nullptr, nullptr,
                    nWSR, nullptr, nullptr),
            RV_SUCCESS);
  ASSERT_EQ(q->getPrimalSolution(x), RV_SUCCESS);
  EXPECT_EQ(x[1], -kNoBound);

  // With no finite lower bound anywhere the lower sides are not used: the same gradient then has
  // no solution at -1e12, and a multiplier there is not accepted.
  qp.lb = {-kNoBound, -kNoBound};
  ProbeB none(2);
  nWSR = 10;
  const returnValue code =
      none.init(qp.H.data(), qp.g.data(), qp.lb.data(), qp.ub.data(), nWSR, nullptr, nullptr);
  EXPECT_EQ(code, RV_SUCCESS);
  ASSERT_EQ(none.getPrimalSolution(x), RV_SUCCESS);
  EXPECT_EQ(x[1], -2e12);
  none.primalSolution[1] = -kNoBound;
  none.dualSolution[1] = 1e12;
  EXPECT_EQ(none.isSolutionCertified(qp.g.data(), qp.lb.data(), qp.ub.data(), nullptr), BOOL_FALSE);

  // A finite lower side given later to hotstart is not followed, so an end below it is refused.
  none.primalSolution[1] = -2e12;
  none.dualSolution[1] = 0.0;
  const double lower[] = {-1, -1};
  nWSR = 10;
  EXPECT_EQ(none.hotstart(qp.g.data(), lower, qp.ub.data(), nWSR, nullptr), RV_KKT_NOT_SATISFIED);
  ASSERT_EQ(none.getPrimalSolution(x), RV_SUCCESS);
  EXPECT_LT(x[1], -1.0);
}

// Problems with a known optimum on which earlier certificates refused the optimum or accepted a
// wrong end. A success must lie at the optimum; a refusal must be of an end away from it.
TEST(SolutionCertificate, KnownProblemsEndWithTheRightOutcome) {
  if (NV < 2 || NC < 1) GTEST_SKIP() << "needs 2 variables and 1 row";
  struct Case {
    const char* name;
    Qp qp;
    std::vector<double> dualGuess;  // empty: none
    bool boundsOnly;                // solved by QProblemB
    std::vector<double> optimum;
    returnValue code;
  };
  // A published test problem (n = 2, m = 1): optimum (2, 0), objective -99.96 with its constant
  // -100. The row is active on the way and inactive at the end.
  Qp hs21;
  hs21.nV = 2;
  hs21.nC = 1;
  hs21.H = {0.02, 0, 0, 2};
  hs21.g = {0, 0};
  hs21.A = {10, -1};
  hs21.lb = {2, -50};
  hs21.ub = {50, 50};
  hs21.lbA = {10};
  hs21.ubA = {1e12};
  // H = I, g = (1, 0), bounds +-10: a dual guess of the second bound is kept as given.
  Qp box;
  box.nV = 2;
  box.H = {1, 0, 0, 1};
  box.g = {1, 0};
  box.lb = {-10, -10};
  box.ub = {10, 10};
  // Tiny data: min (x0 - 3s)^2 + (x1 - 3s)^2 with x0 + x1 <= 2s, optimum (s, s). At s = 1e-6 the
  // homotopy's relaxed start leaves the end within 1e-8 of it; at s = 1e-9 it leaves 2.5e-5,
  // which is no solution at that scale.
  auto tiny = [](double s) {
    Qp q;
    q.nV = 2;
    q.nC = 1;
    q.H = {2, 0, 0, 2};
    q.g = {-6 * s, -6 * s};
    q.A = {1, 1};
    q.lb = {-10 * s, -10 * s};
    q.ub = {10 * s, 10 * s};
    q.lbA = {-kNoBound};
    q.ubA = {2 * s};
    return q;
  };
  const Case cases[] = {
      {"published problem with a row inactive at the end", hs21, {}, false, {2, 0}, RV_SUCCESS},
      {"kept dual guess 1e-60 on an inactive bound", box, {0, 1e-60}, true, {-1, 0}, RV_SUCCESS},
      {"kept dual guess 2e-50 on an inactive bound", box, {0, 2e-50}, true, {-1, 0}, RV_SUCCESS},
      {"tiny data of 1e-6", tiny(1e-6), {}, false, {1e-6, 1e-6}, RV_SUCCESS},
      {"tiny data of 1e-9", tiny(1e-9), {}, false, {1e-9, 1e-9}, RV_KKT_NOT_SATISFIED},
  };
  for (const Case& c : cases) {
    const Qp& qp = c.qp;
    const double* guess = c.dualGuess.empty() ? nullptr : c.dualGuess.data();
    std::vector<double> x(NV);
    int nWSR = 10 * (qp.nV + qp.nC);
    returnValue code;
    if (c.boundsOnly) {
      ProbeB b(qp.nV);
      code = b.init(qp.H.data(), qp.g.data(), qp.lbp(), qp.ubp(), nWSR, guess, nullptr);
      ASSERT_EQ(b.getPrimalSolution(x.data()), RV_SUCCESS) << c.name;
    } else {
      auto q = std::make_unique<QProblem>(qp.nV, qp.nC);
      code = q->init(qp.H.data(), qp.g.data(), qp.A.data(), qp.lbp(), qp.ubp(), qp.lbAp(),
                     qp.ubAp(), nWSR, guess, nullptr);
      ASSERT_EQ(q->getPrimalSolution(x.data()), RV_SUCCESS) << c.name;
    }
    EXPECT_EQ(code, c.code) << c.name;
    double scale = 0.0;
    double distance = 0.0;
    for (int i = 0; i < qp.nV; ++i) {
      scale = std::max(scale, std::fabs(c.optimum[i]));
      distance = std::max(distance, std::fabs(x[i] - c.optimum[i]));
    }
    if (code == RV_SUCCESS) {
      EXPECT_LE(distance, kSolutionTol * scale) << c.name;
    } else {
      EXPECT_GT(distance, kSolutionTol * scale) << c.name;
    }
  }
}

// Each tolerance of the certificate, with a point just inside and one just outside it, on one
// free variable with H = 1 and no bounds: the cheap test alone (OWN_SCALE_TOL of the row's
// magnitude), the whole certificate at g = -1 (the end within CERTIFICATE_TOL of the refined
// solution), and at g = 0 after a path of scale 1 (the floor of CERTIFICATE_FLOOR).
TEST(SolutionCertificate, EachToleranceHasItsEdge) {
  struct Case {
    const char* name;
    double g, x;
    bool cheapTestOnly;
    bool certified;
  };
  const Case cases[] = {
      // magnitude |g| + |x| = 2: the cheap test allows 2e-10.
      {"cheap test, 1.9e-10 off", -1.0, 1.0 + 1.9e-10, true, true},
      {"cheap test, 2.1e-10 off", -1.0, 1.0 + 2.1e-10, true, false},
      // the refined solution is 1 exactly: 1e-8 of its row's terms (2) plus the floor (2e-10).
      {"certificate, 2.0e-8 off", -1.0, 1.0 + 2.0e-8, false, true},
      {"certificate, 2.05e-8 off", -1.0, 1.0 + 2.05e-8, false, false},
      // at g = 0 the refined solution is 0 and only the floor of the path's scale remains.
      {"floor, 0.9e-10 off", 0.0, 0.9e-10, false, true},
      {"floor, 1.1e-10 off", 0.0, 1.1e-10, false, false},
  };
  for (const Case& c : cases) {
    ProbeB p(1);
    const double H = 1.0;
    const double lb = -1e300;
    const double ub = 1e300;
    int nWSR = 0;  // the auxiliary QP only: the variable free
    ASSERT_EQ(p.init(&H, &c.g, &lb, &ub, nWSR, nullptr, nullptr), RV_RECALCULATION_LIMIT)
        << c.name;
    p.primalSolution[0] = c.x;
    p.dualSolution[0] = 0.0;
    certificate::PathScale path;
    path.clear();
    path.x[0] = 1.0;
    path.data = 1.0;
    if (c.cheapTestOnly) {
      const certificate::Problem problem = p.certificateProblem(&c.g, &lb, &ub, &path);
      EXPECT_EQ(certificate::meetsOwnScale(problem, p.primalSolution, p.dualSolution),
                c.certified)
          << c.name;
    } else {
      EXPECT_EQ(p.isSolutionCertified(&c.g, &lb, &ub, &path) == BOOL_TRUE, c.certified)
          << c.name;
    }
  }
}

}  // namespace

// The cheap test judges a row on the magnitudes that the homotopy's path gave its variables:
// each up to the end's largest |x_j|, and for a variable's own bounds up to their size. H = I.
TEST(SolutionCertificate, TheCheapTestTakesThePathUpToItsCaps) {
  struct Case {
    const char* name;
    int nV;
    double g[2], lb[2], ub[2];
    double x[2], y[2];
    double path[2];  // largest |x_j| on the path
    bool certified;
  };
  constexpr double kFree = 1e300;
  const Case cases[] = {
      // x2's row: magnitude |H22| min(path 1, end scale 1) = 1, so it may miss by 1e-10.
      {"row at the path's scale, 0.9e-10 off", 2, {-1.0, 0.0}, {-kFree, -kFree}, {kFree, kFree},
       {1.0, 0.9e-10}, {0.0, 0.0}, {1.0, 1.0}, true},
      {"row at the path's scale, 1.1e-10 off", 2, {-1.0, 0.0}, {-kFree, -kFree}, {kFree, kFree},
       {1.0, 1.1e-10}, {0.0, 0.0}, {1.0, 1.0}, false},
      // the end's scale is 1e-3: the path counts only up to it.
      {"path capped at the end's scale, 0.9e-13 off", 2, {-1e-3, 0.0}, {-kFree, -kFree},
       {kFree, kFree}, {1e-3, 0.9e-13}, {0.0, 0.0}, {1.0, 1.0}, true},
      {"path capped at the end's scale, 1.1e-13 off", 2, {-1e-3, 0.0}, {-kFree, -kFree},
       {kFree, kFree}, {1e-3, 1.1e-13}, {0.0, 0.0}, {1.0, 1.0}, false},
      // x at its lower bound 0 of [0, 1], the path at 10: the side may be missed by 1e-10.
      {"bound at its sides' size, 0.9e-10 below", 1, {1.0}, {0.0}, {1.0}, {-0.9e-10},
       {1.0 - 0.9e-10}, {10.0}, true},
      {"bound at its sides' size, 1.1e-10 below", 1, {1.0}, {0.0}, {1.0}, {-1.1e-10},
       {1.0 - 1.1e-10}, {10.0}, false},
      {"bound without a path, 0.9e-10 below", 1, {1.0}, {0.0}, {1.0}, {-0.9e-10},
       {1.0 - 0.9e-10}, {0.0}, false},
  };
  for (const Case& c : cases) {
    ProbeB p(c.nV);
    const double H[4] = {1.0, 0.0, 0.0, 1.0};
    const double* h = c.nV == 2 ? H : H + 3;
    int nWSR = 10;
    ASSERT_EQ(p.init(h, c.g, c.lb, c.ub, nWSR, nullptr, nullptr), RV_SUCCESS) << c.name;
    certificate::PathScale path;
    path.clear();
    for (int i = 0; i < c.nV; ++i) {
      p.primalSolution[i] = c.x[i];
      p.dualSolution[i] = c.y[i];
      path.x[i] = c.path[i];
    }
    const certificate::Problem problem = p.certificateProblem(c.g, c.lb, c.ub, &path);
    EXPECT_EQ(certificate::meetsOwnScale(problem, p.primalSolution, p.dualSolution),
              c.certified)
        << c.name;
  }
}
