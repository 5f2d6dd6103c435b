// Tests of SolutionAnalysis: the null-space inverse Hessian it returns is compared with the
// solution of the KKT system of the working set that the solver reached, computed here by a
// dense elimination that shares nothing with the solver's factors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SolutionAnalysis.hpp"

namespace {

constexpr double kInf = 1e12;
constexpr double kRoundOff = 1e-12;
constexpr double kExact = 0.0;
constexpr double kSentinel = 12345.0;  // marks entries that must stay untouched

// Exposes the working set and the factor of a solved object.
class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::bounds;
};

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::bounds;
  using QProblem::choleskyFactor;
  using QProblem::constraints;
};

// Solves M z = r (n x n, row-major) by Gaussian elimination with partial pivoting.
std::vector<double> solveDense(std::vector<double> M, std::vector<double> r, int n) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(M[i * n + k]) > std::fabs(M[p * n + k])) p = i;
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
  return r;
}

// Row j of the reference: the minimiser of 1/2 d'Hd - e_j'd with the fixed variables at 0 and
// the active rows at 0, from [H I_FX' A_AC'; I_FX 0 0; A_AC 0 0] [d; mu] = [e_j; 0; 0].
std::vector<double> referenceInverse(int nV, const std::vector<double>& H,
                                     const std::vector<double>& A, const std::vector<int>& fixed,
                                     const std::vector<int>& active) {
  const int m = static_cast<int>(fixed.size() + active.size());
  const int n = nV + m;
  std::vector<double> M(n * n, 0.0);
  for (int i = 0; i < nV; ++i)
    for (int j = 0; j < nV; ++j) M[i * n + j] = H[i * nV + j];
  int row = nV;
  for (int v : fixed) {
    M[row * n + v] = 1.0;
    M[v * n + row] = 1.0;
    ++row;
  }
  for (int c : active) {
    for (int j = 0; j < nV; ++j) {
      M[row * n + j] = A[c * nV + j];
      M[j * n + row] = A[c * nV + j];
    }
    ++row;
  }
  std::vector<double> out(nV * nV, 0.0);
  for (int j = 0; j < nV; ++j) {
    std::vector<double> r(n, 0.0);
    r[j] = 1.0;
    const std::vector<double> z = solveDense(M, r, n);
    for (int i = 0; i < nV; ++i) out[j * nV + i] = z[i];
  }
  return out;
}

