// Vehicle model right-hand side, the Runge-Kutta step with sensitivities, and the model simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "torvo_common.h"

namespace {

using torvo::NAUG;
using torvo::NU;
using torvo::NX;
namespace IS = torvo::IntegratorState;

constexpr double kExact = 0.0;
constexpr double kRoundOff = 1e-13;  // relative
constexpr double kFiniteDiff = 1e-6;  // relative, central differences with step kFdStep
constexpr double kFdStep = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr int kZ = 2, kDriftX = 3, kDriftY = 4, kPhi = 5, kPsi = 6;

struct Augmented {
  double v[IS::LENGTH];
};

Augmented zeroVector() {
  Augmented a;
  for (double& e : a.v) e = 0.0;
  return a;
}

bool sameBits(const double* a, const double* b, int n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

// A state and controls in the range the closed loop visits.
Augmented randomVector(std::mt19937& rng) {
  std::uniform_real_distribution<double> pos(-200.0, 200.0), angle(-0.6, 0.6), rate(-0.2, 0.2);
  Augmented a = zeroVector();
  for (int i = 0; i < NX; ++i) a.v[i] = angle(rng);
  a.v[0] = pos(rng);
  a.v[1] = pos(rng);
  a.v[kZ] = -300.0;
  a.v[kDriftX] = 10.0 + angle(rng);
  a.v[kDriftY] = angle(rng);
  for (int j = 0; j < NU; ++j) a.v[IS::CONTROL + j] = rate(rng);
  return a;
}

TEST(VehicleRhs, StateDerivativeValues) {
  Augmented a = zeroVector();
  a.v[kDriftX] = 10.0;
  double out[NAUG];
  torvo_rhs_ext(a.v, out);
  EXPECT_EQ(out[0], 38.0);
  EXPECT_EQ(out[1], 0.0);

  a = zeroVector();
  a.v[kPhi] = 1.0;
  for (int j = 0; j < NU; ++j) a.v[IS::CONTROL + j] = 0.5 + j;
  torvo_rhs_ext(a.v, out);
  const volatile double gravity = 9.81;  // keep the division at run time
  EXPECT_EQ(out[kPsi], (gravity * 1.0) / 28.0);
  // phi, alpha, beta and the slack sums follow one control each.
  const int controlled[NU] = {5, 7, 8, 9, 10};
  for (int j = 0; j < NU; ++j) EXPECT_EQ(out[controlled[j]], 0.5 + j) << "state " << controlled[j];

  // The heading rate is not formed with the folded gain: at this bank angle the two differ.
  const double phi = 0.023;
  a.v[kPhi] = phi;
  torvo_rhs_ext(a.v, out);
  const volatile double folded = 0.35035714285714287;
  ASSERT_NE((gravity * phi) / 28.0, phi * folded);
  EXPECT_EQ(out[kPsi], (gravity * phi) / 28.0);
}

// For any incoming Sx and Su the sensitivity blocks are df/dx Sx and df/dx Su + df/du.
TEST(VehicleRhs, SensitivityBlocksAreJacobianProducts) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> any(-3.0, 3.0);
  for (int trial = 0; trial < 3; ++trial) {
    Augmented a = randomVector(rng);
    for (int e = IS::SX; e < IS::CONTROL; ++e) a.v[e] = any(rng);
    double out[NAUG];
    torvo_rhs_ext(a.v, out);

    const double psi = a.v[kPsi];
    double dfdx[NX][NX] = {};
    dfdx[0][kDriftX] = 1.0;
    dfdx[0][kPsi] = -28.0 * std::sin(psi);
    dfdx[1][kDriftY] = 1.0;
    dfdx[1][kPsi] = 28.0 * std::cos(psi);
    dfdx[kPsi][kPhi] = 0.35035714285714287;
    double dfdu[NX][NU] = {};
    dfdu[5][0] = dfdu[7][1] = dfdu[8][2] = dfdu[9][3] = dfdu[10][4] = 1.0;
    for (int i = 0; i < NX; ++i) {
      for (int j = 0; j < NX + NU; ++j) {
        const bool isSx = j < NX;
        long double expected = isSx ? 0.0L : dfdu[i][j - NX];
        for (int m = 0; m < NX; ++m) {
          const double s = isSx ? a.v[IS::SX + NX * m + j] : a.v[IS::SU + NU * m + (j - NX)];
          expected += static_cast<long double>(dfdx[i][m]) * s;
        }
        const double actual = isSx ? out[IS::SX + NX * i + j] : out[IS::SU + NU * i + (j - NX)];
        EXPECT_NEAR(actual, static_cast<double>(expected), kRoundOff * (1.0 + std::fabs(static_cast<double>(expected))))
            << "trial " << trial << (isSx ? " Sx(" : " Su(") << i << ", " << (isSx ? j : j - NX) << ")";
      }
    }
  }
}

// Rows 0, 1 and 6 bit for bit: the sine or cosine times 28 first, times the sensitivity entry, and
// the drift entry added last; row 6 uses the folded gain.
TEST(VehicleRhs, SensitivityRowsKeepTheirProductOrder) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> any(-3.0, 3.0);
  Augmented a = randomVector(rng);
  for (int e = IS::SX; e < IS::CONTROL; ++e) a.v[e] = any(rng);
  double out[NAUG];
  torvo_rhs_ext(a.v, out);
  const double s = std::sin(a.v[kPsi]), c = std::cos(a.v[kPsi]);
  struct Block {
    const char* name;
    int offset, cols;
  };
  for (const Block& b : {Block{"Sx", IS::SX, NX}, Block{"Su", IS::SU, NU}}) {
    const double* in = a.v + b.offset;
    const double* res = out + b.offset;
    for (int j = 0; j < b.cols; ++j) {
      EXPECT_EQ(res[j], (-s * 28.0) * in[b.cols * kPsi + j] + in[b.cols * kDriftX + j]) << b.name << " row 0, " << j;
      EXPECT_EQ(res[b.cols + j], (c * 28.0) * in[b.cols * kPsi + j] + in[b.cols * kDriftY + j])
          << b.name << " row 1, " << j;
      EXPECT_EQ(res[b.cols * kPsi + j], in[b.cols * kPhi + j] * 0.35035714285714287) << b.name << " row 6, " << j;
    }
  }
}

