// The planar turn model and its three-stage integrator: the stated exact steps, the reset of the
// sensitivities, and the sensitivities against central finite differences of the model and of the
// integration map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "torvo_common.h"

namespace {

using torvo::NAUG;
using torvo::NX;
namespace IS = torvo::IntegratorState;

constexpr double kExact = 0.0;
constexpr double kStated = 1e-15;      // tolerance the stated values carry
constexpr double kFiniteDiff = 1e-6;   // relative, central differences of step kFdStep
constexpr double kFdStep = 1e-6;
constexpr double kTurnGain = -0.35035714285714287;

using Vec = std::vector<double>;

// One integration from state x with control u; the whole IntegratorState afterwards.
Vec integrated(const double* x, double u) {
  double v[IS::LENGTH] = {};
  std::memcpy(v, x, sizeof(double) * NX);
  v[IS::CONTROL] = u;
  EXPECT_EQ(integrate(v, 1), 0);
  return Vec(v, v + IS::LENGTH);
}

Vec rhs(const double* in) {
  double out[NAUG];
  torvo_rhs_ext(in, out);
  return Vec(out, out + NAUG);
}

TEST(DemoIntegrator, StepsFromRestHaveStatedValues) {
  struct Case {
    const char* name;
    double bankRate;
    int entry;
    double expected;
  };
  const Case cases[] = {
      {"at rest: px", 0.0, 0, 0.0},
      {"at rest: py", 0.0, 1, 14.0},  // 28 x 0.125 + 28 x 0.375, exact
      {"at rest: bank", 0.0, 2, 0.0},
      {"at rest: heading", 0.0, 3, 0.0},
      // bank grows by half the rate; heading follows with the unfolded 9.81 / 28.
      {"bank_rate 0.1: bank", 0.1, 2, 0.05},
      {"bank_rate 0.1: heading", 0.1, 3, -0.1 * 0.35035714285714287 / 8},
      {"bank_rate 0.1: control kept", 0.1, IS::CONTROL, 0.1},
  };
  const double rest[NX] = {0.0, 0.0, 0.0, 0.0};
  for (const Case& c : cases) {
    const Vec v = integrated(rest, c.bankRate);
    EXPECT_NEAR(v[c.entry], c.expected, kStated) << c.name;
  }

  const Vec v = integrated(rest, 0.0);
  const double state[NX] = {0.0, 14.0, 0.0, 0.0};
  for (int i = 0; i < NX; ++i) EXPECT_EQ(v[IS::STATE + i], state[i]) << "state " << i << " exactly";
  const double sx[NX][NX] = {{1, 0, 9.81 / 8, -14}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, kTurnGain / 2, 1}};
  const double su[NX] = {9.81 * 0.375 / 18, 0.0, 0.5, kTurnGain / 8};
  for (int i = 0; i < NX; ++i) {
    for (int j = 0; j < NX; ++j)
      EXPECT_NEAR(v[IS::SX + NX * i + j], sx[i][j], kStated) << "Sx[" << i << "][" << j << "]";
    EXPECT_NEAR(v[IS::SU + i], su[i], kStated) << "Su[" << i << "]";
  }
}

// One step replayed from the three-stage scheme on the model: stage inputs x + k1 0.16666666666666666
// and x + k2 0.3333333333333333, update (k1 0.125 + k3 0.375) + x, bit for bit; the workspace keeps
// the third stage's input and the three slopes.
TEST(DemoIntegrator, StepFollowsThreeStageScheme) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uni(-2.0, 2.0);
  for (int trial = 0; trial < 3; ++trial) {
    double x[IS::LENGTH] = {};
    for (int i = 0; i < NX; ++i) x[i] = uni(rng);
    for (int i = 0; i < NX; ++i) x[IS::SX + NX * i + i] = 1.0;
    x[IS::CONTROL] = 0.05 * uni(rng);

    double stage[IS::LENGTH];
    std::memcpy(stage, x, sizeof x);
    const Vec k1 = rhs(stage);
    for (int i = 0; i < NAUG; ++i) stage[i] = k1[i] * 0.16666666666666666 + x[i];
    const Vec k2 = rhs(stage);
    for (int i = 0; i < NAUG; ++i) stage[i] = k2[i] * 0.3333333333333333 + x[i];
    const Vec k3 = rhs(stage);

    const Vec v = integrated(x, x[IS::CONTROL]);
    for (int i = 0; i < NAUG; ++i) {
      EXPECT_EQ(v[i], (k1[i] * 0.125 + k3[i] * 0.375) + x[i]) << "trial " << trial << " entry " << i;
      EXPECT_EQ(torvoWorkspace.rkStage[i], stage[i]) << "stage 3 input, entry " << i;
      EXPECT_EQ(torvoWorkspace.rkSlopes[i], k1[i]) << "k1 " << i;
      EXPECT_EQ(torvoWorkspace.rkSlopes[NAUG + i], k2[i]) << "k2 " << i;
      EXPECT_EQ(torvoWorkspace.rkSlopes[2 * NAUG + i], k3[i]) << "k3 " << i;
    }
    EXPECT_EQ(torvoWorkspace.rkStage[IS::CONTROL], x[IS::CONTROL]);
  }
}

