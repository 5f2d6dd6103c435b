// Condensing and expansion of the vehicle controller.
//
// The condensed QP is checked against the uncondensed linearised problem, built here from the
// interval sensitivities and defects as the model simulation leaves them and from the residual
// Jacobians: dx_0 = Dx0, dx_{k+1} = Gx_k dx_k + Gu_k du_k + d_k. The kernels' addressing and the
// stated exact values are checked directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "heap_guard.hpp"
#include "torvo_common.h"

namespace {

using torvo::N;
using torvo::NC;
using torvo::NPATH;
using torvo::NU;
using torvo::NV;
using torvo::NX;
using torvo::NXB;
using torvo::NY;
using torvo::NYN;

constexpr double kExact = 0.0;
// Relative to the sum of the magnitudes of all terms that enter a value.
constexpr double kRoundOff = 1e-12;

constexpr double kPi = 3.14159265359;
constexpr double kPhiBound = 0.5235987755983333;
constexpr double kStageWeight[NY] = {1, 1, 800, 800, 1e7, 1e8, 1e8};
constexpr double kEndWeight[NYN] = {1, 1, 800, 800};
constexpr int kResidualControl[NY] = {-1, -1, -1, -1, 0, 3, 4};  // control with a unit derivative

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

// The slack columns of the path rows, constant entries that initialisation writes.
void writeSlackColumns() {
  for (int k = 0; k < N; ++k) {
    ws.A[(NXB + NPATH * k) * NV + NU * k + 3] = 1.0;
    ws.A[(NXB + NPATH * k + 1) * NV + NU * k + 4] = 1.0;
  }
}

// A trajectory guess far from a simulation, so that defects and sensitivities are all nontrivial.
void randomTrajectory(std::mt19937& rng) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const double lo[NX] = {-500, -500, -330, -10, -10, -0.4, -3.0, -1.0, 0.2, -0.2, -0.2};
  const double hi[NX] = {500, 500, -270, 10, 10, 0.4, 3.0, 1.0, 1.2, 0.2, 0.2};
  for (int k = 0; k <= N; ++k)
    for (int i = 0; i < NX; ++i)
      vars.X[k * NX + i] = lo[i] + (hi[i] - lo[i]) * 0.5 * (uni(rng) + 1.0);
  const double uScale[NU] = {0.05, 0.1, 0.1, 0.01, 0.01};
  for (int k = 0; k < N; ++k)
    for (int q = 0; q < NU; ++q) vars.U[k * NU + q] = uScale[q] * uni(rng);
  for (int k = 0; k < N; ++k)
    for (int e = 0; e < NY; ++e) vars.Y[k * NY + e] = e < 4 ? 300.0 * uni(rng) : 0.01 * uni(rng);
  for (int e = 0; e < NYN; ++e) vars.YN[e] = 300.0 * uni(rng);
  const double dx0Scale[NX] = {5, 5, 1, 0.5, 0.5, 0.02, 0.05, 0.05, 0.05, 0.01, 0.01};
  for (int i = 0; i < NX; ++i) vars.X0[i] = vars.X[i] + dx0Scale[i] * uni(rng);
}

// Data of the uncondensed linearised problem, taken before condensePrep changes Gx and d.
struct Linearisation {
  DVec X, U, Gx, Gu, d;
  DVec h, Jx;  // per node k < N: stage residual minus reference (NY), Jacobian (NY x NX)
  DVec hN, JxN;
};

Linearisation captureLinearisation() {
  Linearisation lin{copyOf(vars.X, (N + 1) * NX), copyOf(vars.U, N * NU), copyOf(ws.Gx, N * NX * NX),
                    copyOf(ws.Gu, N * NX * NU), copyOf(ws.d, N * NX), {}, {}, {}, {}};
  double in[NX + NU];
  double out[NY + NY * NX];
  for (int k = 0; k < N; ++k) {
    std::memcpy(in, &vars.X[k * NX], sizeof(double) * NX);
    std::memcpy(in + NX, &vars.U[k * NU], sizeof(double) * NU);
    evaluateLSQ(in, out);
    for (int e = 0; e < NY; ++e) lin.h.push_back(out[e] - vars.Y[k * NY + e]);
    lin.Jx.insert(lin.Jx.end(), out + NY, out + NY + NY * NX);
  }
  evaluateLSQEndTerm(&vars.X[N * NX], out);
  for (int e = 0; e < NYN; ++e) lin.hN.push_back(out[e] - vars.YN[e]);
  lin.JxN.assign(out + NYN, out + NYN + NYN * NX);
  return lin;
}

// Node deviations of the linearised dynamics as affine functions of the increments:
// dx_k = S_k du + c_k, with magnitude bounds |S_k|, |c_k| for the round-off tolerances.
struct DenseDeviation {
  LVec S, c;     // (N+1) x NX x NV, (N+1) x NX
  DVec Sabs, cabs;
};