// With Sx = I and Su = 0 (the first stage) the blocks are df/dx and df/du.
TEST(VehicleRhs, FirstStageBlocksAreModelJacobians) {
  const double psi = 0.7;
  Augmented a = zeroVector();
  a.v[kPsi] = psi;
  for (int i = 0; i < NX; ++i) a.v[IS::SX + NX * i + i] = 1.0;
  double out[NAUG];
  torvo_rhs_ext(a.v, out);

  double dfdx[NX * NX] = {};
  dfdx[NX * 0 + kDriftX] = 1.0;
  dfdx[NX * 0 + kPsi] = -28.0 * std::sin(psi);
  dfdx[NX * 1 + kDriftY] = 1.0;
  dfdx[NX * 1 + kPsi] = 28.0 * std::cos(psi);
  dfdx[NX * kPsi + kPhi] = 0.35035714285714287;
  for (int e = 0; e < NX * NX; ++e) EXPECT_EQ(out[IS::SX + e], dfdx[e]) << "Sx entry " << e;

  double dfdu[NX * NU] = {};
  dfdu[NU * 5 + 0] = dfdu[NU * 7 + 1] = dfdu[NU * 8 + 2] = dfdu[NU * 9 + 3] = dfdu[NU * 10 + 4] = 1.0;
  for (int e = 0; e < NX * NU; ++e) EXPECT_EQ(out[IS::SU + e], dfdu[e]) << "Su entry " << e;
}

// z, drift_x and drift_y are constant: their derivatives and sensitivity rows are hard zeros.
TEST(VehicleRhs, ConstantStatesStayZeroEvenForNaN) {
  Augmented a;
  for (double& e : a.v) e = kNaN;
  double out[NAUG];
  torvo_rhs_ext(a.v, out);
  for (int row : {kZ, kDriftX, kDriftY}) {
    EXPECT_EQ(out[row], 0.0) << "f row " << row;
    for (int j = 0; j < NX; ++j) EXPECT_EQ(out[IS::SX + NX * row + j], 0.0) << "Sx row " << row;
    for (int j = 0; j < NU; ++j) EXPECT_EQ(out[IS::SU + NU * row + j], 0.0) << "Su row " << row;
  }
}

