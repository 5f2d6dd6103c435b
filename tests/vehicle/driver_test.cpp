// The real-time-iteration driver of the vehicle controller and the request built on it: the
// constant path-row entries, the KKT tolerance, the shifts, the forward simulation, the objective,
// the feedback step after a failed solve, and repeatable, allocation-free requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "heap_guard.hpp"
#include "torvo_common.h"

namespace {

using torvo::N;
using torvo::NC;
using torvo::NU;
using torvo::NV;
using torvo::NX;
using torvo::NXB;
using torvo::NY;
using torvo::NYN;

// Tests the driver through its two global records, torvoVariables and torvoWorkspace, which the
// functions under test read and write in place. The tests of single steps zero both records, write
// the inputs they need, call the driver and read the results back from the records. A solve needs
// a fixed order: initializeSolver for the constant constraint entries, then the references and
// initial state, then preparationStep, then feedbackStep. The last three tests go through
// getControl instead and do not clear the records between calls, so they also show that one
// request leaves nothing behind that changes the next.
constexpr double kExact = 0.0;
constexpr double kRoundOff = 1e-12;  // relative, for sums formed in another order
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kCholeskyFailed = 31;
constexpr int kVehicleLimit = 840;
constexpr double kInitialBeta = 0.17453292519944444;

// This also wipes the constant entries that initializeSolver puts in A, so a test that goes on to
// feedbackStep has to call initializeSolver afterwards.
void zeroRecords() {
  std::memset(&torvoVariables, 0, sizeof(torvoVariables));
  std::memset(&torvoWorkspace, 0, sizeof(torvoWorkspace));
}

// Points into the global record, so writes go straight to the driver's data. X holds N + 1 nodes,
// so k = N is valid here.
double* node(int k) { return torvoVariables.X + k * NX; }
// U has one block per interval, so the last valid k is N - 1.
double* interval(int k) { return torvoVariables.U + k * NU; }

// X_k[i] = 100 k + i, U_k[c] = -(10 k + c).
void fillTrajectories() {
  // No state value occurs twice, so a copy from the wrong node or index shows: X_3[2] is 302 and
  // U_3[2] is -32.
  for (int k = 0; k <= N; ++k) {
    for (int i = 0; i < NX; ++i) node(k)[i] = 100.0 * k + i;
  }
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < NU; ++c) interval(k)[c] = -(10.0 * k + c);
  }
}

// The references and state that a request writes.
void writeRequestInputs(double x, double y, double phi, double psi, double alpha, double beta) {
  // X and U are not written, so after zeroRecords the first linearisation is made about an
  // all-zero guess. The target appears twice in a row because two pairs of residuals are compared
  // with it; the last three references are zero.
  for (int k = 0; k < N; ++k) {
    const double row[NY] = {200.0, 300.0, 200.0, 300.0, 0.0, 0.0, 0.0};
    std::memcpy(torvoVariables.Y + k * NY, row, sizeof(row));
  }
  const double end[NYN] = {200.0, 300.0, 200.0, 300.0};
  std::memcpy(torvoVariables.YN, end, sizeof(end));
  const double x0[NX] = {x, y, -300.0, 10.0, 0.0, phi, psi, alpha, beta, 0.0, 0.0};
  std::memcpy(torvoVariables.X0, x0, sizeof(x0));
}

// A is filled with 7 first, so a write outside the path rows shows as well as a wrong value. Path
// rows come in pairs per interval, the even one for control 3 and the odd one for control 4. Row
// 38 gives 38 - 35 = 3, so k = 1 and the slack is 4: column 9 must be 1, columns 5 to 8 must be 0
// and the other columns must still be 7.
TEST(DriverTest, InitializeSolverWritesOnlyThePathRowSlackEntries) {
  constexpr double kUntouched = 7.0;
  zeroRecords();
  for (double& a : torvoWorkspace.A) a = kUntouched;
  EXPECT_EQ(initializeSolver(), 0);
  int ones = 0;
  for (int row = 0; row < NC; ++row) {
    for (int col = 0; col < NV; ++col) {
      const double a = torvoWorkspace.A[row * NV + col];
      double expected = kUntouched;
      if (row >= NXB) {
        const int k = (row - NXB) / 2;
        const int slack = (row - NXB) % 2 == 0 ? 3 : 4;
        if (col / NU == k) expected = (col % NU == slack) ? 1.0 : 0.0;
      }
      EXPECT_EQ(a, expected) << "A(" << row << ", " << col << ")";
      if (a == 1.0) ++ones;
    }
  }
  // Two path rows for each of the 35 intervals, with a single 1 in each row.
  EXPECT_EQ(ones, 70);
  EXPECT_EQ(torvoWorkspace.A[(35 + 2 * 34) * NV + 5 * 34 + 3], 1.0);
  EXPECT_EQ(torvoWorkspace.A[(36 + 2 * 34) * NV + 5 * 34 + 4], 1.0);
}

