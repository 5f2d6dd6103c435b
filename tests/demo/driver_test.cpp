// The real-time-iteration driver of the demonstration controller: the KKT tolerance, the shifts,
// the forward simulation, the objective, the feedback step after a failed solve, the optimality of
// every QP of the demonstration's ten iterations, and allocation-free iterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QProblem.hpp"

#include "heap_guard.hpp"
#include "torvo_common.h"

namespace {

using torvo::N;
using torvo::NC;
using torvo::NU;
using torvo::NV;
using torvo::NX;
using torvo::NY;

constexpr double kExact = 0.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Relative to the magnitudes of the terms of each KKT condition.
constexpr double kKktRoundOff = 1e-9;
constexpr int kIterations = 10;
constexpr int kSuccess = 0;
constexpr int kRecalculationLimit = 58;
constexpr int kInitInfeasible = 33;
constexpr int kLargerLimit = 10 * 3 * (NV + NC);

using DVec = std::vector<double>;

void zeroRecords() {
  std::memset(&torvoVariables, 0, sizeof(torvoVariables));
  std::memset(&torvoWorkspace, 0, sizeof(torvoWorkspace));
}

double* node(int k) { return torvoVariables.X + k * NX; }
DVec copyOf(const double* p, int n) { return DVec(p, p + n); }

// X_k[i] = 10 k + i / 8, U_k = 0.01 k - 0.3.
void fillTrajectories() {
  for (int k = 0; k <= N; ++k)
    for (int i = 0; i < NX; ++i) node(k)[i] = 10.0 * k + i / 8.0;
  for (int k = 0; k < N; ++k) torvoVariables.U[k] = 0.01 * k - 0.3;
}

DVec integratedState(const double* x, double u) {
  double v[torvo::IntegratorState::LENGTH] = {};
  std::memcpy(v, x, sizeof(double) * NX);
  v[torvo::IntegratorState::CONTROL] = u;
  integrate(v, 1);
  return DVec(v, v + NX);
}

TEST(DemoDriver, InitializeSolverWritesNothing) {
  zeroRecords();
  for (double& a : torvoWorkspace.A) a = 7.0;
  std::vector<unsigned char> before(sizeof(torvoWorkspace));
  std::memcpy(before.data(), &torvoWorkspace, before.size());
  EXPECT_EQ(initializeSolver(), 0);
  EXPECT_EQ(std::memcmp(before.data(), &torvoWorkspace, before.size()), 0);
}

TEST(DemoDriver, KktToleranceSumsActiveTermsWithStrictThresholds) {
  struct Case {
    const char* name;
    int dualIndex;  // < NV: bound multiplier, else constraint multiplier
    double y;
    double expected;
  };
  // Every bound side is a distinct value so that the chosen side shows.
  constexpr double kLb = 3.0, kUb = 5.0, kLbA = -4.0, kUbA = 6.0;
  const Case cases[] = {
      {"bound multiplier 1e-12 adds nothing", 2, 1e-12, 0.0},
      {"bound multiplier -1e-12 adds nothing", 2, -1e-12, 0.0},
      {"NaN bound multiplier adds nothing", 2, kNaN, 0.0},
      {"positive bound multiplier uses lb", 2, 2.0, 2.0 * kLb},
      {"negative bound multiplier uses ub", 2, -2.0, 2.0 * kUb},
      {"constraint multiplier 1e-12 adds nothing", NV + 7, 1e-12, 0.0},
      {"constraint multiplier -1e-12 adds nothing", NV + 7, -1e-12, 0.0},
      {"positive constraint multiplier uses lbA", NV + 7, 0.5, 0.5 * -kLbA},
      {"negative constraint multiplier uses ubA", NV + 7, -0.5, 0.5 * kUbA},
      {"last constraint multiplier counts", NV + NC - 1, 1.0, -kLbA},
  };
  for (const Case& c : cases) {
    zeroRecords();
    SolverWorkspace& w = torvoWorkspace;
    std::fill(w.lb, w.lb + NV, kLb);
    std::fill(w.ub, w.ub + NV, kUb);
    std::fill(w.lbA, w.lbA + NC, kLbA);
    std::fill(w.ubA, w.ubA + NC, kUbA);
    w.qpDual[c.dualIndex] = c.y;
    EXPECT_EQ(getKKT(), c.expected) << c.name;
  }

  zeroRecords();
  EXPECT_EQ(getKKT(), kExact) << "all-zero workspace";
  torvoWorkspace.g[0] = 1.0;
  torvoWorkspace.qpPrimal[0] = 1.0;
  torvoWorkspace.g[NV - 1] = -1.5;
  torvoWorkspace.qpPrimal[NV - 1] = 2.0;
  EXPECT_EQ(getKKT(), 2.0) << "absolute value of the whole product sum |1 - 3|";
}

TEST(DemoDriver, ShiftStatesModes) {
  double endState[NX] = {-1.0, -2.0, -3.0, -4.0};
  double endControl[NU] = {0.05};
  struct Case {
    const char* name;
    int mode;
    double* endState;
    double* endControl;
    bool integrates;
    double control;  // used when integrating
  };
  const Case cases[] = {
      {"mode 1 without end state keeps the last node", 1, nullptr, endControl, false, 0.0},
      {"mode 1 with end state writes it", 1, endState, endControl, false, 0.0},
      {"mode 2 ignores the end state, integrates with the last control", 2, endState, nullptr, true,
       0.01 * (N - 1) - 0.3},
      {"mode 2 with end control", 2, nullptr, endControl, true, 0.05},
      {"other modes only shift", 0, endState, endControl, false, 0.0},
  };
  for (const Case& c : cases) {
    zeroRecords();
    fillTrajectories();
    const DVec X = copyOf(torvoVariables.X, (N + 1) * NX);
    const DVec U = copyOf(torvoVariables.U, N);
    shiftStates(c.mode, c.endState, c.endControl);
    for (int e = 0; e < N * NX; ++e) ASSERT_EQ(torvoVariables.X[e], X[e + NX]) << c.name << " X entry " << e;
    DVec last = DVec(X.end() - NX, X.end());
    if (c.integrates) last = integratedState(&X[N * NX], c.control);
    if (c.mode == 1 && c.endState != nullptr) last = DVec(endState, endState + NX);
    EXPECT_EQ(copyOf(node(N), NX), last) << c.name;
    EXPECT_EQ(copyOf(torvoVariables.U, N), U) << c.name;
  }
}

TEST(DemoDriver, ShiftControls) {
  double endControl[NU] = {0.07};
  for (double* end : {static_cast<double*>(nullptr), endControl}) {
    zeroRecords();
    fillTrajectories();
    const DVec U = copyOf(torvoVariables.U, N);
    shiftControls(end);
    for (int k = 0; k < N - 1; ++k) ASSERT_EQ(torvoVariables.U[k], U[k + 1]) << k;
    EXPECT_EQ(torvoVariables.U[N - 1], end != nullptr ? 0.07 : U[N - 1]);
  }
}

TEST(DemoDriver, ForwardSimulationMakesTheDefectsVanish) {
  zeroRecords();
  fillTrajectories();
  const DVec x0 = copyOf(node(0), NX);
  initializeNodesByForwardSimulation();
  EXPECT_EQ(copyOf(node(0), NX), x0);
  EXPECT_EQ(copyOf(node(1), NX), integratedState(node(0), torvoVariables.U[0]));
  modelSimulation();
  for (int e = 0; e < N * NX; ++e) ASSERT_EQ(torvoWorkspace.d[e], kExact) << e;
}

TEST(DemoDriver, ObjectiveOfUnitWeightResiduals) {
  zeroRecords();
  fillTrajectories();
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < NY; ++j) torvoVariables.Y[k * NY + j] = 0.5 * j - k;
  torvoVariables.YN[0] = 3.0;
  torvoVariables.YN[1] = -2.0;