// rhsAux pairs the copied drift sensitivity with the finished entry of rows 0 and 1.
TEST(VehicleRhs, AuxiliaryLayout) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> any(-2.0, 2.0);
  Augmented a = randomVector(rng);
  for (int e = IS::SX; e < IS::CONTROL; ++e) a.v[e] = any(rng);
  double out[NAUG];
  torvo_rhs_ext(a.v, out);
  const double* aux = torvoWorkspace.rhsAux;
  const double* sx = a.v + IS::SX;
  const double* su = a.v + IS::SU;
  for (int j = 0; j < NX; ++j) {
    EXPECT_EQ(aux[2 * j], sx[NX * kDriftX + j]);
    EXPECT_EQ(aux[2 * j + 1], out[IS::SX + j]);
    EXPECT_EQ(aux[22 + 2 * j], sx[NX * kDriftY + j]);
    EXPECT_EQ(aux[23 + 2 * j], out[IS::SX + NX + j]);
  }
  for (int e = 44; e < 143; ++e) EXPECT_EQ(aux[e], out[IS::SX + 2 * NX + (e - 44)]) << "rhsAux " << e;
  for (int j = 0; j < NU; ++j) {
    EXPECT_EQ(aux[143 + 2 * j], su[NU * kDriftX + j]);
    EXPECT_EQ(aux[144 + 2 * j], out[IS::SU + j]);
    EXPECT_EQ(aux[153 + 2 * j], su[NU * kDriftY + j]);
    EXPECT_EQ(aux[154 + 2 * j], out[IS::SU + NU + j]);
    EXPECT_EQ(aux[163 + j], out[IS::SU + NU * kPsi + j]);
  }
}

TEST(VehicleIntegrate, FromRestMovesAlongXOnly) {
  Augmented a = zeroVector();
  EXPECT_EQ(integrate(a.v, 1), 0);
  EXPECT_EQ(a.v[0], 27.999999999999993);
  for (int i = 1; i < NX; ++i) EXPECT_EQ(a.v[i], kExact) << "state " << i;
  EXPECT_EQ(torvoWorkspace.rkTime, 1.0);
}

// One classic Runge-Kutta step on the model function, with the literal weights and the old value
// added last, gives the same bits for the state and both sensitivity blocks.
TEST(VehicleIntegrate, StepIsClassicRungeKuttaWithLiteralWeights) {
  std::mt19937 rng(17);
  Augmented start = randomVector(rng);
  Augmented v = start;
  for (int e = IS::SX; e < IS::CONTROL; ++e) v.v[e] = 0.0;
  for (int i = 0; i < NX; ++i) v.v[IS::SX + NX * i + i] = 1.0;
  Augmented stage = v;
  double k[4][NAUG];
  torvo_rhs_ext(stage.v, k[0]);
  for (int i = 0; i < NAUG; ++i) stage.v[i] = k[0][i] * 0.5 + v.v[i];
  torvo_rhs_ext(stage.v, k[1]);
  for (int i = 0; i < NAUG; ++i) stage.v[i] = k[1][i] * 0.5 + v.v[i];
  torvo_rhs_ext(stage.v, k[2]);
  for (int i = 0; i < NAUG; ++i) stage.v[i] = k[2][i] + v.v[i];
  torvo_rhs_ext(stage.v, k[3]);
  for (int i = 0; i < NAUG; ++i)
    v.v[i] = (((k[0][i] * 0.16666666666666666 + k[1][i] * 0.3333333333333333) + k[2][i] * 0.3333333333333333) +
              k[3][i] * 0.16666666666666666) +
             v.v[i];

  integrate(start.v, 1);
  EXPECT_TRUE(sameBits(start.v, v.v, IS::LENGTH));
}