DenseDeviation denseDeviation(const Linearisation& lin, const double* dx0) {
  DenseDeviation dev{LVec((N + 1) * NX * NV, 0.0L), LVec((N + 1) * NX, 0.0L),
                     DVec((N + 1) * NX * NV, 0.0), DVec((N + 1) * NX, 0.0)};
  for (int i = 0; i < NX; ++i) {
    dev.c[i] = dx0[i];
    dev.cabs[i] = std::fabs(dx0[i]);
  }
  for (int k = 0; k < N; ++k) {
    const double* G = &lin.Gx[k * NX * NX];
    const double* B = &lin.Gu[k * NX * NU];
    for (int i = 0; i < NX; ++i) {
      const int row = (k + 1) * NX + i;
      long double c = lin.d[k * NX + i];
      double cabs = std::fabs(lin.d[k * NX + i]);
      for (int m = 0; m < NX; ++m) {
        c += static_cast<long double>(G[i * NX + m]) * dev.c[k * NX + m];
        cabs += std::fabs(G[i * NX + m]) * dev.cabs[k * NX + m];
      }
      dev.c[row] = c;
      dev.cabs[row] = cabs;
      for (int col = 0; col < NV; ++col) {
        long double s = 0.0L;
        double sabs = 0.0;
        for (int m = 0; m < NX; ++m) {
          s += static_cast<long double>(G[i * NX + m]) * dev.S[(k * NX + m) * NV + col];
          sabs += std::fabs(G[i * NX + m]) * dev.Sabs[(k * NX + m) * NV + col];
        }
        if (col / NU == k) {
          s += B[i * NU + col % NU];
          sabs += std::fabs(B[i * NU + col % NU]);
        }
        dev.S[row * NV + col] = s;
        dev.Sabs[row * NV + col] = sabs;
      }
    }
  }
  return dev;
}

// Linearised residuals rho = a + B du of every node, with their weights: the Gauss-Newton model
// of the objective is 1/2 sum rho' W rho.
struct ResidualModel {
  struct Term {
    LVec a, B;     // rows, rows x NV
    DVec aabs, Babs;
    double weight;
  };
  std::vector<Term> terms;  // one per residual entry of every node
};

ResidualModel residualModel(const Linearisation& lin, const DenseDeviation& dev) {
  ResidualModel model;
  auto addRow = [&](double r, const double* J, int node, int control, int interval, double weight) {
    ResidualModel::Term t{LVec(1, r), LVec(NV, 0.0L), DVec(1, std::fabs(r)), DVec(NV, 0.0), weight};
    for (int m = 0; m < NX; ++m) {
      t.a[0] += static_cast<long double>(J[m]) * dev.c[node * NX + m];
      t.aabs[0] += std::fabs(J[m]) * dev.cabs[node * NX + m];
      for (int col = 0; col < NV; ++col) {
        t.B[col] += static_cast<long double>(J[m]) * dev.S[(node * NX + m) * NV + col];
        t.Babs[col] += std::fabs(J[m]) * dev.Sabs[(node * NX + m) * NV + col];
      }
    }
    if (control >= 0) {
      t.B[NU * interval + control] += 1.0L;
      t.Babs[NU * interval + control] += 1.0;
    }
    model.terms.push_back(t);
  };
  for (int k = 0; k < N; ++k)
    for (int e = 0; e < NY; ++e)
      addRow(lin.h[k * NY + e], &lin.Jx[(k * NY + e) * NX], k, kResidualControl[e], k, kStageWeight[e]);
  for (int e = 0; e < NYN; ++e) addRow(lin.hN[e], &lin.JxN[e * NX], N, -1, 0, kEndWeight[e]);
  return model;
}

DVec randomIncrements(std::mt19937& rng) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const double scale[NU] = {0.05, 0.2, 0.2, 0.02, 0.02};
  DVec du(NV);
  for (int i = 0; i < NV; ++i) du[i] = scale[i % NU] * uni(rng);
  return du;
}

// Condensing of a random trajectory guess, with the uncondensed problem kept beside it.
class CondensedProblem : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    rng_.seed(GetParam());
    zeroRecords();
    randomTrajectory(rng_);
    writeSlackColumns();
    modelSimulation();
    evaluateObjective();
    lin_ = captureLinearisation();
    Q1_ = copyOf(ws.Q1, N * NX * NX);
    QN1_ = copyOf(ws.QN1, NX * NX);
    Dy_ = copyOf(ws.Dy, N * NY);
    condensePrep();
    lbAPrep_ = copyOf(ws.lbA, NC);
    ubAPrep_ = copyOf(ws.ubA, NC);
    condenseFdb();
    for (int i = 0; i < NX; ++i) dx0_[i] = vars.X0[i] - vars.X[i];
  }

  std::mt19937 rng_;
  Linearisation lin_;
  DVec Q1_, QN1_, Dy_, lbAPrep_, ubAPrep_;
  double dx0_[NX];
};