TEST(DriverTest, KktToleranceOnZeroWorkspaceIsZero) {
  zeroRecords();
  EXPECT_EQ(getKKT(), kExact);
}

// The gradient and the primal solution stay zero, so the result is the one multiplier term under
// test. A multiplier above 1e-12 is paired with the lower side and one below -1e-12 with the upper
// side; NaN fails both comparisons and drops out. The term counts by magnitude: -2 with ub = 5
// gives 10, and 0.5 with lbA = -4 gives 2.
TEST(DriverTest, KktToleranceSumsActiveTermsWithStrictThresholds) {
  struct Case {
    const char* name;
    int dualIndex;  // < NV: bound multiplier, else constraint multiplier
    double y;
    double expected;
  };
  // Every bound side and constraint side is set to a distinct value so that the chosen side shows.
  constexpr double kLb = 3.0, kUb = 5.0, kLbA = -4.0, kUbA = 6.0;
  const Case cases[] = {
      {"bound multiplier 1e-12 adds nothing", 2, 1e-12, 0.0},
      {"bound multiplier -1e-12 adds nothing", 2, -1e-12, 0.0},
      {"NaN bound multiplier adds nothing", 2, kNaN, 0.0},
      {"positive bound multiplier uses lb", 2, 2.0, 2.0 * kLb},
      {"negative bound multiplier uses ub", 2, -2.0, 2.0 * kUb},
      {"just above the threshold", 2, 2e-12, 2e-12 * kLb},
      {"constraint multiplier 1e-12 adds nothing", NV + 7, 1e-12, 0.0},
      {"constraint multiplier -1e-12 adds nothing", NV + 7, -1e-12, 0.0},
      {"NaN constraint multiplier adds nothing", NV + 7, kNaN, 0.0},
      {"positive constraint multiplier uses lbA", NV + 7, 0.5, 0.5 * -kLbA},
      {"negative constraint multiplier uses ubA", NV + 7, -0.5, 0.5 * kUbA},
      {"last constraint multiplier counts", NV + NC - 1, 1.0, -kLbA},
  };
  for (const Case& c : cases) {
    // Without this the multiplier of the previous case would still be set and its term would be
    // added to the next result.
    zeroRecords();
    SolverWorkspace& w = torvoWorkspace;
    for (int i = 0; i < NV; ++i) {
      w.lb[i] = kLb;
      w.ub[i] = kUb;
    }
    for (int m = 0; m < NC; ++m) {
      w.lbA[m] = kLbA;
      w.ubA[m] = kUbA;
    }
    w.qpDual[c.dualIndex] = c.y;
    EXPECT_EQ(getKKT(), c.expected) << c.name;
  }
}

TEST(DriverTest, KktToleranceTakesAbsoluteValueOfTheWholeGradientProduct) {
  zeroRecords();
  SolverWorkspace& w = torvoWorkspace;
  w.g[0] = 1.0;
  // The second product sits at the last index to show that the sum runs over the full length;
  // stopping one short would give 1 + 0.25 = 1.25.
  w.g[NV - 1] = -3.0;
  w.qpPrimal[0] = 1.0;
  w.qpPrimal[NV - 1] = 1.0;
  w.qpDual[0] = 1.0;  // with lb_0 = -0.25
  w.lb[0] = -0.25;
  EXPECT_EQ(getKKT(), 2.25);  // |1 - 3| + |1 * -0.25|, not |1| + |-3| + 0.25
}

