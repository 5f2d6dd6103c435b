// Model simulation, objective, condensing and expansion of the demonstration controller.
//
// The condensed QP is checked against the uncondensed linearised problem, built here from the
// interval sensitivities and defects as the model simulation leaves them: dx_0 = Dx0,
// dx_{k+1} = Gx_k dx_k + Gu_k du_k + d_k, with the unit-weight residuals (px, py, bank_rate) of
// every stage and (px, py) of the end node. The stated exact values are checked directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "torvo_common.h"

namespace {

using torvo::N;
using torvo::NC;
using torvo::NU;
using torvo::NV;
using torvo::NX;
using torvo::NY;
using torvo::NYN;

constexpr double kExact = 0.0;
// Relative to the sum of the magnitudes of all terms that enter a value.
constexpr double kRoundOff = 1e-12;
constexpr double kBankBound = 0.5233333333333333;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SolverWorkspace& ws = torvoWorkspace;
SolverVariables& vars = torvoVariables;

using LVec = std::vector<long double>;
using DVec = std::vector<double>;

DVec copyOf(const double* p, int n) { return DVec(p, p + n); }
const double* eBlock(int k, int j) { return &ws.E[torvo::blockIndex(k, j) * NX * NU]; }

void zeroRecords() {
  std::memset(&torvoVariables, 0, sizeof torvoVariables);
  std::memset(&torvoWorkspace, 0, sizeof torvoWorkspace);
}

// A trajectory guess far from a simulation, so that defects and sensitivities are all nontrivial.
void randomTrajectory(std::mt19937& rng) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const double scale[NX] = {100.0, 100.0, 0.5, 3.0};
  for (int k = 0; k <= N; ++k)
    for (int i = 0; i < NX; ++i) vars.X[k * NX + i] = scale[i] * uni(rng);
  for (int k = 0; k < N; ++k) vars.U[k] = 0.15 * uni(rng);
  for (int k = 0; k < N; ++k)
    for (int e = 0; e < NY; ++e) vars.Y[k * NY + e] = e < 2 ? 50.0 * uni(rng) : 0.05 * uni(rng);
  for (int e = 0; e < NYN; ++e) vars.YN[e] = 50.0 * uni(rng);
  const double dx0Scale[NX] = {2.0, 2.0, 0.05, 0.1};
  for (int i = 0; i < NX; ++i) vars.X0[i] = vars.X[i] + dx0Scale[i] * uni(rng);
}

// Node deviations of the linearised dynamics as affine functions of the increments:
// dx_k = S_k du + c_k, with magnitude bounds |S_k|, |c_k| for the round-off tolerances.
struct DenseDeviation {
  LVec S, c;  // (N+1) x NX x NV, (N+1) x NX
  DVec Sabs, cabs;
};

DenseDeviation denseDeviation(const DVec& Gx, const DVec& Gu, const DVec& d, const double* dx0) {
  DenseDeviation dev{LVec((N + 1) * NX * NV, 0.0L), LVec((N + 1) * NX, 0.0L),
                     DVec((N + 1) * NX * NV, 0.0), DVec((N + 1) * NX, 0.0)};
  for (int i = 0; i < NX; ++i) {
    dev.c[i] = dx0[i];
    dev.cabs[i] = std::fabs(dx0[i]);
  }
  for (int k = 0; k < N; ++k) {
    const double* G = &Gx[k * NX * NX];
    for (int i = 0; i < NX; ++i) {
      const int row = (k + 1) * NX + i;
      long double c = d[k * NX + i];
      double cabs = std::fabs(d[k * NX + i]);
      for (int m = 0; m < NX; ++m) {
        c += static_cast<long double>(G[i * NX + m]) * dev.c[k * NX + m];
        cabs += std::fabs(G[i * NX + m]) * dev.cabs[k * NX + m];
      }
      dev.c[row] = c;
      dev.cabs[row] = cabs;
      for (int col = 0; col < NV; ++col) {
        long double s = col == k ? Gu[k * NX + i] : 0.0L;
        double sabs = col == k ? std::fabs(Gu[k * NX + i]) : 0.0;
        for (int m = 0; m < NX; ++m) {
          s += static_cast<long double>(G[i * NX + m]) * dev.S[(k * NX + m) * NV + col];
          sabs += std::fabs(G[i * NX + m]) * dev.Sabs[(k * NX + m) * NV + col];
        }
        dev.S[row * NV + col] = s;
        dev.Sabs[row * NV + col] = sabs;
      }
    }
  }
  return dev;
}