TEST_P(CondensedProblem, HessianIsGaussNewtonHessianOfUncondensedProblem) {
  const DenseDeviation dev = denseDeviation(lin_, dx0_);
  const ResidualModel model = residualModel(lin_, dev);
  int failures = 0;
  for (int r = 0; r < NV; ++r) {
    for (int c = 0; c < NV; ++c) {
      long double ref = 0.0L;
      double mag = 0.0;
      for (const auto& t : model.terms) {
        ref += t.B[r] * t.weight * t.B[c];
        mag += t.Babs[r] * t.weight * t.Babs[c];
      }
      const double actual = ws.H[r * NV + c];
      if (std::fabs(actual - static_cast<double>(ref)) > kRoundOff * mag && ++failures <= 10)
        ADD_FAILURE() << "H(" << r << ", " << c << ") = " << actual << ", expected " << static_cast<double>(ref)
                      << " within " << kRoundOff * mag;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(CondensedProblem, GradientIsGaussNewtonGradientOfUncondensedProblem) {
  const DenseDeviation dev = denseDeviation(lin_, dx0_);
  const ResidualModel model = residualModel(lin_, dev);
  for (int r = 0; r < NV; ++r) {
    long double ref = 0.0L;
    double mag = 0.0;
    for (const auto& t : model.terms) {
      ref += t.B[r] * t.weight * t.a[0];
      mag += t.Babs[r] * t.weight * t.aabs[0];
    }
    EXPECT_NEAR(ws.g[r], static_cast<double>(ref), kRoundOff * mag) << "g[" << r << "]";
  }
}

// 1/2 du' H du + g' du is the Gauss-Newton model of the objective, up to its value at du = 0.
TEST_P(CondensedProblem, QuadraticModelMatchesObjectiveModel) {
  const DenseDeviation dev = denseDeviation(lin_, dx0_);
  const ResidualModel model = residualModel(lin_, dev);
  for (int trial = 0; trial < 3; ++trial) {
    const DVec du = randomIncrements(rng_);
    long double objective = 0.0L, objective0 = 0.0L;
    double mag = 0.0;
    for (const auto& t : model.terms) {
      long double rho = t.a[0];
      double rhoAbs = t.aabs[0];
      for (int i = 0; i < NV; ++i) {
        rho += t.B[i] * du[i];
        rhoAbs += t.Babs[i] * std::fabs(du[i]);
      }
      objective += 0.5L * t.weight * rho * rho;
      objective0 += 0.5L * t.weight * t.a[0] * t.a[0];
      mag += t.weight * rhoAbs * rhoAbs;
    }
    long double quadratic = 0.0L;
    for (int r = 0; r < NV; ++r) {
      long double Hdu = 0.0L;
      for (int c = 0; c < NV; ++c) Hdu += static_cast<long double>(ws.H[r * NV + c]) * du[c];
      quadratic += du[r] * (0.5L * Hdu + ws.g[r]);
    }
    EXPECT_NEAR(static_cast<double>(quadratic), static_cast<double>(objective - objective0), kRoundOff * mag)
        << "trial " << trial;
  }
}

// Each row's distance to its bounds at du is the linearised constraint's distance to its bounds.
TEST_P(CondensedProblem, ConstraintRowsAreLinearisedStateAndPathBounds) {
  const DenseDeviation dev = denseDeviation(lin_, dx0_);
  const DVec du = randomIncrements(rng_);
  // Linearised value of state s at node, plus control q of interval node (path rows), and its scale.
  auto predicted = [&](int node, int s, int q, double& mag) {
    long double v = static_cast<long double>(lin_.X[node * NX + s]) + dev.c[node * NX + s];
    mag = std::fabs(lin_.X[node * NX + s]) + dev.cabs[node * NX + s];
    for (int i = 0; i < NV; ++i) {
      v += dev.S[(node * NX + s) * NV + i] * du[i];
      mag += dev.Sabs[(node * NX + s) * NV + i] * std::fabs(du[i]);
    }
    if (q >= 0) {
      v += static_cast<long double>(lin_.U[node * NU + q]) + du[NU * node + q];
      mag += std::fabs(lin_.U[node * NU + q]) + std::fabs(du[NU * node + q]);
    }
    return v;
  };
  struct Row {
    int row, node, state, control;
    double lo, hi;
  };
  std::vector<Row> rows;
  for (int i = 0; i < NXB; ++i) rows.push_back({i, i + 1, 5, -1, -kPhiBound, kPhiBound});
  for (int k = 0; k < N; ++k) {
    rows.push_back({NXB + 2 * k, k, 7, 3, -kPi, kPi});
    rows.push_back({NXB + 2 * k + 1, k, 8, 4, 0.17453292519944444, 1.5707963267950003});
  }
  for (const Row& r : rows) {
    double mag = 0.0;
    const long double value = predicted(r.node, r.state, r.control, mag);
    long double Adu = 0.0L;
    double AduAbs = 0.0;
    for (int i = 0; i < NV; ++i) {
      Adu += static_cast<long double>(ws.A[r.row * NV + i]) * du[i];
      AduAbs += std::fabs(ws.A[r.row * NV + i] * du[i]);
    }
    const double tol = kRoundOff * (mag + AduAbs + std::fabs(r.lo) + std::fabs(r.hi));
    EXPECT_NEAR(static_cast<double>(Adu - ws.lbA[r.row]), static_cast<double>(value - r.lo), tol) << "row " << r.row;
    EXPECT_NEAR(static_cast<double>(ws.ubA[r.row] - Adu), static_cast<double>(r.hi - value), tol) << "row " << r.row;
  }
}

TEST_P(CondensedProblem, ExpansionFollowsLinearisedDynamics) {
  const DenseDeviation dev = denseDeviation(lin_, dx0_);
  const DVec du = randomIncrements(rng_);
  std::memcpy(ws.qpPrimal, du.data(), sizeof(double) * NV);
  expand();
  for (int i = 0; i < NV; ++i) EXPECT_EQ(vars.U[i], lin_.U[i] + du[i]) << "U[" << i << "]";
  for (int node = 0; node <= N; ++node) {
    for (int s = 0; s < NX; ++s) {
      const int e = node * NX + s;
      long double dx = dev.c[e];
      double mag = std::fabs(lin_.X[e]) + dev.cabs[e];
      for (int i = 0; i < NV; ++i) {
        dx += dev.S[e * NV + i] * du[i];
        mag += dev.Sabs[e * NV + i] * std::fabs(du[i]);
      }
      EXPECT_NEAR(vars.X[e], static_cast<double>(lin_.X[e] + dx), kRoundOff * mag) << "node " << node << " state " << s;
    }
  }
  for (int i = 0; i < NX; ++i) EXPECT_NEAR(vars.X[i], vars.X0[i], kRoundOff * std::fabs(vars.X0[i])) << i;
}

TEST_P(CondensedProblem, PreparationExactValuesAndZeroPattern) {
  EXPECT_EQ(copyOf(ws.Gx, NX * NX), DVec(lin_.Gx.begin(), lin_.Gx.begin() + NX * NX)) << "Gx[0] changed";
  EXPECT_EQ(copyOf(ws.d, NX), DVec(lin_.d.begin(), lin_.d.begin() + NX)) << "d[0] changed";
  for (int k = 0; k < N; ++k)
    EXPECT_EQ(copyOf(eBlock(k, k), NX * NU), DVec(&lin_.Gu[k * NX * NU], &lin_.Gu[(k + 1) * NX * NU])) << "E(k,k), k " << k;
  for (int r = 0; r < NV; ++r)
    for (int c = 0; c < r; ++c)
      if (r / NU != c / NU) {
        ASSERT_EQ(ws.H[r * NV + c], ws.H[c * NV + r]) << "H(" << r << ", " << c << ")";
      }

  // State-bound row i: columns 0 .. 5i+4. Path rows of interval k: columns 0 .. 5k-1 and its slack.
  for (int row = 0; row < NC; ++row) {
    for (int col = 0; col < NV; ++col) {
      const double a = ws.A[row * NV + col];
      if (row < NXB) {
        if (col > NU * row + NU - 1) {
          ASSERT_EQ(a, kExact) << "A(" << row << ", " << col << ")";
        }
        continue;
      }
      const int k = (row - NXB) / NPATH, r = (row - NXB) % NPATH;
      if (col == NU * k + 3 + r) {
        ASSERT_EQ(a, 1.0) << "A(" << row << ", " << col << ")";
      } else if (col >= NU * k) {
        ASSERT_EQ(a, kExact) << "A(" << row << ", " << col << ")";
      }
    }
  }

  // Interval 0 has no defect term; its bounds shift by Dx0 of alpha and beta alone.
  const double* X = lin_.X.data();
  const double* U = lin_.U.data();
  EXPECT_EQ(lbAPrep_[NXB], -kPi - (X[7] + U[3]));
  EXPECT_EQ(ubAPrep_[NXB + 1], 1.5707963267950003 - (X[8] + U[4]));
  EXPECT_EQ(ws.lbA[NXB], lbAPrep_[NXB] - ws.Dx0[7]);
  EXPECT_EQ(ws.ubA[NXB], ubAPrep_[NXB] - ws.Dx0[7]);
  EXPECT_EQ(ws.lbA[NXB + 1], lbAPrep_[NXB + 1] - ws.Dx0[8]);
  EXPECT_EQ(ws.ubA[NXB + 1], ubAPrep_[NXB + 1] - ws.Dx0[8]);

  // Scratch of the last interval.
  EXPECT_EQ(copyOf(ws.pathIn, NX), DVec(X + (N - 1) * NX, X + N * NX));
  EXPECT_EQ(copyOf(ws.pathIn + NX, NU), DVec(U + (N - 1) * NU, U + N * NU));
  EXPECT_EQ(ws.pathOut[0], ws.pathValues[(N - 1) * NPATH]);
  EXPECT_EQ(ws.pathOut[1], ws.pathValues[(N - 1) * NPATH + 1]);
  EXPECT_EQ(ws.Hxd[0], ws.d[(N - 2) * NX + 7]);
  EXPECT_EQ(ws.Hxd[1], ws.d[(N - 2) * NX + 8]);
}

TEST_P(CondensedProblem, UnchangedInitialStateKeepsBoundsFromTrajectory) {
  // Redo the feedback on a fresh preparation with X0 on node 0.
  std::memcpy(vars.X0, vars.X, sizeof(double) * NX);
  std::memcpy(ws.Dy, Dy_.data(), sizeof(double) * N * NY);
  std::memcpy(ws.lbA, lbAPrep_.data(), sizeof(double) * NC);
  std::memcpy(ws.ubA, ubAPrep_.data(), sizeof(double) * NC);
  condenseFdb();
  for (int i = 0; i < NXB; ++i) {
    const double t = vars.X[(i + 1) * NX + 5] + ws.d[i * NX + 5];
    EXPECT_EQ(ws.lbA[i], -kPhiBound - t) << i;
    EXPECT_EQ(ws.ubA[i], kPhiBound - t) << i;
  }
  for (int m = NXB; m < NC; ++m) {
    EXPECT_EQ(ws.lbA[m], lbAPrep_[m]) << m;
    EXPECT_EQ(ws.ubA[m], ubAPrep_[m]) << m;
  }
}

TEST_P(CondensedProblem, StepsAllocateNothing) {
  modelSimulation();
  evaluateObjective();
  const long before = heap_guard::allocationCount();
  condensePrep();
  condenseFdb();
  expand();
  EXPECT_EQ(heap_guard::allocationCount(), before);
}

INSTANTIATE_TEST_SUITE_P(RandomGuess, CondensedProblem, ::testing::Values(1u, 2u));

// Every field that the preparation and feedback steps write whole, for the check that a run on used
// records repeats a run on zeroed ones. Not listed: A (only some entries written, the rest must
// stay 0) and row 0 of QDy (never written).
struct Field {
  const char* name;
  double* data;
  int count;
};

std::vector<Field> rewrittenFields(SolverWorkspace& w) {
  return {{"d", w.d, N * NX},           {"Dy", w.Dy, N * NY},
          {"DyN", w.DyN, NYN},          {"Gx", w.Gx, N * NX * NX},
          {"Gu", w.Gu, N * NX * NU},    {"Q1", w.Q1, N * NX * NX},
          {"Q2", w.Q2, N * NX * NY},    {"QN1", w.QN1, NX * NX},
          {"QN2", w.QN2, NX * NYN},     {"pathIn", w.pathIn, NX + NU},
          {"pathOut", w.pathOut, NPATH}, {"pathValues", w.pathValues, N * NPATH},
          {"Hxd", w.Hxd, NPATH},        {"Dx0", w.Dx0, NX},
          {"T", w.T, NX * NX},          {"E", w.E, torvo::NEBLOCKS * NX * NU},
          {"QE", w.QE, torvo::NEBLOCKS * NX * NU}, {"Qd", w.Qd, N * NX},
          {"QDy rows 1 .. N", w.QDy + NX, N * NX}, {"H10", w.H10, N * NU * NX},
          {"HxC", w.HxC, N * NPATH * NX}, {"HxCDx0", w.HxCDx0, N * NPATH},
          {"H", w.H, NV * NV},          {"g", w.g, NV},
          {"lb", w.lb, NV},             {"ub", w.ub, NV},
          {"lbA", w.lbA, NC},           {"ubA", w.ubA, NC}};
}

// One preparation and feedback condensing of the trajectory guess that the records hold.
void prepareAndCondense() {
  preparationStep();
  condenseFdb();
}

// A second iteration must not build on what the first left behind: accumulating targets (the
// blocks of H and H10) are cleared first and g is set, not added to. Records that hold another
// trajectory's results, or NaN in every field rewritten, give bit for bit the zeroed-record run.
TEST(CondensingOnUsedRecords, RepeatsTheRunOnZeroedRecordsBitForBit) {
  static SolverVariables guess;
  static SolverWorkspace fresh;
  std::mt19937 rng(11);
  zeroRecords();
  randomTrajectory(rng);
  guess = vars;
  writeSlackColumns();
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
    writeSlackColumns();
    prepareAndCondense();
    std::fill(ws.qpPrimal, ws.qpPrimal + NV, 0.01);
    expand();
    if (c.fillNaN) {
      for (const Field& f : rewrittenFields(ws)) std::fill(f.data, f.data + f.count, std::nan(""));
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

// Unit interval sensitivities and no defects: every cumulative product is the identity.
class IdentityDynamics : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    zeroRecords();
    for (int k = 0; k < N; ++k)
      for (int i = 0; i < NX; ++i) ws.Gx[k * NX * NX + i * NX + i] = 1.0;
    for (double& v : ws.Gu) v = uni(rng);
    for (double& v : ws.Q1) v = uni(rng);
    for (double& v : ws.QN1) v = uni(rng);
    for (int k = 0; k <= N; ++k)
      for (int i = 0; i < NX; ++i) vars.X[k * NX + i] = i == 5 ? 0.0 : uni(rng);
    for (double& v : vars.U) v = 0.1 * uni(rng);
    for (int q = 0; q < NU; ++q) vars.U[q] = 0.0;
    vars.U[NU] = 0.25;
    writeSlackColumns();
    condensePrep();
  }
};

TEST_F(IdentityDynamics, CumulativeProductsAndSensitivitiesAreExact) {
  for (int k = 0; k < N; ++k)
    for (int i = 0; i < NX * NX; ++i)
      ASSERT_EQ(ws.Gx[k * NX * NX + i], i % (NX + 1) == 0 ? 1.0 : 0.0) << "C_" << k << " entry " << i;
  for (int k = 0; k < N; ++k)
    for (int j = 0; j <= k; ++j)
      ASSERT_EQ(copyOf(eBlock(k, j), NX * NU), copyOf(&ws.Gu[j * NX * NU], NX * NU)) << "E(" << k << ", " << j << ")";
  for (int i = 0; i < N * NX; ++i) {
    ASSERT_EQ(ws.d[i], kExact) << i;
    ASSERT_EQ(ws.Qd[i], kExact) << i;
  }
  for (int k = 0; k < N; ++k) {
    const double* x = &vars.X[k * NX];
    const double* u = &vars.U[k * NU];
    EXPECT_EQ(ws.lbA[NXB + 2 * k], -kPi - (x[7] + u[3])) << k;
    EXPECT_EQ(ws.ubA[NXB + 2 * k], kPi - (x[7] + u[3])) << k;
    EXPECT_EQ(ws.lbA[NXB + 2 * k + 1], 0.17453292519944444 - (x[8] + u[4])) << k;
    EXPECT_EQ(ws.ubA[NXB + 2 * k + 1], 1.5707963267950003 - (x[8] + u[4])) << k;
  }
}

TEST_F(IdentityDynamics, ControlBoundsAreTableBoundsMinusControls) {
  struct Case {
    const char* name;
    int index;
    double lb, ub;
  };
  const Case cases[] = {
      {"phi_rate at 0", 0, -0.1, 0.1},
      {"alpha_rate at 0", 1, -3.14159265359, 3.14159265359},
      {"beta_rate at 0", 2, -1.570796326795, 1.570796326795},
      {"alpha_slack at 0", 3, -1e12, 1e12},
      {"beta_slack at 0", 4, -1e12, 1e12},
      {"phi_rate beyond its bound", NU, -0.1 - 0.25, 0.1 - 0.25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ws.lb[c.index], c.lb) << c.name;
    EXPECT_EQ(ws.ub[c.index], c.ub) << c.name;
  }
  EXPECT_LT(ws.ub[NU], 0.0) << "a control beyond its bound is not clipped";
}

TEST_F(IdentityDynamics, StateBoundsAreExactWhenPredictedPhiIsZero) {
  std::memcpy(vars.X0, vars.X, sizeof(double) * NX);
  condenseFdb();
  for (int i = 0; i < NXB; ++i) {
    EXPECT_EQ(ws.lbA[i], -0.5235987755983333) << i;
    EXPECT_EQ(ws.ubA[i], 0.5235987755983333) << i;
  }
}

// A single increment moves its own control and, from the next node on, the states along the
// matching column of E.
TEST_F(IdentityDynamics, SingleIncrementMovesLaterNodesAlongE) {
  struct Case {
    int interval, control;
  };
  const Case cases[] = {{0, 0}, {17, 2}, {34, 4}};
  const DVec X = copyOf(vars.X, (N + 1) * NX);
  const DVec U = copyOf(vars.U, N * NU);
  for (const Case& c : cases) {
    std::memcpy(vars.X, X.data(), sizeof(double) * X.size());
    std::memcpy(vars.U, U.data(), sizeof(double) * U.size());
    std::memset(ws.qpPrimal, 0, sizeof ws.qpPrimal);
    std::memset(ws.Dx0, 0, sizeof ws.Dx0);
    const int index = NU * c.interval + c.control;
    ws.qpPrimal[index] = 1.0;
    expand();
    for (int i = 0; i < N * NU; ++i)
      ASSERT_EQ(vars.U[i], i == index ? U[i] + 1.0 : U[i]) << "interval " << c.interval << " U[" << i << "]";
    for (int node = 0; node <= N; ++node) {
      for (int s = 0; s < NX; ++s) {
        const double expected =
            node <= c.interval ? X[node * NX + s] : eBlock(node - 1, c.interval)[s * NU + c.control] + X[node * NX + s];
        ASSERT_EQ(vars.X[node * NX + s], expected) << "interval " << c.interval << " node " << node << " state " << s;
      }
    }
  }
}

TEST(ExpansionOfZeroStep, LeavesTrajectoriesUnchanged) {
  std::mt19937 rng(3);
  zeroRecords();
  randomTrajectory(rng);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (double& v : ws.Gx) v = uni(rng);
  for (double& v : ws.E) v = uni(rng);
  const DVec X = copyOf(vars.X, (N + 1) * NX);
  const DVec U = copyOf(vars.U, N * NU);
  expand();
  EXPECT_EQ(copyOf(vars.X, (N + 1) * NX), X);
  EXPECT_EQ(copyOf(vars.U, N * NU), U);
}

// Sums formed in place by the feedback condensing and the expansion: product terms 1e16, -1e16, 1
// keep their 1 only when summed in ascending order before the old value is added.
TEST(FeedbackAndExpansion, ProductSumsComeFirstAndOldValuesAfter) {
  const double terms[3] = {1e16, -1e16, 1.0};
  zeroRecords();
  for (double& x : vars.X0) x = 1.0;  // Dx0 = ones, since X_0 = 0
  // g_0[1] is 1 before the coupling with Dx0: QDy_1 = Qd_0 = e_0 and E(0, 0)[0][1] = 1.
  ws.Qd[0] = 1.0;
  ws.E[1] = 1.0;
  for (int x = 0; x < 3; ++x) ws.H10[1 * NX + x] = terms[x];
  // State-bound row 0 reads row 5 of C_0; row 1 reads C_1[5][0] = 1 with X_2[5] = 1e16, d_1[5] = -1e16.
  for (int x = 0; x < 3; ++x) ws.Gx[5 * NX + x] = terms[x];
  ws.Gx[NX * NX + 5 * NX] = 1.0;
  vars.X[2 * NX + 5] = 1e16;
  ws.d[NX + 5] = -1e16;
  // Expansion of state 0: node 1 from row 0 of C_0 with X_1[0] = 1; node 2 from C_1[0][0] = 1 with
  // d_1[0] = 2^53 and X_2[0] = -2^53, where 1 - 2^53 is exact but 1 + 2^53 is not, so adding X
  // before d would give 1.
  for (int x = 0; x < 3; ++x) ws.Gx[x] = terms[x];
  vars.X[NX] = 1.0;
  ws.Gx[NX * NX] = 1.0;
  ws.d[NX] = 9007199254740992.0;
  vars.X[2 * NX] = -9007199254740992.0;

  condenseFdb();
  EXPECT_EQ(ws.g[1], 2.0) << "g_0[1] + H10_0 Dx0";
  EXPECT_EQ(ws.lbA[0], -kPhiBound - 1.0);
  EXPECT_EQ(ws.ubA[0], kPhiBound - 1.0);
  EXPECT_EQ(ws.lbA[1], -kPhiBound) << "(C Dx0 + X) + d";
  EXPECT_EQ(ws.ubA[1], kPhiBound) << "(C Dx0 + X) + d";

  expand();
  EXPECT_EQ(vars.X[NX], 2.0) << "(C_0 Dx0 + d_0) + X_1";
  EXPECT_EQ(vars.X[2 * NX], 0.0) << "(C_1 Dx0 + d_1) + X_2";
}

// g_0 takes the products E(k, 0)' QDy_(k+1) of the later nodes for k ascending. With products
// 1e16, -1e16, 1 for k = 0, 1, 2 it ends at 1; taking k descending loses the 1.
TEST(FeedbackCondensing, GradientTakesLaterNodesInAscendingOrder) {
  const double terms[3] = {1e16, -1e16, 1.0};
  zeroRecords();  // X0 = X_0 and zero residuals: only the defect terms Qd enter g
  for (int k = 0; k < 3; ++k) {
    ws.E[torvo::blockIndex(k, 0) * NX * NU] = 1.0;  // E(k, 0)[0][0]
    ws.Qd[k * NX] = terms[k];                       // QDy_(k+1)[0]
  }
  condenseFdb();
  EXPECT_EQ(ws.g[0], 1.0);
}

// Path bounds are (bound - path value) - defect term. A path value of 1e16 taken off first leaves
// the bound's rounding in the result; subtracting the sum (path value + defect) = 0 would not.
TEST(PreparationCondensing, PathBoundsTakeThePathValueOffBeforeTheDefect) {
  zeroRecords();  // zero sensitivities: the defects stay as written
  const double pathValue = 1e16, defect = -1e16;
  vars.X[NX + 7] = pathValue;  // alpha and beta of node 1, zero slacks
  vars.X[NX + 8] = pathValue;
  ws.d[7] = defect;  // d_0, the defect term of interval 1
  ws.d[8] = defect;
  writeSlackColumns();
  condensePrep();
  struct Case {
    const char* name;
    double actual, bound;
  };
  const Case cases[] = {{"lbA alpha", ws.lbA[NXB + 2], -kPi},
                        {"ubA alpha", ws.ubA[NXB + 2], kPi},
                        {"lbA beta", ws.lbA[NXB + 3], 0.17453292519944444},
                        {"ubA beta", ws.ubA[NXB + 3], 1.5707963267950003}};
  for (const Case& c : cases) {
    const double expected = (c.bound - pathValue) - defect;
    ASSERT_NE(expected, c.bound - (pathValue + defect)) << c.name;
    EXPECT_EQ(c.actual, expected) << c.name;
  }
}

// ---- Kernels that address H and A by block indices ---------------------------------------------

struct RegionCase {
  const char* name;
  double* matrix;
  int rows;
  int rowBegin, rowEnd, colBegin, colEnd;  // written region, end exclusive
  std::function<void()> apply;
  std::function<double(int, int, const DVec&)> expected;  // new value in the region, from the old matrix
};

TEST(BlockKernels, WriteExactlyTheirRegion) {
  double B1[NX * NU], B2[NX * NU], E[NX * NU];
  for (int i = 0; i < NX * NU; ++i) {
    B1[i] = 0.5 + i;
    B2[i] = 1.0 - 0.25 * i;
    E[i] = 100.0 + i;
  }
  auto blockProduct = [&](int m, int n) {
    double s = 0.0;
    for (int k = 0; k < NX; ++k) s += B1[k * NU + m] * B2[k * NU + n];
    return s;
  };
  const RegionCase cases[] = {
      {"setBlockH11(3, 7)", ws.H, NV, 15, 20, 35, 40, [&] { setBlockH11(3, 7, B1, B2); },
       [&](int r, int c, const DVec& old) { return blockProduct(r - 15, c - 35) + old[r * NV + c]; }},
      {"zeroBlockH11(3, 7)", ws.H, NV, 15, 20, 35, 40, [] { zeroBlockH11(3, 7); },
       [](int, int, const DVec&) { return 0.0; }},
      {"copyHTH(7, 3)", ws.H, NV, 35, 40, 15, 20, [] { copyHTH(7, 3); },
       [](int r, int c, const DVec& old) { return old[c * NV + r]; }},
      {"multHxE(E, 0, 0)", ws.A, NC, 35, 37, 0, 5, [&] { multHxE(E, 0, 0); },
       [&](int r, int c, const DVec&) { return E[(7 + r - 35) * NU + c]; }},
      {"multHxE(E, 34, 34)", ws.A, NC, 103, 105, 170, 175, [&] { multHxE(E, 34, 34); },
       [&](int r, int c, const DVec&) { return E[(7 + r - 103) * NU + c - 170]; }},
  };
  for (const RegionCase& c : cases) {
    for (int i = 0; i < c.rows * NV; ++i) c.matrix[i] = 1.0 + 1e-3 * i;
    const DVec old = copyOf(c.matrix, c.rows * NV);
    c.apply();
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < NV; ++col) {
        const bool inside = r >= c.rowBegin && r < c.rowEnd && col >= c.colBegin && col < c.colEnd;
        const double expected = inside ? c.expected(r, col, old) : old[r * NV + col];
        const double tol = inside ? kRoundOff * (std::fabs(expected) + 1e3) : kExact;
        ASSERT_NEAR(c.matrix[r * NV + col], expected, tol) << c.name << " at (" << r << ", " << col << ")";
      }
    }
  }
}

// Product terms 1e16, -1e16, 1 in index order: summed in ascending order they give 1, with the
// old value added last 1 + old. Any other order, or adding into the old value term by term, loses
// the 1 to rounding. An overwritten target starts as NaN, so reading it shows.
TEST(BlockKernels, SumsRunAscendingAndAddTheOldValueLast) {
  const double terms[3] = {1e16, -1e16, 1.0};
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double old;  // 1.0 for an accumulated target, NaN for an overwritten one
    std::function<double(double)> apply;  // operands from terms, target entry set to old; returns it
  };
  double G[NX * NX], G2[NX * NX], B[NX * NU], B2[NX * NX], v[NX], w[NX], u[NU], M[NU * NX];
  auto clear = [&] {
    for (double* a : {G, G2, B2}) std::fill(a, a + NX * NX, 0.0);
    std::fill(B, B + NX * NU, 0.0);
    std::fill(M, M + NU * NX, 0.0);
    std::fill(v, v + NX, 1.0);
    std::fill(w, w + NX, 0.0);
    std::fill(u, u + NU, 1.0);
  };
  const Case cases[] = {
      {"multGxd", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];
         w[0] = old;
         multGxd(v, G, w);
         return w[0];
       }},
      {"multGxGx", nan,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k], G2[k * NX] = 1.0;
         B2[0] = old;
         multGxGx(G, G2, B2);
         return B2[0];
       }},
      {"multGxGu", nan,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k], B[k * NU] = 1.0;
         B2[0] = old;
         multGxGu(G, B, B2);
         return B2[0];
       }},
      {"multQ1d", nan,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];
         w[0] = old;
         multQ1d(G, v, w);
         return w[0];
       }},
      {"multQN1d", nan,
       [&](double old) {
         std::fill(ws.QN1, ws.QN1 + NX * NX, 0.0);
         for (int k = 0; k < 3; ++k) ws.QN1[k] = terms[k];
         w[0] = old;
         multQN1d(ws.QN1, v, w);
         return w[0];
       }},
      {"multQDy", nan,
       [&](double old) {
         for (int k = 0; k < 3; ++k) G[k] = terms[k];  // row 0 of an NX x NY block
         w[0] = old;
         multQDy(G, v, w);
         return w[0];
       }},
      {"multEQDy", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) B[k * NU] = terms[k];
         u[0] = old;
         multEQDy(B, v, u);
         return u[0];
       }},
      {"multQETGx", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) B[k * NU] = terms[k], G[k * NX] = 1.0;
         M[0] = old;
         multQETGx(B, G, M);
         return M[0];
       }},
      {"multEDu", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) B[k] = terms[k];
         w[0] = old;
         multEDu(B, u, w);
         return w[0];
       }},
      {"setBlockH11", 1.0,
       [&](double old) {
         for (int k = 0; k < 3; ++k) B[k * NU] = terms[k], G[k * NU] = 1.0;  // G as an NX x NU block
         ws.H[0] = old;
         setBlockH11(0, 0, B, G);
         return ws.H[0];
       }},
  };
  for (const Case& c : cases) {
    clear();
    const double expected = std::isnan(c.old) ? 1.0 : 1.0 + c.old;
    EXPECT_EQ(c.apply(c.old), expected) << c.name;
  }
}