// A bank ramp phi(t) = phi0 + r t makes the heading rate linear, and the position rates depend on
// the heading alone. The stages then sample the heading at values worked out by hand:
// psi0, psi0 + c phi0 / 2, psi0 + c phi0 / 2 + c r / 4 and psi0 + c phi0 + c r / 2, c = 9.81 / 28.
TEST(VehicleIntegrate, BankRampMatchesHandWorkedStages) {
  Augmented a = zeroVector();
  const double x0 = 5.0, y0 = -7.0, phi0 = 0.3, psi0 = 0.2, driftX = 10.0, driftY = -2.0;
  a.v[0] = x0;
  a.v[1] = y0;
  a.v[kZ] = -300.0;
  a.v[kDriftX] = driftX;
  a.v[kDriftY] = driftY;
  a.v[kPhi] = phi0;
  a.v[kPsi] = psi0;
  const double rates[NU] = {-0.08, 0.25, -0.125, 0.5, -1.5};
  for (int j = 0; j < NU; ++j) a.v[IS::CONTROL + j] = rates[j];
  integrate(a.v, 1);

  const double c = 9.81 / 28.0, r = rates[0];
  const double psi[4] = {psi0, psi0 + c * phi0 / 2, psi0 + c * phi0 / 2 + c * r / 4, psi0 + c * phi0 + c * r / 2};
  const double x = x0 + driftX + 28.0 * (std::cos(psi[0]) + 2 * std::cos(psi[1]) + 2 * std::cos(psi[2]) + std::cos(psi[3])) / 6;
  const double y = y0 + driftY + 28.0 * (std::sin(psi[0]) + 2 * std::sin(psi[1]) + 2 * std::sin(psi[2]) + std::sin(psi[3])) / 6;
  EXPECT_NEAR(a.v[0], x, kRoundOff * std::fabs(x));
  EXPECT_NEAR(a.v[1], y, kRoundOff * std::fabs(y));
  EXPECT_NEAR(a.v[kPsi], psi0 + c * phi0 + c * r / 2, kRoundOff);
  const int controlled[NU] = {5, 7, 8, 9, 10};
  for (int j = 0; j < NU; ++j) {
    const double start = controlled[j] == kPhi ? phi0 : 0.0;
    EXPECT_NEAR(a.v[controlled[j]], start + rates[j], kRoundOff) << "state " << controlled[j];
  }
  EXPECT_EQ(a.v[kZ], -300.0);
}

// Neither the incoming sensitivities nor reset_flag nor earlier workspace content matter, and the
// controls are left as they were.
TEST(VehicleIntegrate, ResultDependsOnlyOnStateAndControls) {
  std::mt19937 rng(3);
  const Augmented start = randomVector(rng);
  Augmented clean = start;
  integrate(clean.v, 1);

  Augmented dirty = start;
  for (int e = IS::SX; e < IS::CONTROL; ++e) dirty.v[e] = kNaN;
  torvoWorkspace.rkTime = 42.0;
  for (double& e : torvoWorkspace.rkStage) e = kNaN;
  for (double& e : torvoWorkspace.rkSlopes) e = kNaN;
  integrate(dirty.v, 0);
  EXPECT_TRUE(sameBits(clean.v, dirty.v, IS::LENGTH));
  EXPECT_TRUE(sameBits(clean.v + IS::CONTROL, start.v + IS::CONTROL, NU));
  EXPECT_EQ(torvoWorkspace.rkTime, 1.0);
}

// A second call continues from the end state with fresh sensitivities.
TEST(VehicleIntegrate, SecondCallRestartsSensitivities) {
  std::mt19937 rng(5);
  Augmented chained = randomVector(rng);
  integrate(chained.v, 1);
  Augmented fresh = zeroVector();
  std::memcpy(fresh.v, chained.v, NX * sizeof(double));
  std::memcpy(fresh.v + IS::CONTROL, chained.v + IS::CONTROL, NU * sizeof(double));
  integrate(chained.v, 0);
  integrate(fresh.v, 1);
  EXPECT_TRUE(sameBits(chained.v, fresh.v, IS::LENGTH));
}