// Linearised residuals rho = a + B du, all with weight 1: the Gauss-Newton model of the
// objective is 1/2 sum rho^2.
struct Residual {
  long double a;
  LVec B;
  double aabs;
  DVec Babs;
};

std::vector<Residual> residualModel(const DVec& X, const DVec& U, const DVec& Y, const DVec& YN,
                                    const DenseDeviation& dev) {
  std::vector<Residual> model;
  auto stateRow = [&](int node, int s, double reference) {
    const int e = node * NX + s;
    Residual r{X[e] - reference + dev.c[e], LVec(NV), std::fabs(X[e] - reference) + dev.cabs[e], DVec(NV)};
    for (int col = 0; col < NV; ++col) {
      r.B[col] = dev.S[e * NV + col];
      r.Babs[col] = dev.Sabs[e * NV + col];
    }
    model.push_back(r);
  };
  for (int k = 0; k < N; ++k) {
    stateRow(k, 0, Y[k * NY + 0]);
    stateRow(k, 1, Y[k * NY + 1]);
    Residual r{U[k] - Y[k * NY + 2], LVec(NV, 0.0L), std::fabs(U[k] - Y[k * NY + 2]), DVec(NV, 0.0)};
    r.B[k] = 1.0L;
    r.Babs[k] = 1.0;
    model.push_back(r);
  }
  stateRow(N, 0, YN[0]);
  stateRow(N, 1, YN[1]);
  return model;
}

// Condensing of a random trajectory guess, with the uncondensed problem kept beside it.
class CondensedProblem : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    rng_.seed(GetParam());
    zeroRecords();
    randomTrajectory(rng_);
    modelSimulation();
    evaluateObjective();
    X_ = copyOf(vars.X, (N + 1) * NX);
    U_ = copyOf(vars.U, N);
    Gx_ = copyOf(ws.Gx, N * NX * NX);
    Gu_ = copyOf(ws.Gu, N * NX);
    d_ = copyOf(ws.d, N * NX);
    Dy_ = copyOf(ws.Dy, N * NY);
    DyN_ = copyOf(ws.DyN, NYN);
    condensePrep();
    condenseFdb();
    for (int i = 0; i < NX; ++i) dx0_[i] = vars.X0[i] - vars.X[i];
    dev_ = denseDeviation(Gx_, Gu_, d_, dx0_);
    model_ = residualModel(X_, U_, copyOf(vars.Y, N * NY), copyOf(vars.YN, NYN), dev_);
  }

  DVec randomIncrements() {
    std::uniform_real_distribution<double> uni(-0.2, 0.2);
    DVec du(NV);
    for (double& v : du) v = uni(rng_);
    return du;
  }

  // Redo the feedback condensing from the raw residuals of the preparation step.
  void refeed() {
    std::memcpy(ws.Dy, Dy_.data(), sizeof(double) * Dy_.size());
    std::memcpy(ws.DyN, DyN_.data(), sizeof(double) * DyN_.size());
    condenseFdb();
  }

  std::mt19937 rng_;
  DVec X_, U_, Gx_, Gu_, d_, Dy_, DyN_;
  double dx0_[NX];
  DenseDeviation dev_;
  std::vector<Residual> model_;
};