  long double sum = 0.0L;
  for (int k = 0; k < N; ++k) {
    const double r[NY] = {node(k)[0] - torvoVariables.Y[k * NY], node(k)[1] - torvoVariables.Y[k * NY + 1],
                          torvoVariables.U[k] - torvoVariables.Y[k * NY + 2]};
    for (double v : r) sum += static_cast<long double>(v) * v;
  }
  for (int j = 0; j < 2; ++j) {
    const double r = node(N)[j] - torvoVariables.YN[j];
    sum += static_cast<long double>(r) * r;
  }
  const double expected = static_cast<double>(0.5L * sum);
  EXPECT_NEAR(getObjective(), expected, 1e-14 * expected);
  EXPECT_EQ(torvoWorkspace.DyN[0], node(N)[0] - 3.0);
  EXPECT_EQ(torvoWorkspace.Dy[(N - 1) * NY + 2], torvoVariables.U[N - 1] - torvoVariables.Y[(N - 1) * NY + 2]);
  EXPECT_EQ(torvoWorkspace.lsqIn[NX], torvoVariables.U[N - 1]);
  EXPECT_EQ(torvoWorkspace.lsqOut[2], torvoVariables.U[N - 1]);

  for (int k = 0; k < N; ++k) {
    torvoVariables.Y[k * NY] = node(k)[0];
    torvoVariables.Y[k * NY + 1] = node(k)[1];
    torvoVariables.Y[k * NY + 2] = torvoVariables.U[k];
  }
  torvoVariables.YN[0] = node(N)[0];
  torvoVariables.YN[1] = node(N)[1];
  EXPECT_EQ(getObjective(), kExact) << "every residual on its reference";
}