TEST(BlockKernels, PathBoundShiftByDefect) {
  double v[NX];
  for (int i = 0; i < NX; ++i) v[i] = 0.125 * (i + 1);
  double lo[NPATH] = {-1.0, 0.5}, hi[NPATH] = {2.0, 3.0};
  macHxd(v, lo, hi);
  EXPECT_EQ(ws.Hxd[0], v[7]);
  EXPECT_EQ(ws.Hxd[1], v[8]);
  EXPECT_EQ(lo[0], -1.0 - v[7]);
  EXPECT_EQ(hi[0], 2.0 - v[7]);
  EXPECT_EQ(lo[1], 0.5 - v[8]);
  EXPECT_EQ(hi[1], 3.0 - v[8]);
}

TEST(BlockKernels, ControlGradientUsesOnlyWeightedResidualEntries) {
  const double nan = std::nan("");
  const double y[NY] = {nan, nan, nan, nan, 0.5, -0.25, 2.0};
  double u[NU] = {nan, nan, nan, nan, nan};
  multRDy(y, u);
  const double expected[NU] = {1e7 * 0.5, 0.0, 0.0, 1e8 * -0.25, 1e8 * 2.0};
  for (int q = 0; q < NU; ++q) EXPECT_EQ(u[q], expected[q]) << q;
}