TEST_P(CondensedProblem, HessianIsGaussNewtonHessianOfUncondensedProblem) {
  int failures = 0;
  for (int r = 0; r < NV; ++r) {
    for (int c = 0; c < NV; ++c) {
      long double ref = 0.0L;
      double mag = 0.0;
      for (const Residual& t : model_) {
        ref += t.B[r] * t.B[c];
        mag += t.Babs[r] * t.Babs[c];
      }
      const double actual = ws.H[r * NV + c];
      if (std::fabs(actual - static_cast<double>(ref)) > kRoundOff * mag && ++failures <= 10)
        ADD_FAILURE() << "H(" << r << ", " << c << ") = " << actual << ", expected "
                      << static_cast<double>(ref) << " within " << kRoundOff * mag;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(CondensedProblem, GradientIsGaussNewtonGradientOfUncondensedProblem) {
  for (int r = 0; r < NV; ++r) {
    long double ref = 0.0L;
    double mag = 0.0;
    for (const Residual& t : model_) {
      ref += t.B[r] * t.a;
      mag += t.Babs[r] * t.aabs;
    }
    EXPECT_NEAR(ws.g[r], static_cast<double>(ref), kRoundOff * mag) << "g[" << r << "]";
  }
}

// Each row's distance to its bounds at du is the linearised bank's distance to its bounds.
TEST_P(CondensedProblem, ConstraintRowsAreLinearisedBankBounds) {
  const DVec du = randomIncrements();
  for (int row = 0; row < NC; ++row) {
    const int e = (row + 1) * NX + 2;
    long double bank = static_cast<long double>(X_[e]) + dev_.c[e];
    double mag = std::fabs(X_[e]) + dev_.cabs[e] + kBankBound;
    long double Adu = 0.0L;
    for (int i = 0; i < NV; ++i) {
      bank += dev_.S[e * NV + i] * du[i];
      mag += dev_.Sabs[e * NV + i] * std::fabs(du[i]) + std::fabs(ws.A[row * NV + i] * du[i]);
      Adu += static_cast<long double>(ws.A[row * NV + i]) * du[i];
    }
    EXPECT_NEAR(static_cast<double>(Adu - ws.lbA[row]), static_cast<double>(bank + kBankBound),
                kRoundOff * mag)
        << "row " << row;
    EXPECT_NEAR(static_cast<double>(ws.ubA[row] - Adu), static_cast<double>(kBankBound - bank),
                kRoundOff * mag)
        << "row " << row;
  }
}

TEST_P(CondensedProblem, ExpansionFollowsLinearisedDynamics) {
  const DVec du = randomIncrements();
  std::memcpy(ws.qpPrimal, du.data(), sizeof(double) * NV);
  expand();
  for (int i = 0; i < NV; ++i) EXPECT_EQ(vars.U[i], U_[i] + du[i]) << "U[" << i << "]";
  for (int e = 0; e < (N + 1) * NX; ++e) {
    long double dx = dev_.c[e];
    double mag = std::fabs(X_[e]) + dev_.cabs[e];
    for (int i = 0; i < NV; ++i) {
      dx += dev_.S[e * NV + i] * du[i];
      mag += dev_.Sabs[e * NV + i] * std::fabs(du[i]);
    }
    EXPECT_NEAR(vars.X[e], static_cast<double>(X_[e] + dx), kRoundOff * mag)
        << "node " << e / NX << " state " << e % NX;
  }
}

TEST_P(CondensedProblem, PreparationExactValuesAndZeroPattern) {
  EXPECT_EQ(copyOf(ws.Gx, NX * NX), DVec(Gx_.begin(), Gx_.begin() + NX * NX)) << "C_0 is Gx_0";
  EXPECT_EQ(copyOf(ws.d, NX), DVec(d_.begin(), d_.begin() + NX)) << "d_0 is not accumulated";
  for (int k = 0; k < N; ++k) EXPECT_EQ(copyOf(eBlock(k, k), NX), copyOf(&Gu_[k * NX], NX)) << "E(k, k), k " << k;

  for (int i = 0; i < NV; ++i) {
    long double diagonal = 1.0L;
    double mag = 1.0;
    for (int k = i; k < N; ++k) {
      const double* e = eBlock(k, i);
      diagonal += static_cast<long double>(e[0]) * e[0] + static_cast<long double>(e[1]) * e[1];
      mag += e[0] * e[0] + e[1] * e[1];
    }
    EXPECT_NEAR(ws.H[i * NV + i], static_cast<double>(diagonal), kRoundOff * mag) << "H(" << i << ", " << i << ")";
    EXPECT_GE(ws.H[i * NV + i], 1.0) << i;
    for (int j = 0; j < NV; ++j) ASSERT_EQ(ws.H[i * NV + j], ws.H[j * NV + i]) << "H(" << i << ", " << j << ")";
  }

  for (int k = 0; k < N; ++k) {
    EXPECT_NEAR(ws.lb[k] + vars.U[k], -0.1, 1e-16) << k;
    EXPECT_NEAR(ws.ub[k] + vars.U[k], 0.1, 1e-16) << k;
  }

  for (int r = 0; r < NC; ++r) {
    EXPECT_EQ(ws.A[r * NV + r], Gu_[r * NX + 2]) << "A(" << r << ", " << r << ")";
    for (int j = r + 1; j < NV; ++j) ASSERT_EQ(ws.A[r * NV + j], kExact) << "A(" << r << ", " << j << ")";
  }
}

// The position residual of interval 0 is fixed by Dx0; the bank_rate residual of interval k
// enters g[k] alone, with weight 1.
TEST_P(CondensedProblem, ReferencesEnterGradientWhereTheyShould) {
  const DVec g = copyOf(ws.g, NV);
  vars.Y[0] += 10.0;
  vars.Y[1] -= 7.0;
  refeed();
  EXPECT_EQ(copyOf(ws.g, NV), g) << "position reference of interval 0";

  constexpr int kInterval = 23;
  constexpr double kDelta = 0.125;
  vars.Y[kInterval * NY + 2] += kDelta;
  refeed();
  for (int j = 0; j < NV; ++j) {
    if (j == kInterval) {
      EXPECT_NEAR(ws.g[j], g[j] - kDelta, kRoundOff * 1e6 * (1.0 + std::fabs(g[j])));
    } else {
      EXPECT_EQ(ws.g[j], g[j]) << "g[" << j << "]";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RandomGuess, CondensedProblem, ::testing::Values(1u, 2u));

// From the all-zero guess the bank rows stay exact: bank never moves, its sensitivity row is the
// unit row, and its defects are zero.
class FromRest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeroRecords();
    modelSimulation();
    evaluateObjective();
    d_ = copyOf(ws.d, N * NX);
    condensePrep();
  }
  DVec d_;
};

TEST_F(FromRest, StateBoundsAreExact) {
  struct Case {
    const char* name;
    double x0;  // every entry of X0
    double lo, hi;
  };
  const Case cases[] = {
      {"X0 on the guess", 0.0, -0.5233333333333333, 0.5233333333333333},
      {"X0 0.1", 0.1, -0.5233333333333333 - 0.1, 0.5233333333333333 - 0.1},
  };
  for (const Case& c : cases) {
    for (double& x : vars.X0) x = c.x0;
    std::memset(ws.Dy, 0, sizeof ws.Dy);
    condenseFdb();
    for (int i = 0; i < NC; ++i) {
      ASSERT_EQ(ws.lbA[i], c.lo) << c.name << " row " << i;
      ASSERT_EQ(ws.ubA[i], c.hi) << c.name << " row " << i;
    }
  }
}

TEST_F(FromRest, ZeroStepAddsAccumulatedDefects) {
  const DVec X = copyOf(vars.X, (N + 1) * NX);
  const DVec U = copyOf(vars.U, N);
  expand();
  EXPECT_EQ(copyOf(vars.U, N), U);
  for (int k = 0; k < N; ++k)
    for (int i = 0; i < NX; ++i)
      ASSERT_EQ(vars.X[(k + 1) * NX + i], X[(k + 1) * NX + i] + ws.d[k * NX + i]) << "node " << k + 1 << " state " << i;
  // From rest the guess lies on the line py = 14 k of the simulation from the origin.
  EXPECT_EQ(d_[0 * NX + 1], 14.0);
  EXPECT_EQ(vars.X[N * NX + 1], 14.0 * N);
}

TEST(DemoObjective, RawResidualsAndScratchOfLastNode) {
  std::mt19937 rng(9);
  zeroRecords();
  randomTrajectory(rng);
  evaluateObjective();
  for (int k = 0; k < N; ++k) {
    EXPECT_EQ(ws.Dy[k * NY + 0], vars.X[k * NX + 0]) << k;
    EXPECT_EQ(ws.Dy[k * NY + 1], vars.X[k * NX + 1]) << k;
    EXPECT_EQ(ws.Dy[k * NY + 2], vars.U[k]) << k;
  }
  EXPECT_EQ(ws.DyN[0], vars.X[N * NX + 0]);
  EXPECT_EQ(ws.DyN[1], vars.X[N * NX + 1]);
  EXPECT_EQ(copyOf(ws.lsqIn, NX), copyOf(&vars.X[N * NX], NX));
  EXPECT_EQ(ws.lsqIn[NX], vars.U[N - 1]);
  const DVec out = {vars.X[N * NX + 0], vars.X[N * NX + 1], vars.U[N - 1]};
  EXPECT_EQ(copyOf(ws.lsqOut, NY), out);
}

// Product terms 1e16, -1e16, 1 in index order: summed in ascending order they give 1, with the
// old value 1 added last 2. Any other order, or adding into the old value term by term, loses the
// 1 to rounding. An overwritten target starts as NaN, so reading it shows.
TEST(DemoKernels, SumsRunAscendingAndAddTheOldValueLast) {
  const double terms[3] = {1e16, -1e16, 1.0};
  struct Case {
    const char* name;
    double old;  // 1.0 for an accumulated target, NaN for an overwritten one
    std::function<double(double)> apply;  // operands from terms, target entry set to old; returns it
  };
  double G[NX * NX], G2[NX * NX], G3[NX * NX], v[NX], w[NX], u[NU], M[NU * NX];
  auto clear = [&] {
    for (double* a : {G, G2, G3}) std::fill(a, a + NX * NX, 0.0);
    std::fill(v, v + NX, 1.0);
    std::fill(w, w + NX, 0.0);
    std::fill(u, u + NU, 0.0);
    std::fill(M, M + NU * NX, 0.0);
  };
  const Case cases[] = {
      {"multGxd", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];
         w[0] = old;
         multGxd(v, G, w);
         return w[0];
       }},
      {"multGxGx", kNaN,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k], G2[k * NX] = 1.0;
         G3[0] = old;
         multGxGx(G, G2, G3);
         return G3[0];
       }},
      {"multGxGu", kNaN,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];
         w[0] = old;
         multGxGu(G, v, w);
         return w[0];
       }},
      {"setBlockH11", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];
         ws.H[5 * NV + 9] = old;
         setBlockH11(5, 9, G, v);
         return ws.H[5 * NV + 9];
       }},
      {"multEQDy", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];
         u[0] = old;
         multEQDy(G, v, u);
         return u[0];
       }},
      {"multQETGx", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k], G2[k * NX] = 1.0;
         M[0] = old;
         multQETGx(G, G2, M);
         return M[0];
       }},
  };
  for (const Case& c : cases) {
    zeroRecords();
    clear();
    const double expected = std::isnan(c.old) ? 1.0 : 2.0;
    EXPECT_EQ(c.apply(c.old), expected) << c.name;
  }
}