// The mode decides what happens to the last node after the shift: mode 1 copies the given end
// state if there is one, mode 2 integrates the old X_35 over one more interval, and another mode
// leaves it alone. In mode 2 the control is endControl if given, otherwise U_34.
TEST(DriverTest, ShiftStatesModes) {
  static double before[(N + 1) * NX];
  double endState[NX], endControl[NU];
  for (int i = 0; i < NX; ++i) endState[i] = 1000.0 + i;
  for (int c = 0; c < NU; ++c) endControl[c] = 0.01 * (c + 1);

  // The state of an all-zero interval integrated once.
  double zeroEnd[NX] = {27.999999999999993};
  // The end node integrated with endControl, computed with the integrator directly.
  double integratedEnd[torvo::IntegratorState::LENGTH] = {};
  // Must equal what fillTrajectories puts in X_35, 3500 + i, because mode 2 starts from that node.
  for (int i = 0; i < NX; ++i) integratedEnd[i] = 100.0 * N + i;
  // The integrator reads its controls behind the NAUG entries of state and sensitivities. The
  // sensitivities can stay zero, since integrate sets them afresh.
  std::memcpy(integratedEnd + torvo::NAUG, endControl, sizeof(endControl));
  // The result replaces the start state in place, so the first NX entries now hold the expected
  // end node.
  integrate(integratedEnd, 1);

  struct Case {
    const char* name;
    int mode;
    bool passState, passControl, zeroEnd;
    const double* expectedLast;  // null: X_35 keeps its value
  };
  const Case cases[] = {
      {"mode 1 with end state", 1, true, true, false, endState},
      {"mode 1 without end state keeps X_35", 1, false, true, false, nullptr},
      {"mode 2 ignores end state and integrates with U_34", 2, true, false, true, zeroEnd},
      {"mode 2 with end control", 2, false, true, false, integratedEnd},
      {"other mode only shifts", 3, true, true, false, nullptr},
  };
  for (const Case& c : cases) {
    zeroRecords();
    fillTrajectories();
    // Zeroing X_35 and U_34 makes the integration start from rest, which matches the known
    // zeroEnd. This has to come before the snapshots below, because the shifted X_34 is then
    // expected to be zero too.
    if (c.zeroEnd) {
      std::memset(node(N), 0, sizeof(double) * NX);
      std::memset(interval(N - 1), 0, sizeof(double) * NU);
    }
    std::memcpy(before, torvoVariables.X, sizeof(before));
    static double controlsBefore[N * NU];
    std::memcpy(controlsBefore, torvoVariables.U, sizeof(controlsBefore));
    shiftStates(c.mode, c.passState ? endState : nullptr, c.passControl ? endControl : nullptr);
    for (int k = 0; k < N; ++k) {
      for (int i = 0; i < NX; ++i) {
        ASSERT_EQ(node(k)[i], before[(k + 1) * NX + i]) << c.name << " X_" << k << "[" << i << "]";
      }
    }
    for (int i = 0; i < NX; ++i) {
      const double expected = c.expectedLast ? c.expectedLast[i] : before[N * NX + i];
      EXPECT_EQ(node(N)[i], expected) << c.name << " X_35[" << i << "]";
    }
    // Mode 2 reads U_34 but must not shift or change the controls; that is left to shiftControls.
    EXPECT_EQ(std::memcmp(controlsBefore, torvoVariables.U, sizeof(controlsBefore)), 0) << c.name;
  }
}

// Without an end control the last block keeps its value, so U_33 and U_34 both end up equal to the
// old U_34.
TEST(DriverTest, ShiftControls) {
  const double endControl[NU] = {0.5, 0.25, 0.125, 2.0, 4.0};
  for (const bool passControl : {false, true}) {
    zeroRecords();
    fillTrajectories();
    static double before[N * NU];
    std::memcpy(before, torvoVariables.U, sizeof(before));
    // The parameter is a pointer to non-const, but the array is const, so shiftControls may only
    // read through it.
    shiftControls(passControl ? const_cast<double*>(endControl) : nullptr);
    for (int k = 0; k < N - 1; ++k) {
      for (int c = 0; c < NU; ++c) ASSERT_EQ(interval(k)[c], before[(k + 1) * NU + c]);
    }
    for (int c = 0; c < NU; ++c) {
      EXPECT_EQ(interval(N - 1)[c], passControl ? endControl[c] : before[(N - 1) * NU + c])
          << (passControl ? "with" : "without") << " end control, c = " << c;
    }
  }
}