// The caller's sensitivities, the reset flag and the old integrator time have no effect.
TEST(DemoIntegrator, ResetsSensitivitiesWhateverTheyHeld) {
  const double x[NX] = {3.0, -2.0, 0.3, 1.1};
  const Vec reference = integrated(x, 0.07);

  double v[IS::LENGTH];
  for (int e = 0; e < IS::LENGTH; ++e) v[e] = 1e3 * (e + 1);
  std::memcpy(v, x, sizeof x);
  v[IS::CONTROL] = 0.07;
  torvoWorkspace.rkTime = 42.0;
  EXPECT_EQ(integrate(v, 0), 0);
  for (int e = 0; e < IS::LENGTH; ++e) EXPECT_EQ(v[e], reference[e]) << "entry " << e;
  EXPECT_EQ(torvoWorkspace.rkTime, 1.0);
}

TEST(DemoModel, ConstantEntriesAndAuxiliaryLayout) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uni(-3.0, 3.0);
  for (int trial = 0; trial < 5; ++trial) {
    double in[IS::LENGTH];
    for (double& e : in) e = uni(rng);
    const Vec out = rhs(in);
    for (int e = 12; e < 16; ++e) EXPECT_EQ(out[e], kExact) << "trial " << trial << " entry " << e;
    EXPECT_EQ(out[22], 1.0) << "trial " << trial;
    const double* aux = torvoWorkspace.rhsAux;
    for (int e = 0; e < 16; ++e) EXPECT_EQ(aux[e], out[4 + e]) << "rhsAux " << e;
    EXPECT_EQ(aux[16], out[20]);
    EXPECT_EQ(aux[17], out[21]);
    EXPECT_EQ(aux[18], out[23]);
  }
}

// f against its formula, and (df/dx) Sx + df/du against central differences of f.
TEST(DemoModel, SensitivityPartIsDerivativeOfModel) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> uni(-2.0, 2.0);
  // Enough inputs that the folded and the unfolded gain differ in the last bit for some of them.
  for (int trial = 0; trial < 20; ++trial) {
    double in[IS::LENGTH];
    for (double& e : in) e = uni(rng);
    const Vec out = rhs(in);
    // Bit for bit: the heading rate unfolded, its sensitivities with the folded gain.
    const double f[NX] = {(0.0 - std::sin(in[3])) * 28.0, std::cos(in[3]) * 28.0, in[IS::CONTROL],
                          ((0.0 - in[2]) * 9.81) / 28.0};
    for (int i = 0; i < NX; ++i) EXPECT_EQ(out[i], f[i]) << "f " << i;
    for (int j = 0; j < NX; ++j) EXPECT_EQ(out[16 + j], kTurnGain * in[IS::SX + 2 * NX + j]) << "Sx' row 3, " << j;
    EXPECT_EQ(out[23], kTurnGain * in[IS::SU + 2]) << "Su' entry 3";

    // Jacobian [df/dx, df/du] by central differences.
    double J[NX][NX + 1];
    for (int c = 0; c <= NX; ++c) {
      double plus[IS::LENGTH], minus[IS::LENGTH];
      std::memcpy(plus, in, sizeof in);
      std::memcpy(minus, in, sizeof in);
      const int e = c < NX ? c : IS::CONTROL;
      plus[e] += kFdStep;
      minus[e] -= kFdStep;
      const Vec fp = rhs(plus), fm = rhs(minus);
      for (int i = 0; i < NX; ++i) J[i][c] = (fp[i] - fm[i]) / (2 * kFdStep);
    }
    for (int i = 0; i < NX; ++i) {
      for (int j = 0; j < NX; ++j) {
        double ref = 0.0;
        for (int m = 0; m < NX; ++m) ref += J[i][m] * in[IS::SX + NX * m + j];
        EXPECT_NEAR(out[IS::SX + NX * i + j], ref, kFiniteDiff * (1.0 + std::fabs(ref))) << "Sx' " << i << ", " << j;
      }
      double ref = J[i][NX];
      for (int m = 0; m < NX; ++m) ref += J[i][m] * in[IS::SU + m];
      EXPECT_NEAR(out[IS::SU + i], ref, kFiniteDiff * (1.0 + std::fabs(ref))) << "Su' " << i;
    }
  }
}

// Sx and Su are the derivatives of the integration map itself.
TEST(DemoIntegrator, SensitivitiesMatchFiniteDifferences) {
  struct Case {
    const char* name;
    double x[NX];
    double u;
  };
  const Case cases[] = {
      {"level flight", {0.0, 0.0, 0.0, 0.0}, 0.0},
      {"banked turn", {12.0, -40.0, 0.4, 2.5}, -0.08},
      {"steep bank", {-300.0, 250.0, -0.52, -1.3}, 0.1},
  };
  for (const Case& c : cases) {
    const Vec v = integrated(c.x, c.u);
    for (int j = 0; j <= NX; ++j) {
      double xp[NX], xm[NX];
      std::memcpy(xp, c.x, sizeof xp);
      std::memcpy(xm, c.x, sizeof xm);
      double up = c.u, um = c.u;
      if (j < NX) {
        xp[j] += kFdStep;
        xm[j] -= kFdStep;
      } else {
        up += kFdStep;
        um -= kFdStep;
      }
      const Vec vp = integrated(xp, up), vm = integrated(xm, um);
      for (int i = 0; i < NX; ++i) {
        const double fd = (vp[i] - vm[i]) / (2 * kFdStep);
        const double analytic = j < NX ? v[IS::SX + NX * i + j] : v[IS::SU + i];
        EXPECT_NEAR(analytic, fd, kFiniteDiff * (1.0 + std::fabs(fd)) * (1.0 + std::fabs(c.x[i])))
            << c.name << ": d state " << i << " / d " << (j < NX ? "start " : "control ") << j;
      }
    }
  }
}

}  // namespace