// Every field that the preparation and feedback steps write whole, for the check that a run on used
// records repeats a run on zeroed ones. Not listed: A (only j <= r written, the rest must stay 0)
// and row 0 of QDy (never written).
struct Field {
  const char* name;
  double* data;
  int count;
};

std::vector<Field> rewrittenFields(SolverWorkspace& w) {
  return {{"d", w.d, N * NX},         {"Dy", w.Dy, N * NY},
          {"DyN", w.DyN, NYN},        {"Gx", w.Gx, N * NX * NX},
          {"Gu", w.Gu, N * NX * NU},  {"Dx0", w.Dx0, NX},
          {"T", w.T, NX * NX},        {"E", w.E, torvo::NEBLOCKS * NX * NU},
          {"QE", w.QE, torvo::NEBLOCKS * NX * NU}, {"Qd", w.Qd, N * NX},
          {"QDy rows 1 .. N", w.QDy + NX, N * NX}, {"H10", w.H10, N * NU * NX},
          {"H", w.H, NV * NV},        {"g", w.g, NV},
          {"lb", w.lb, NV},           {"ub", w.ub, NV},
          {"lbA", w.lbA, NC},         {"ubA", w.ubA, NC}};
}

void prepareAndCondense() {
  preparationStep();
  condenseFdb();
}