// Only node 0 and the controls are set; the other nodes come from integrating interval by
// interval. modelSimulation then repeats the same integrations and subtracts the stored nodes, so
// the defects are exactly zero and no tolerance is needed.
TEST(DriverTest, ForwardSimulationMakesTheDefectsVanish) {
  zeroRecords();
  const double x0[NX] = {0.0, 0.0, -300.0, 10.0, 0.0, 0.05, 0.1, 0.2, kInitialBeta, 0.0, 0.0};
  std::memcpy(node(0), x0, sizeof(x0));
  for (int k = 0; k < N; ++k) {
    const double u[NU] = {0.01 * std::sin(k), 0.02, -0.01, 0.001 * k, 0.0};
    std::memcpy(interval(k), u, sizeof(u));
  }
  initializeNodesByForwardSimulation();
  EXPECT_EQ(std::memcmp(node(0), x0, sizeof(x0)), 0) << "node 0 is never changed";
  modelSimulation();
  for (int k = 0; k < N * NX; ++k) EXPECT_EQ(torvoWorkspace.d[k], kExact) << "d[" << k << "]";
}

TEST(DriverTest, ObjectiveOfLevelAttitudeTrajectory) {
  // With all angles 0 the pointing axis is vertical, so the ground point is the vehicle's.
  zeroRecords();
  double expectedStages = 0.0;
  for (int k = 0; k < N; ++k) {
    double* x = node(k);
    x[0] = 1.0 * k;
    x[1] = -2.0 * k;
    x[2] = -300.0;
    double* u = interval(k);
    u[0] = 0.01 * k;  // phi_rate
    u[1] = 5.0;       // alpha_rate: no residual
    u[2] = -5.0;      // beta_rate: no residual
    u[3] = 0.001;     // alpha_slack
    u[4] = -0.002;    // beta_slack
    double* y = torvoVariables.Y + k * NY;
    const double ref[NY] = {3.0, 4.0, 5.0, 6.0, 0.5, 0.25, 0.125};
    std::memcpy(y, ref, sizeof(ref));
    const double r[NY] = {x[0] - 3.0, x[1] - 4.0, x[0] - 5.0, x[1] - 6.0,
                          u[0] - 0.5, u[3] - 0.25, u[4] - 0.125};
    expectedStages += r[0] * r[0] + r[1] * r[1] + 800.0 * (r[2] * r[2] + r[3] * r[3]) +
                      1e7 * r[4] * r[4] + 1e8 * (r[5] * r[5] + r[6] * r[6]);
  }
  node(N)[0] = 7.0;
  node(N)[1] = 8.0;
  node(N)[2] = -300.0;
  const double yn[NYN] = {1.0, 2.0, 3.0, 4.0};
  std::memcpy(torvoVariables.YN, yn, sizeof(yn));
  // 72 + 800 * 32 = 25672; the end term has no control residuals.
  const double expectedEnd = 6.0 * 6.0 + 6.0 * 6.0 + 800.0 * (4.0 * 4.0 + 4.0 * 4.0);
  const double expected = 0.5 * (expectedEnd + expectedStages);

  const double objective = getObjective();
  EXPECT_NEAR(objective, expected, kRoundOff * expected);
  // Dy and DyN now hold the residuals minus their references.
  EXPECT_NEAR(torvoWorkspace.Dy[3 * NY + 2], 3.0 - 5.0, kRoundOff);
  EXPECT_NEAR(torvoWorkspace.Dy[3 * NY + 5], 0.001 - 0.25, kRoundOff);
  EXPECT_NEAR(torvoWorkspace.DyN[3], 8.0 - 4.0, kRoundOff);
  EXPECT_EQ(getObjective(), objective) << "getObjective changes nothing it reads";
}