TEST(SolutionAnalysisBoundsOnly, DiagonalHessian) {
  struct Case {
    const char* name;
    double g1, ub1;
    double row0[2], row1[2];
  };
  const Case cases[] = {
      {"all_free", 0.0, kInf, {0.5, 0.0}, {0.0, 0.25}},
      {"variable_1_fixed", -40.0, 1.0, {0.5, 0.0}, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    const double H[4] = {2.0, 0.0, 0.0, 4.0};
    const double g[2] = {1.0, c.g1};
    const double lb[2] = {-kInf, -kInf};
    const double ub[2] = {kInf, c.ub1};
    auto qp = std::make_unique<ProbeB>(2);
    int nWSR = 10;
    ASSERT_EQ(qp->init(H, g, lb, ub, nWSR, nullptr, nullptr), RV_SUCCESS) << c.name;
    std::vector<double> out(NV * NV, kSentinel);
    SolutionAnalysis analysis;
    ASSERT_EQ(analysis.getHessianInverse(static_cast<QProblemB*>(qp.get()), out.data()), RV_SUCCESS)
        << c.name;
    for (int k = 0; k < 2; ++k) {
      // Zeros are exact (fixed variables, a diagonal Hessian); the rest is rounded.
      const double tol0 = c.row0[k] == 0.0 ? kExact : kRoundOff;
      const double tol1 = c.row1[k] == 0.0 ? kExact : kRoundOff;
      EXPECT_NEAR(out[0 * NV + k], c.row0[k], tol0) << c.name << " row 0 col " << k;
      EXPECT_NEAR(out[1 * NV + k], c.row1[k], tol1) << c.name << " row 1 col " << k;
    }
    // Rows beyond nV hold zeros in the problem's columns; columns beyond nV are never written.
    for (int j = 2; j < NV; ++j)
      for (int k = 0; k < NV; ++k)
        EXPECT_EQ(out[j * NV + k], k >= 2 ? kSentinel : kExact)
            << c.name << " (" << j << "," << k << ")";
    for (int j = 0; j < 2; ++j)
      for (int k = 2; k < NV; ++k)
        EXPECT_EQ(out[j * NV + k], kSentinel) << c.name << " (" << j << "," << k << ")";
  }
}

// Problems whose optimum and working set are manufactured: x*, the active elements and their
// multipliers are chosen, g follows from stationarity and the active sides sit at x*.
struct Manufactured {
  const char* name;
  int nV, nC;
  bool identityHessian;
  std::vector<int> fixedAtUpper;   // bounds active at their upper side
  std::vector<int> activeAtLower;  // constraints active at their lower side
};

const Manufactured kCases[] = {
    {"nothing_active", 4, 2, false, {}, {}},
    {"one_bound_one_row", 4, 2, false, {2}, {0}},
    {"two_rows", 5, 3, false, {}, {0, 2}},
    {"identity_with_row_and_bound", 4, 2, true, {1}, {1}},
    {"no_null_space", 3, 2, false, {0}, {0, 1}},
};

struct ManufacturedData {
  std::vector<double> H, A, g, lb, ub, lbA, ubA;
};

ManufacturedData manufacture(const Manufactured& mc) {
  const int nV = mc.nV, nC = mc.nC;
  std::vector<double> H(nV * nV, 0.0), A(nC * nV), g(nV), lb(nV, -5.0), ub(nV, 5.0),
      lbA(nC, -20.0), ubA(nC, 20.0), x(nV), y(nV + nC, 0.0);
  for (int i = 0; i < nV; ++i)
    for (int j = 0; j < nV; ++j)
      H[i * nV + j] = mc.identityHessian ? (i == j ? 1.0 : 0.0)
                                         : (i == j ? 3.0 + i : 0.3 * std::cos(1.0 + i + j));
  for (int c = 0; c < nC; ++c)
    for (int j = 0; j < nV; ++j) A[c * nV + j] = std::sin(1.0 + 2.0 * c + 0.7 * j);
  for (int i = 0; i < nV; ++i) x[i] = 0.25 * (i + 1) - 0.5;
  for (int v : mc.fixedAtUpper) {
    ub[v] = x[v];
    y[v] = -1.5;
  }
  for (int c : mc.activeAtLower) {
    double ax = 0.0;
    for (int j = 0; j < nV; ++j) ax += A[c * nV + j] * x[j];
    lbA[c] = ax;
    y[nV + c] = 2.0 + c;
  }
  for (int i = 0; i < nV; ++i) {
    double s = y[i];
    for (int c = 0; c < nC; ++c) s += A[c * nV + i] * y[nV + c];
    for (int j = 0; j < nV; ++j) s -= H[i * nV + j] * x[j];
    g[i] = s;
  }
  return {H, A, g, lb, ub, lbA, ubA};
}

TEST(SolutionAnalysisGeneral, MatchesKktOfTheWorkingSet) {
  for (const Manufactured& mc : kCases) {
    const int nV = mc.nV, nC = mc.nC;
    const ManufacturedData data = manufacture(mc);
    const std::vector<double>& H = data.H;
    const std::vector<double>& A = data.A;
    const std::vector<double>& g = data.g;
    const std::vector<double>& lb = data.lb;
    const std::vector<double>& ub = data.ub;
    const std::vector<double>& lbA = data.lbA;
    const std::vector<double>& ubA = data.ubA;
    auto qp = std::make_unique<Probe>(nV, nC);
    int nWSR = 50;
    ASSERT_EQ(qp->init(H.data(), g.data(), A.data(), lb.data(), ub.data(), lbA.data(), ubA.data(),
                       nWSR, nullptr, nullptr),
              RV_SUCCESS)
        << mc.name;
    for (int v : mc.fixedAtUpper) ASSERT_EQ(qp->bounds.getStatus(v), STATUS_AT_UPPER) << mc.name;
    for (int c : mc.activeAtLower)
      ASSERT_EQ(qp->constraints.getStatus(c), STATUS_AT_LOWER) << mc.name;
    ASSERT_EQ(qp->bounds.getFixedCount(), static_cast<int>(mc.fixedAtUpper.size())) << mc.name;
    ASSERT_EQ(qp->constraints.getActiveCount(), static_cast<int>(mc.activeAtLower.size()))
        << mc.name;

    std::vector<double> out(NV * NV, kSentinel);
    SolutionAnalysis analysis;
    ASSERT_EQ(analysis.getHessianInverse(static_cast<QProblem*>(qp.get()), out.data()), RV_SUCCESS)
        << mc.name;
    const std::vector<double> ref = referenceInverse(nV, H, A, mc.fixedAtUpper, mc.activeAtLower);
    for (int j = 0; j < NV; ++j)
      for (int k = 0; k < NV; ++k) {
        const double got = out[j * NV + k];
        if (k >= nV) {
          EXPECT_EQ(got, kSentinel) << mc.name << " (" << j << "," << k << ")";
        } else if (j >= nV) {
          EXPECT_EQ(got, kExact) << mc.name << " (" << j << "," << k << ")";
        } else {
          EXPECT_NEAR(got, ref[j * nV + k], kRoundOff) << mc.name << " (" << j << "," << k << ")";
        }
      }
    for (int v : mc.fixedAtUpper)
      for (int j = 0; j < NV; ++j) EXPECT_EQ(out[j * NV + v], kExact) << mc.name << " fixed column";
  }
}

TEST(SolutionAnalysisGeneral, SingularFactorStopsAtTheFirstRow) {
  const double H[4] = {2.0, 0.5, 0.5, 1.0};
  const double g[2] = {1.0, -1.0};
  const double A[2] = {1.0, 1.0};
  const double lbA[1] = {-10.0}, ubA[1] = {10.0};
  auto qp = std::make_unique<Probe>(2, 1);
  int nWSR = 10;
  ASSERT_EQ(qp->init(H, g, A, nullptr, nullptr, lbA, ubA, nWSR, nullptr, nullptr), RV_SUCCESS);
  qp->choleskyFactor[0] = 0.0;  // R(0,0): every solve with R now divides by zero
  std::vector<double> out(NV * NV, kSentinel);
  SolutionAnalysis analysis;
  EXPECT_EQ(analysis.getHessianInverse(static_cast<QProblem*>(qp.get()), out.data()),
            RV_CHOLESKY_ABORTED);
  for (double v : out) ASSERT_EQ(v, kSentinel) << "no row is written";
}

// The analysis reads the solved object and writes nothing into it: every byte stays, and the
// next homotopy gives the bits of an unanalysed twin. Analysed are objects solved to the end and
// objects stopped at the limit of working-set changes, each as solved and as a fresh copy.
TEST(SolutionAnalysisGeneral, LeavesTheAnalysedObjectUnchanged) {
  struct Variant {
    const char* name;
    int initLimit;  // 50: solved; 1: RV_RECALCULATION_LIMIT after one change
    bool analyseCopy;
  };
  const Variant variants[] = {
      {"solved", 50, false},
      {"solved_copy", 50, true},
      {"at_limit", 1, false},
      {"at_limit_copy", 1, true},
  };
  for (const Manufactured& mc : kCases) {
    const ManufacturedData data = manufacture(mc);
    const int nV = mc.nV, nC = mc.nC;
    // A target that releases the active elements: the homotopy removes them again.
    std::vector<double> target(nV);
    for (int i = 0; i < nV; ++i) target[i] = -data.g[i] + 0.3 * i;
    for (const Variant& variant : variants) {
      const std::string name = std::string(mc.name) + "/" + variant.name;
      auto solved = std::make_unique<Probe>(nV, nC);
      int nWSR = variant.initLimit;
      const returnValue initResult =
          solved->init(data.H.data(), data.g.data(), data.A.data(), data.lb.data(), data.ub.data(),
                       data.lbA.data(), data.ubA.data(), nWSR, nullptr, nullptr);
      const bool stopsAtLimit = variant.initLimit == 1 && mc.fixedAtUpper.size() +
                                                              mc.activeAtLower.size() > 1;
      ASSERT_EQ(initResult, stopsAtLimit ? RV_RECALCULATION_LIMIT : RV_SUCCESS) << name;

      auto analysed = variant.analyseCopy ? std::make_unique<Probe>(*solved) : std::move(solved);
      auto twin = std::make_unique<Probe>(*analysed);

      std::vector<unsigned char> before(sizeof(Probe));
      std::memcpy(before.data(), static_cast<const void*>(analysed.get()), sizeof(Probe));
      std::vector<double> out(NV * NV, kSentinel);
      SolutionAnalysis analysis;
      ASSERT_EQ(analysis.getHessianInverse(static_cast<QProblem*>(analysed.get()), out.data()),
                RV_SUCCESS)
          << name;
      EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(analysed.get()), sizeof(Probe)),
                0)
          << name << ": the analysis changed the object";

      int nWSRAnalysed = 50;
      int nWSRTwin = 50;
      const returnValue analysedResult =
          analysed->hotstart(target.data(), data.lb.data(), data.ub.data(), data.lbA.data(),
                             data.ubA.data(), nWSRAnalysed, nullptr);
      const returnValue twinResult =
          twin->hotstart(target.data(), data.lb.data(), data.ub.data(), data.lbA.data(),
                         data.ubA.data(), nWSRTwin, nullptr);
      ASSERT_EQ(twinResult, RV_SUCCESS) << name;
      EXPECT_EQ(analysedResult, twinResult) << name;
      EXPECT_EQ(nWSRAnalysed, nWSRTwin) << name;
      std::vector<double> xAnalysed(nV), xTwin(nV), yAnalysed(nV + nC), yTwin(nV + nC);
      ASSERT_EQ(analysed->getPrimalSolution(xAnalysed.data()), RV_SUCCESS) << name;
      ASSERT_EQ(twin->getPrimalSolution(xTwin.data()), RV_SUCCESS) << name;
      ASSERT_EQ(analysed->getDualSolution(yAnalysed.data()), RV_SUCCESS) << name;
      ASSERT_EQ(twin->getDualSolution(yTwin.data()), RV_SUCCESS) << name;
      EXPECT_EQ(std::memcmp(xAnalysed.data(), xTwin.data(), nV * sizeof(double)), 0) << name;
      EXPECT_EQ(std::memcmp(yAnalysed.data(), yTwin.data(), (nV + nC) * sizeof(double)), 0)
          << name;
    }
  }
}

}  // namespace