// A second iteration must not build on what the first left behind: accumulating targets (the
// entries of H and H10) are cleared first and g is set, not added to. Records that hold another
// trajectory's results, or NaN in every field rewritten, give bit for bit the zeroed-record run.
TEST(DemoCondensingOnUsedRecords, RepeatsTheRunOnZeroedRecordsBitForBit) {
  static SolverVariables guess;
  static SolverWorkspace fresh;
  std::mt19937 rng(11);
  zeroRecords();
  randomTrajectory(rng);
  guess = vars;
  prepareAndCondense();
  fresh = ws;

  struct Case {
    const char* name;
    bool fillNaN;
  };
  const Case cases[] = {{"after another trajectory", false}, {"NaN in rewritten fields", true}};
  for (const Case& c : cases) {
    zeroRecords();
    std::mt19937 other(12);
    randomTrajectory(other);
    prepareAndCondense();
    std::fill(ws.qpPrimal, ws.qpPrimal + NV, 0.01);
    expand();
    if (c.fillNaN) {
      for (const Field& f : rewrittenFields(ws)) std::fill(f.data, f.data + f.count, kNaN);
    }
    vars = guess;
    std::memset(ws.qpPrimal, 0, sizeof ws.qpPrimal);
    prepareAndCondense();

    const std::vector<Field> expected = rewrittenFields(fresh);
    const std::vector<Field> actual = rewrittenFields(ws);
    for (size_t f = 0; f < expected.size(); ++f) {
      const int n = expected[f].count;
      int differing = 0;
      for (int i = 0; i < n; ++i)
        if (std::memcmp(&expected[f].data[i], &actual[f].data[i], sizeof(double)) != 0) ++differing;
      EXPECT_EQ(differing, 0) << c.name << ": " << differing << " of " << n << " entries of "
                              << expected[f].name << " differ";
    }
    EXPECT_EQ(std::memcmp(&ws, &fresh, sizeof ws), 0) << c.name << ": some other workspace field differs";
  }
}