// A bank of 10 at node 0 cannot be brought within the bank bound at node 1 by one bounded increment.
TEST(DemoDriver, FeedbackStepAfterFailedSolveStillExpands) {
  zeroRecords();
  torvoVariables.X0[2] = 10.0;
  preparationStep();
  const int status = feedbackStep();
  EXPECT_EQ(status, kInitInfeasible);
  for (int k = 0; k < N; ++k) EXPECT_EQ(torvoVariables.U[k], torvoWorkspace.qpPrimal[k]) << k;
  EXPECT_EQ(copyOf(node(0), NX), copyOf(torvoVariables.X0, NX));
}

// Largest violation of one KKT condition, relative to the magnitudes of its terms, and where.
struct Worst {
  double ratio = 0.0;
  int index = -1;
  void note(double violation, double magnitude, int at) {
    const double r = violation / magnitude;
    if (!(r <= ratio)) {  // a NaN is the worst
      ratio = r;
      index = at;
    }
  }
};

// KKT conditions of the QP in the workspace's QP block at (qpPrimal, qpDual):
// H x + g = y_bounds + A' y_constraints, feasibility, and a nonzero multiplier only on an active
// side of the matching sign (complementarity).
void expectQpOptimal(const double* x, const double* dual, int iteration) {
  const SolverWorkspace& w = torvoWorkspace;
  const double* yb = dual;
  const double* yc = dual + NV;
  double dualScale = 0.0;  // magnitude of the multipliers, for their zero threshold
  for (int i = 0; i < NV + NC; ++i) dualScale = std::max(dualScale, std::fabs(dual[i]));
  const double yZero = kKktRoundOff * (1.0 + dualScale);

  Worst stationarity, feasibility, complementarity;
  for (int i = 0; i < NV; ++i) {
    long double r = static_cast<long double>(w.g[i]) - yb[i];
    double mag = std::fabs(w.g[i]) + std::fabs(yb[i]);
    for (int j = 0; j < NV; ++j) {
      r += static_cast<long double>(w.H[i * NV + j]) * x[j];
      mag += std::fabs(w.H[i * NV + j] * x[j]);
    }
    for (int m = 0; m < NC; ++m) {
      r -= static_cast<long double>(w.A[m * NV + i]) * yc[m];
      mag += std::fabs(w.A[m * NV + i] * yc[m]);
    }
    stationarity.note(std::fabs(static_cast<double>(r)), mag, i);

    const double scale = 1.0 + std::fabs(w.lb[i]) + std::fabs(w.ub[i]);
    feasibility.note(std::max({0.0, w.lb[i] - x[i], x[i] - w.ub[i]}), scale, i);
    if (yb[i] > yZero) complementarity.note(std::fabs(x[i] - w.lb[i]), scale, i);
    if (yb[i] < -yZero) complementarity.note(std::fabs(x[i] - w.ub[i]), scale, i);
  }
  for (int m = 0; m < NC; ++m) {
    long double ax = 0.0L;
    double mag = std::fabs(w.lbA[m]) + std::fabs(w.ubA[m]);
    for (int j = 0; j < NV; ++j) {
      ax += static_cast<long double>(w.A[m * NV + j]) * x[j];
      mag += std::fabs(w.A[m * NV + j] * x[j]);
    }
    const double Ax = static_cast<double>(ax);
    feasibility.note(std::max({0.0, w.lbA[m] - Ax, Ax - w.ubA[m]}), mag, NV + m);
    if (yc[m] > yZero) complementarity.note(std::fabs(Ax - w.lbA[m]), mag, NV + m);
    if (yc[m] < -yZero) complementarity.note(std::fabs(Ax - w.ubA[m]), mag, NV + m);
  }
  EXPECT_LE(stationarity.ratio, kKktRoundOff) << "iteration " << iteration << ": stationarity row " << stationarity.index;
  EXPECT_LE(feasibility.ratio, kKktRoundOff) << "iteration " << iteration << ": feasibility of " << feasibility.index;
  EXPECT_LE(complementarity.ratio, kKktRoundOff)
      << "iteration " << iteration << ": multiplier " << complementarity.index << " on an inactive side";
}