TEST(BlockKernels, EndWeightProductUsesWorkspaceEndWeight) {
  double other[NX * NX], v[NX], viaQN1[NX], viaOther[NX];
  for (int i = 0; i < NX * NX; ++i) {
    ws.QN1[i] = 0.01 * i - 0.3;
    other[i] = -7.0;
  }
  for (int i = 0; i < NX; ++i) v[i] = 1.0 + i;
  multQN1d(ws.QN1, v, viaQN1);
  multQN1d(other, v, viaOther);
  for (int i = 0; i < NX; ++i) {
    double ref = 0.0;
    for (int k = 0; k < NX; ++k) ref += ws.QN1[i * NX + k] * v[k];
    EXPECT_NEAR(viaQN1[i], ref, kRoundOff * 100.0) << i;
    EXPECT_EQ(viaOther[i], viaQN1[i]) << i;
  }
}

// The Hessian, H10, E and QE of condensePrep are the sums of the block kernels taken block by
// block in the documented loop order, bit for bit. The signed-zero case has every E entry -0.0
// and every product sum of H -0.0, which only a block started from +0.0 turns into +0.0.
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
  for (int k = 0; k < N; ++k) {
    const double* Q = k < N - 1 ? &ws.Q1[(k + 1) * NX * NX] : ws.QN1;
    for (int j = 0; j <= k; ++j) multGxGu(Q, E(k, j), QE(k, j));
  }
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
  const double weight[NU] = {1e7, 0.0, 0.0, 1e8, 1e8};
  for (int i = 0; i < N; ++i)
    for (int q = 0; q < NU; ++q)
      if (weight[q] != 0.0) ws.H[(NU * i + q) * NV + NU * i + q] += weight[q];
  for (int i = 1; i < N; ++i)
    for (int j = 0; j < i; ++j) copyHTH(i, j);
}

TEST(PreparationCondensing, BlocksAreTheKernelSumsBitForBit) {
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
         std::fill(std::begin(ws.Gu), std::end(ws.Gu), -0.0);
         for (int k = 0; k < N; ++k)
           for (int i = 0; i < NX; ++i) ws.Q1[k * NX * NX + i * NX + i] = -1.0;
         for (int i = 0; i < NX; ++i) ws.QN1[i * NX + i] = -1.0;
       }},
  };
  for (const Case& c : cases) {
    zeroRecords();
    writeSlackColumns();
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
  // The signed-zero case must really reach a zero of either sign in H.
  EXPECT_FALSE(std::signbit(ws.H[1 * NV + 2])) << "H(1, 2) = " << ws.H[1 * NV + 2];
  EXPECT_TRUE(std::signbit(ws.E[0])) << "E(0, 0)[0][0] = " << ws.E[0];
}

}  // namespace