// The sums that the feedback condensing and the expansion form in place, with the same terms.
TEST(DemoFeedbackAndExpansion, ProductSumsComeFirstAndOldValuesAfter) {
  const double terms[3] = {1e16, -1e16, 1.0};
  zeroRecords();
  for (double& x : vars.X0) x = 1.0;  // Dx0 = ones, since X_0 = 0
  // g[1] is 1 before the coupling with Dx0: QDy_2 = Qd_1 = e_0 and E(1, 1)[0] = 1.
  ws.Qd[1 * NX] = 1.0;
  ws.E[torvo::blockIndex(1, 1) * NX] = 1.0;
  for (int x = 0; x < 3; ++x) ws.H10[1 * NX + x] = terms[x];
  // Bound row 0 reads bank row 2 of C_0; row 1 reads C_1[2][0] = 1 with X_2[2] = 1e16, d_1[2] = -1e16.
  for (int x = 0; x < 3; ++x) ws.Gx[2 * NX + x] = terms[x];
  ws.Gx[NX * NX + 2 * NX] = 1.0;
  vars.X[2 * NX + 2] = 1e16;
  ws.d[NX + 2] = -1e16;
  // Expansion of px: node 1 from row 0 of C_0 with X_1[0] = 1; node 2 from C_1[0][0] = 1 with
  // d_1[0] = 2^53 and X_2[0] = -2^53, where 1 + 2^53 rounds to 2^53 but -2^53 + 1 is exact.
  constexpr double kTwoTo53 = 9007199254740992.0;
  for (int x = 0; x < 3; ++x) ws.Gx[x] = terms[x];
  vars.X[NX] = 1.0;
  ws.Gx[NX * NX] = 1.0;
  ws.d[NX] = kTwoTo53;
  vars.X[2 * NX] = -kTwoTo53;

  condenseFdb();
  EXPECT_EQ(ws.g[1], 2.0) << "g[1] + H10_1 . Dx0";
  EXPECT_EQ(ws.lbA[0], -kBankBound - 1.0);
  EXPECT_EQ(ws.ubA[0], kBankBound - 1.0);
  EXPECT_EQ(ws.lbA[1], -kBankBound) << "(C Dx0 + X) + d";
  EXPECT_EQ(ws.ubA[1], kBankBound) << "(C Dx0 + X) + d";

  expand();
  EXPECT_EQ(vars.X[NX], 2.0) << "(C_0 Dx0 + d_0) + X_1";
  EXPECT_EQ(vars.X[2 * NX], 0.0) << "(C_1 Dx0 + d_1) + X_2";
}