TEST(DriverTest, ObjectiveVanishesOnTheReferences) {
  // Tilted pointing axis: the references are the residuals themselves.
  zeroRecords();
  for (int k = 0; k <= N; ++k) {
    const double x[NX] = {10.0 + k, 20.0, -300.0, 10.0, 0.0, 0.1, 0.02 * k, 0.3, kInitialBeta, 0, 0};
    std::memcpy(node(k), x, sizeof(x));
  }
  double out[torvo::NLSQ_OUT];
  // The control entries stay zero to match the zeroed U; the loop copies only the state part.
  double in[torvo::NLSQ_IN] = {};
  for (int k = 0; k < N; ++k) {
    std::memcpy(in, node(k), sizeof(double) * NX);
    evaluateLSQ(in, out);
    std::memcpy(torvoVariables.Y + k * NY, out, sizeof(double) * NY);
  }
  evaluateLSQEndTerm(node(N), out);
  std::memcpy(torvoVariables.YN, out, sizeof(double) * NYN);
  // The references come from the same functions on the same inputs, so each difference is exactly
  // zero.
  EXPECT_EQ(getObjective(), kExact);
}

// A failed solve must still leave a usable step: U grows by whatever increments qpPrimal already
// held, and the multipliers are not touched. Known values are planted in both after
// preparationStep so that the test can tell kept values from overwritten ones.
TEST(DriverTest, FirstFeedbackStepOfARequestHasNoSolutionAndExpandsHeldIncrements) {
  zeroRecords();
  initializeSolver();
  writeRequestInputs(0.0, 0.0, 0.0, 0.0, 0.0, kInitialBeta);
  preparationStep();
  // From the zero guess the pointing-axis terms vanish: alpha_rate and beta_rate have zero rows
  // and columns in the Hessian, so it is singular.
  for (int k = 0; k < N; ++k) {
    for (const int c : {1, 2}) {
      const int v = NU * k + c;
      for (int j = 0; j < NV; ++j) {
        ASSERT_EQ(torvoWorkspace.H[v * NV + j], kExact) << "H(" << v << ", " << j << ")";
        ASSERT_EQ(torvoWorkspace.H[j * NV + v], kExact) << "H(" << j << ", " << v << ")";
      }
    }
  }
  for (int i = 0; i < NV; ++i) torvoWorkspace.qpPrimal[i] = 1e-3 * (i + 1);
  constexpr double kDualSentinel = 0.125;
  for (double& y : torvoWorkspace.qpDual) y = kDualSentinel;

  EXPECT_EQ(feedbackStep(), kCholeskyFailed);
  EXPECT_EQ(getNWSR(), kVehicleLimit) << "set to the limit before init, left unchanged on failure";
  for (int i = 0; i < NV; ++i) {
    EXPECT_EQ(torvoVariables.U[i], 1e-3 * (i + 1)) << "U[" << i << "] = 0 + held increment";
  }
  for (const double y : torvoWorkspace.qpDual) ASSERT_EQ(y, kDualSentinel);
}

// The first feedbackStep fails as in the test above but still updates the guess. The second
// preparationStep linearises about that new guess, and the QP built from it can be solved.
TEST(DriverTest, SecondFeedbackStepOfARequestSolves) {
  zeroRecords();
  initializeSolver();
  writeRequestInputs(0.0, 0.0, 0.0, 0.0, 0.0, kInitialBeta);
  preparationStep();
  feedbackStep();
  preparationStep();
  const int status = feedbackStep();
  EXPECT_TRUE(status == 0 || status == 58) << "status " << status;
  EXPECT_LE(getNWSR(), kVehicleLimit);
  EXPECT_TRUE(std::isfinite(getKKT()));
}

// s holds x, y, phi, psi, alpha and beta. Height, drift and target are fixed to the values that
// writeRequestInputs uses.
void request(const double s[6], double out[3]) {
  getControl(&out[0], &out[1], &out[2], s[0], s[1], -300.0, 10.0, 0.0, s[2], s[3], s[4], s[5],
             200.0, 300.0);
}