// The QP block of the workspace solved afresh with a larger limit of working-set changes.
int resolveWithLargerLimit(double* x, double* dual) {
  const SolverWorkspace& w = torvoWorkspace;
  auto qp = std::make_unique<QProblem>(NV, NC);
  int nWSR = kLargerLimit;
  const int status = qp->init(w.H, w.g, w.A, w.lb, w.ub, w.lbA, w.ubA, nWSR, nullptr, nullptr);
  qp->getPrimalSolution(x);
  qp->getDualSolution(dual);
  return status;
}

// The demonstration program's sequence. Every QP that the feedback step solves satisfies the KKT
// conditions on the QP block; a QP left at the limit of working-set changes (status 58, the
// iterate of an intermediate QP on the homotopy path) is solved again with a larger limit, which
// must then reach the optimum of that same QP.
TEST(DemoDriver, EveryQpOfTheDemonstrationIsOptimal) {
  zeroRecords();
  initializeSolver();
  for (double& x : torvoVariables.X0) x = 0.1;
  preparationStep();
  int activeBounds = 0, activeRows = 0;
  std::string cutAtLimit;
  for (int i = 0; i < kIterations; ++i) {
    const int status = feedbackStep();
    ASSERT_TRUE(status == kSuccess || status == kRecalculationLimit) << "iteration " << i << ": " << status;
    const double* x = torvoWorkspace.qpPrimal;
    const double* dual = torvoWorkspace.qpDual;
    double xResolved[NV], dualResolved[NV + NC];
    if (status == kRecalculationLimit) {
      cutAtLimit += " " + std::to_string(i);
      ASSERT_EQ(resolveWithLargerLimit(xResolved, dualResolved), kSuccess) << "iteration " << i;
      x = xResolved;
      dual = dualResolved;
    }
    expectQpOptimal(x, dual, i);
    for (int e = 0; e < NV; ++e) activeBounds += dual[e] != 0.0;
    for (int e = NV; e < NV + NC; ++e) activeRows += dual[e] != 0.0;
    EXPECT_TRUE(std::isfinite(getKKT())) << "iteration " << i;
    preparationStep();
  }
  // The check above would be weak on QPs without active constraints; these have both kinds.
  EXPECT_GT(activeBounds, 0);
  EXPECT_GT(activeRows, 0);
  if (!cutAtLimit.empty()) {
    RecordProperty("cut_at_limit", cutAtLimit);
    std::printf("QPs of iterations%s stopped at the limit of %d working-set changes\n", cutAtLimit.c_str(),
                3 * (NV + NC));
  }
}

TEST(DemoDriver, IterationsAllocateNothing) {
  zeroRecords();
  for (double& x : torvoVariables.X0) x = 0.1;
  preparationStep();
  const long before = heap_guard::allocationCount();
  for (int i = 0; i < 3; ++i) {
    feedbackStep();
    getKKT();
    preparationStep();
  }
  getObjective();
  shiftStates(2, nullptr, nullptr);
  shiftControls(nullptr);
  initializeNodesByForwardSimulation();
  EXPECT_EQ(heap_guard::allocationCount(), before);
}

}  // namespace