// g[0] takes E(k, 0) . QDy_(k+1) for k ascending. With products 1e16, -1e16, 1 for k = 0, 1, 2 it
// ends at 1; taking k descending loses the 1.
TEST(DemoFeedbackCondensing, GradientTakesLaterNodesInAscendingOrder) {
  const double terms[3] = {1e16, -1e16, 1.0};
  zeroRecords();  // X0 = X_0 and zero residuals: only the defect terms Qd enter g
  for (int k = 0; k < 3; ++k) {
    ws.E[torvo::blockIndex(k, 0) * NX * NU] = 1.0;  // E(k, 0)[0]
    ws.Qd[k * NX] = terms[k];                       // QDy_(k+1)[0]
  }
  condenseFdb();
  EXPECT_EQ(ws.g[0], 1.0);
}

// The unit weights are compiled in: ignored entries may hold anything, even NaN.
TEST(DemoKernels, UnitWeightKernelsCopyAndZero) {
  const double v[NX] = {1.5, -2.5, kNaN, kNaN};
  const double weighted[NX] = {1.5, -2.5, 0.0, 0.0};
  struct Case {
    const char* name;
    void (*kernel)(const double*, double*);
  };
  const Case cases[] = {{"multQ1d", multQ1d}, {"multQN1d", multQN1d}, {"multQ1Gu", multQ1Gu},
                        {"multQN1Gu", multQN1Gu}, {"multQDy", multQDy}};
  for (const Case& c : cases) {
    double w[NX] = {kNaN, kNaN, kNaN, kNaN};
    c.kernel(v, w);
    for (int i = 0; i < NX; ++i) EXPECT_EQ(w[i], weighted[i]) << c.name << " entry " << i;
  }

  double G[NX * NX];
  for (int e = 0; e < NX * NX; ++e) G[e] = e < 2 * NX ? 0.5 * e - 1.0 : kNaN;
  for (auto kernel : {multQ1Gx, multQN1Gx}) {
    double QG[NX * NX];
    for (double& e : QG) e = kNaN;
    kernel(G, QG);
    for (int e = 0; e < NX * NX; ++e) EXPECT_EQ(QG[e], e < 2 * NX ? G[e] : 0.0) << e;
  }

  const double y[NY] = {kNaN, kNaN, 0.75};
  double u = kNaN;
  multRDy(y, &u);
  EXPECT_EQ(u, 0.75);
}