TEST(DriverTest, EqualRequestsGiveEqualResults) {
  const double first[6] = {0.0, 0.0, 0.0, 0.0, 0.0, kInitialBeta};
  const double other[6] = {120.0, 40.0, 0.2, 1.0, -0.3, 0.5};
  double a[3], b[3], c[3];
  request(first, a);
  // A different request in between would alter the third result if a request started from what the
  // last one left in the records.
  request(other, b);
  request(first, c);
  EXPECT_EQ(std::memcmp(a, c, sizeof(a)), 0)
      << a[0] << " " << a[1] << " " << a[2] << " vs " << c[0] << " " << c[1] << " " << c[2];
  // Guards against a controller that returns the same rates whatever the state, which would pass
  // the comparison above.
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
  // The two slack sums start from zero in each request.
  EXPECT_EQ(torvoVariables.X0[9], kExact);
  EXPECT_EQ(torvoVariables.X0[10], kExact);
}

// Hostile requests on the real controller: whatever happens to the QPs, the rates are finite and
// within the control bounds (up to what a solved QP leaves by rounding).
TEST(DriverTest, HostileRequestsGiveFiniteRatesWithinTheBounds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kBoundRounding = 1e-9;
  const double bound[3] = {0.1, 3.14159265359, 1.570796326795};
  struct Case {
    const char* name;
    double args[11];  // x, y, z, drift x, drift y, phi, psi, alpha, beta, target x, target y
    // False only drops the demand for exact zeros; finiteness and the bounds are checked in either
    // case.
    bool zeroRates;   // no QP can be solved, or nothing to solve
  };
  const Case cases[] = {
      {"NaN heading", {0, 0, -300, 10, 0, 0, kNaN, 0, kInitialBeta, 200, 300}, true},
      {"infinite target", {0, 0, -300, 10, 0, 0, 0, 0, kInitialBeta, kInf, 300}, true},
      {"infinite height", {0, 0, -kInf, 10, 0, 0, 0, 0, kInitialBeta, 200, 300}, true},
      {"bank angle 0.8, beyond its bound", {0, 0, -300, 10, 0, 0.8, 0, 0, kInitialBeta, 200, 300},
       true},
      {"bank angle 1.5", {0, 0, -300, 10, 0, 1.5, 0, 0, kInitialBeta, 200, 300}, true},
      {"x = 1e12", {1e12, 0, -300, 10, 0, 0, 0, 0, kInitialBeta, 200, 300}, false},
      {"x = 1e300", {1e300, 0, -300, 10, 0, 0, 0, 0, kInitialBeta, 200, 300}, false},
      {"target 1e12 away", {0, 0, -300, 10, 0, 0, 0, 0, kInitialBeta, 1e12, 300}, false},
      {"beta = 0, z = 0", {0, 0, 0, 10, 0, 0, 0, 0, 0, 200, 300}, true},
      {"beta = 0", {0, 0, -300, 10, 0, 0, 0, 0, 0, 200, 300}, true},
      {"alpha = 10", {0, 0, -300, 10, 0, 0, 0, 10, kInitialBeta, 200, 300}, false},
      {"beta = 2, beyond its path bound", {0, 0, -300, 10, 0, 0, 0, 0, 2, 200, 300}, false},
  };
  // The records are not cleared between cases, so NaN or infinity from one request must not reach
  // the next.
  for (const Case& c : cases) {
    const double* a = c.args;
    // Starting from NaN makes an output that getControl never writes fail the finiteness check.
    double out[3] = {kNaN, kNaN, kNaN};
    getControl(&out[0], &out[1], &out[2], a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
               a[9], a[10]);
    for (int r = 0; r < 3; ++r) {
      ASSERT_TRUE(std::isfinite(out[r])) << c.name << ", rate " << r;
      EXPECT_LE(std::fabs(out[r]), bound[r] + kBoundRounding) << c.name << ", rate " << r;
      if (c.zeroRates) {
        EXPECT_EQ(out[r], kExact) << c.name << ", rate " << r;
      }
    }
  }
}

TEST(DriverTest, RequestAllocatesNothing) {
  const double state[6] = {50.0, -20.0, 0.1, 0.5, 0.0, kInitialBeta};
  double out[3];
  // Read right before the request, so that allocations made earlier by the test framework do not
  // count.
  const long before = heap_guard::allocationCount();
  request(state, out);
  EXPECT_EQ(heap_guard::allocationCount(), before);
}

}  // namespace