// Sx and Su against central differences of the end state.
TEST(VehicleIntegrate, SensitivitiesMatchFiniteDifferences) {
  std::mt19937 rng(2026);
  for (int trial = 0; trial < 5; ++trial) {
    const Augmented start = randomVector(rng);
    Augmented nominal = start;
    integrate(nominal.v, 1);

    auto endState = [&](int entry, double delta, double* end) {
      Augmented p = start;
      p.v[entry] += delta;
      integrate(p.v, 1);
      std::memcpy(end, p.v, NX * sizeof(double));
    };
    double plus[NX], minus[NX];
    for (int j = 0; j < NX + NU; ++j) {
      const int entry = j < NX ? IS::STATE + j : IS::CONTROL + (j - NX);
      endState(entry, kFdStep, plus);
      endState(entry, -kFdStep, minus);
      for (int i = 0; i < NX; ++i) {
        const double fd = (plus[i] - minus[i]) / (2.0 * kFdStep);
        const double analytic = j < NX ? nominal.v[IS::SX + NX * i + j] : nominal.v[IS::SU + NU * i + (j - NX)];
        EXPECT_NEAR(analytic, fd, kFiniteDiff * (1.0 + std::fabs(fd)))
            << "trial " << trial << (j < NX ? " Sx(" : " Su(") << i << ", " << (j < NX ? j : j - NX) << ")";
      }
    }
  }
}

// Fills X with the simulation of random controls from a random X_0, using integrate directly.
void fillConsistentTrajectory(std::mt19937& rng, Augmented* ends) {
  SolverVariables& vars = torvoVariables;
  Augmented a = randomVector(rng);
  std::memcpy(vars.X, a.v, NX * sizeof(double));
  std::uniform_real_distribution<double> rate(-0.2, 0.2);
  for (int k = 0; k < torvo::N; ++k) {
    Augmented step = zeroVector();
    std::memcpy(step.v, vars.X + NX * k, NX * sizeof(double));
    for (int j = 0; j < NU; ++j) step.v[IS::CONTROL + j] = vars.U[NU * k + j] = rate(rng);
    integrate(step.v, 1);
    std::memcpy(vars.X + NX * (k + 1), step.v, NX * sizeof(double));
    ends[k] = step;
  }
}

TEST(VehicleModelSimulation, ConsistentTrajectoryHasZeroDefects) {
  std::mt19937 rng(7);
  static Augmented ends[torvo::N];
  fillConsistentTrajectory(rng, ends);
  const SolverVariables before = torvoVariables;

  modelSimulation();
  const SolverWorkspace& ws = torvoWorkspace;
  for (int e = 0; e < torvo::N * NX; ++e) ASSERT_EQ(ws.d[e], kExact) << "d entry " << e;
  for (int k = 0; k < torvo::N; ++k) {
    EXPECT_TRUE(sameBits(ws.Gx + NX * NX * k, ends[k].v + IS::SX, NX * NX)) << "Gx block " << k;
    EXPECT_TRUE(sameBits(ws.Gu + NX * NU * k, ends[k].v + IS::SU, NX * NU)) << "Gu block " << k;
  }
  EXPECT_TRUE(sameBits(ws.integratorState, ends[torvo::N - 1].v, IS::LENGTH));
  EXPECT_EQ(std::memcmp(&before, &torvoVariables, sizeof(SolverVariables)), 0) << "X or U changed";
}

// A defect is the simulated end of an interval minus the next node of the guess.
TEST(VehicleModelSimulation, DefectsMeasureTheGap) {
  std::mt19937 rng(8);
  static Augmented ends[torvo::N];
  fillConsistentTrajectory(rng, ends);
  const int k = 17, i = 7;
  torvoVariables.X[NX * (k + 1) + i] -= 0.25;
  modelSimulation();
  for (int e = 0; e < torvo::N * NX; ++e) {
    // Only interval k sees the moved node as its end; interval k + 1 starts from it.
    if (e == NX * k + i) {
      EXPECT_EQ(torvoWorkspace.d[e], ends[k].v[i] - torvoVariables.X[NX * (k + 1) + i]);
    } else if (e / NX != k + 1) {
      EXPECT_EQ(torvoWorkspace.d[e], kExact) << "d entry " << e;
    }
  }
}

}  // namespace