// The Hessian, H10, E and QE of condensePrep are the sums of the block kernels taken block by
// block in the documented loop order, bit for bit. In the signed-zero case E(k, j) is -0.0 for
// even j and +0.0 for odd j, so H(i, j) with i even and j odd is a product sum of -0.0 that only
// an entry started from +0.0 turns into +0.0.
void kernelCondensing() {
  auto E = [](int k, int j) { return &ws.E[torvo::blockIndex(k, j) * NX * NU]; };
  auto QE = [](int k, int j) { return &ws.QE[torvo::blockIndex(k, j) * NX * NU]; };
  moveGuE(ws.Gu, E(0, 0));
  for (int k = 1; k < N; ++k) {
    moveGxT(&ws.Gx[k * NX * NX], ws.T);
    multGxd(&ws.d[(k - 1) * NX], &ws.Gx[k * NX * NX], &ws.d[k * NX]);
    multGxGx(ws.T, &ws.Gx[(k - 1) * NX * NX], &ws.Gx[k * NX * NX]);
    for (int j = 0; j < k; ++j) multGxGu(ws.T, E(k - 1, j), E(k, j));
    moveGuE(&ws.Gu[k * NX * NU], E(k, k));
  }
  for (int k = 0; k < N; ++k)
    for (int j = 0; j <= k; ++j) (k < N - 1 ? multQ1Gu : multQN1Gu)(E(k, j), QE(k, j));
  for (int j = 0; j < N; ++j) {
    zeroBlockH10(&ws.H10[j * NU * NX]);
    for (int k = j; k < N; ++k) multQETGx(QE(k, j), &ws.Gx[k * NX * NX], &ws.H10[j * NU * NX]);
  }
  for (int i = 0; i < N; ++i) {
    for (int j = i; j < N; ++j) {
      zeroBlockH11(i, j);
      for (int k = j; k < N; ++k) setBlockH11(i, j, E(k, i), QE(k, j));
    }
  }
  for (int i = 0; i < NV; ++i) ws.H[i * NV + i] += 1.0;
  for (int i = 1; i < N; ++i)
    for (int j = 0; j < i; ++j) copyHTH(i, j);
}

TEST(DemoPreparationCondensing, BlocksAreTheKernelSumsBitForBit) {
  static SolverWorkspace start;
  static SolverWorkspace expected;
  struct Case {
    const char* name;
    std::function<void()> fill;
  };
  const Case cases[] = {
      {"random trajectory",
       [] {
         std::mt19937 rng(5);
         randomTrajectory(rng);
         modelSimulation();
         evaluateObjective();
       }},
      {"signed zeros",
       [] {
         for (int k = 0; k < N; ++k)
           for (int i = 0; i < NX; ++i) ws.Gx[k * NX * NX + i * NX + i] = 1.0;
         for (int k = 0; k < N; ++k)
           for (int i = 0; i < NX * NU; ++i) ws.Gu[k * NX * NU + i] = k % 2 == 0 ? -0.0 : 0.0;
       }},
  };
  for (const Case& c : cases) {
    zeroRecords();
    c.fill();
    start = ws;
    kernelCondensing();
    expected = ws;
    ws = start;
    condensePrep();
    auto blocks = [](SolverWorkspace& w) {
      return std::vector<Field>{{"Gx", w.Gx, N * NX * NX},
                                {"d", w.d, N * NX},
                                {"E", w.E, torvo::NEBLOCKS * NX * NU},
                                {"QE", w.QE, torvo::NEBLOCKS * NX * NU},
                                {"H10", w.H10, N * NU * NX},
                                {"H", w.H, NV * NV}};
    };
    const std::vector<Field> fields = blocks(expected);
    const std::vector<Field> actual = blocks(ws);
    for (size_t f = 0; f < fields.size(); ++f) {
      int differing = 0;
      for (int i = 0; i < fields[f].count; ++i)
        if (std::memcmp(&fields[f].data[i], &actual[f].data[i], sizeof(double)) != 0) ++differing;
      EXPECT_EQ(differing, 0) << c.name << ": " << differing << " entries of " << fields[f].name
                              << " differ";
    }
  }
  // The signed-zero case must really reach a zero of either sign.
  EXPECT_FALSE(std::signbit(ws.H[0 * NV + 1])) << "H(0, 1) = " << ws.H[0 * NV + 1];
  EXPECT_TRUE(std::signbit(ws.E[0])) << "E(0, 0)[0] = " << ws.E[0];
}

}  // namespace
