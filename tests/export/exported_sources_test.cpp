// The sources that mpc_codegen exports, compiled and checked against the vehicle model and
// residuals written out independently here, and against the problem's stated data.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "exported_functions.hpp"

namespace {

// Compares the exported functions with reference versions coded by hand from the equations, and
// the exported constants with literal values. Model inputs are laid out as 11 states, the 11 x 11
// state sensitivities, the 11 x 5 control sensitivities and 5 controls; residual and path inputs
// are just states followed by controls. Random inputs come from fixed seeds through
// randomIntegratorState, so a failure can be repeated. Values whose operation order is fixed are
// compared exactly through expectEqual, and Jacobians from symbolic differentiation go through
// expectNear. NaN inputs and guard values show what a function reads and writes.
constexpr int kNX = 11;
constexpr int kNU = 5;
constexpr int kNY = 7;
constexpr int kNYN = 4;
constexpr int kNAUG = kNX + kNX * kNX + kNX * kNU;
constexpr double kExact = 0.0;
constexpr double kRoundOff = 1e-12;  // relative, to the size of the entry

// The added 1 keeps the tolerance usable at zero: a reference of 0 allows 1e-12, one of 300 allows
// about 3e-10.
double tolerance(double reference) { return kRoundOff * (1.0 + std::fabs(reference)); }

// The model: speed 28, gravity 9.81, heading rate 9.81 phi / 28.
void referenceRhsExt(const double* in, double* out) {
  const double* s = in;
  // With 11 states and 5 controls, Sx starts at 11, Su at 132 and the controls at 187, which makes
  // 192 inputs in all.
  const double* sx = in + kNX;
  const double* su = in + kNX + kNX * kNX;
  const double* u = in + kNAUG;
  double dfdx[kNX][kNX] = {};
  double dfdu[kNX][kNU] = {};
  dfdx[0][3] = 1.0;
  dfdx[0][6] = -28.0 * std::sin(s[6]);
  dfdx[1][4] = 1.0;
  dfdx[1][6] = 28.0 * std::cos(s[6]);
  // The folded gain belongs to the sensitivities. The rate f[6] multiplies by 9.81 first and
  // divides afterwards, which can differ in the last bit, so the two forms must not be merged
  // while the comparison is exact.
  dfdx[6][5] = 9.81 / 28.0;
  dfdu[5][0] = dfdu[7][1] = dfdu[8][2] = dfdu[9][3] = dfdu[10][4] = 1.0;
  const double f[kNX] = {std::cos(s[6]) * 28.0 + s[3],
                         std::sin(s[6]) * 28.0 + s[4],
                         0.0,
                         0.0,
                         0.0,
                         u[0],
                         9.81 * s[5] / 28.0,
                         u[1],
                         u[2],
                         u[3],
                         u[4]};
  for (int i = 0; i < kNX; ++i) {
    out[i] = f[i];
    for (int j = 0; j < kNX; ++j) {
      double sum = 0.0;
      // The zero entries of dfdx leave the sum unchanged for finite inputs, so the full product
      // can still match code without those terms. Row 0 comes down to sx[3][j] - 28 sin(psi)
      // sx[6][j].
      for (int k = 0; k < kNX; ++k) sum += dfdx[i][k] * sx[kNX * k + j];
      out[kNX + kNX * i + j] = sum;
    }
    for (int j = 0; j < kNU; ++j) {
      // Starts from df/du. Rows with a control entry have no df/dx entries, so their result is
      // exactly 1 or 0.
      double sum = dfdu[i][j];
      for (int k = 0; k < kNX; ++k) sum += dfdx[i][k] * su[kNU * k + j];
      out[kNX + kNX * kNX + kNU * i + j] = sum;
    }
  }
}

// Stage residual [h (7), dh/dx (7 x 11)] from the pointing axis and its exact partial derivatives.
void referenceLsq(const double* in, double* out) {
  const double x = in[0], y = in[1], z = in[2];
  const double sf = std::sin(in[5]), cf = std::cos(in[5]);  // phi
  const double ss = std::sin(in[6]), cs = std::cos(in[6]);  // psi
  const double sa = std::sin(in[7]), ca = std::cos(in[7]);  // alpha
  const double sb = std::sin(in[8]), cb = std::cos(in[8]);  // beta
  const double ax = (-ss * cf * sa + cs * ca) * sb + ss * sf * cb;
  const double ay = (cs * cf * sa + ss * ca) * sb - cs * sf * cb;
  const double az = sf * sa * sb + cf * cb;
  // Length along the axis from height z down to z = 0, where z is negative above the ground. It
  // needs az to be non-zero. At level attitude with z = -300, az is 1 and range is 300.
  const double range = (0.0 - z) / az;
  // Columns 5 .. 8: phi, psi, alpha, beta.
  const double dax[4] = {ss * sf * sa * sb + ss * cf * cb, -ay, (-ss * cf * ca - cs * sa) * sb,
                         (-ss * cf * sa + cs * ca) * cb - ss * sf * sb};
  const double day[4] = {-cs * sf * sa * sb - cs * cf * cb, ax, (cs * cf * ca - ss * sa) * sb,
                         (cs * cf * sa + ss * ca) * cb + cs * sf * sb};
  const double daz[4] = {cf * sa * sb - sf * cb, 0.0, sf * ca * sb, sf * sa * cb - cf * sb};
  const double h[kNY] = {x, y, ax * range + x, ay * range + y, in[11], in[14], in[15]};
  for (int i = 0; i < kNY; ++i) out[i] = h[i];
  double* jx = out + kNY;
  // Rows 4 to 6 stay zero: their residuals are controls, and the Jacobian covers states only.
  for (int i = 0; i < kNY * kNX; ++i) jx[i] = 0.0;
  jx[0 * kNX + 0] = 1.0;
  jx[1 * kNX + 1] = 1.0;
  jx[2 * kNX + 0] = 1.0;
  jx[3 * kNX + 1] = 1.0;
  // Only range depends on z, and d(range)/dz is -1 / az.
  jx[2 * kNX + 2] = ax * (-1.0 / az);
  jx[3 * kNX + 2] = ay * (-1.0 / az);
  for (int q = 0; q < 4; ++q) {
    // Quotient rule on -z / az with z held fixed; the product rule below joins it with the change
    // of the axis. For beta at level attitude daz is 0 and dax is 1, so the entry is 1 * 300 + 0 =
    // 300.
    const double drange = -daz[q] * (0.0 - z) / (az * az);
    jx[2 * kNX + 5 + q] = dax[q] * range + ax * drange;
    jx[3 * kNX + 5 + q] = day[q] * range + ay * drange;
  }
}

void expectNear(const double* actual, const double* expected, int count, const char* what,
                int trial) {
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance(expected[i]))
        << what << " entry " << i << " trial " << trial;
  }
}

// EXPECT_EQ takes -0.0 and 0.0 as equal and fails on NaN, so the sign of a zero passes unnoticed
// here.
void expectEqual(const double* actual, const double* expected, int count, const char* what,
                 int trial) {
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(actual[i], expected[i]) << what << " entry " << i << " trial " << trial;
}

// Random states around the flight regime (z < 0, moderate angles), random sensitivities.
void randomIntegratorState(std::mt19937& rng, double* v) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Fills all 192 entries, controls included. The lines below must come after it, as they replace
  // z with -350 to -250, phi with -0.5 to 0.5 and beta with 0.2 to 1.4.
  for (int i = 0; i < kNAUG + kNU; ++i) v[i] = 3.0 * unit(rng);
  v[2] = -300.0 + 50.0 * unit(rng);
  v[5] = 0.5 * unit(rng);
  v[8] = 0.8 + 0.6 * unit(rng);
}

TEST(ExportedSources, DimensionsAreThoseOfTheVehicleController) {
  EXPECT_EQ(TORVO_N, 35);
  EXPECT_EQ(TORVO_NX, kNX);
  EXPECT_EQ(TORVO_NU, kNU);
  EXPECT_EQ(TORVO_NY, kNY);
  EXPECT_EQ(TORVO_NYN, kNYN);
  EXPECT_EQ(TORVO_NPATH, 2);
  EXPECT_EQ(TORVO_NXB, 35);
  // 35 intervals times 5 controls. The 105 constraints are the 35 state bounds plus 2 path
  // constraints on each of 35 nodes.
  EXPECT_EQ(TORVO_NV, 175);
  EXPECT_EQ(TORVO_NC, 105);
  EXPECT_EQ(TORVO_NAUG, kNAUG);
  EXPECT_EQ(TORVO_START_TIME, 0.0);
  EXPECT_EQ(TORVO_END_TIME, 35.0);
  EXPECT_EQ(TORVO_INTERVAL_LENGTH, 1.0);
  EXPECT_EQ(TORVO_INTEGRATOR_STAGES, 4);
}

TEST(ExportedSources, WeightsAndBoundsAreTheStatedValuesBitForBit) {
  const double w[kNY] = {1.0, 1.0, 800.0, 800.0, 1e7, 1e8, 1e8};
  for (int r = 0; r < kNY; ++r) {
    for (int c = 0; c < kNY; ++c)
      EXPECT_EQ(torvoStageWeights[kNY * r + c], r == c ? w[r] : 0.0) << r << "," << c;
  }
  // The end weights repeat the first four stage weights, in step with the end residual being the
  // first four stage entries.
  for (int r = 0; r < kNYN; ++r) {
    for (int c = 0; c < kNYN; ++c)
      EXPECT_EQ(torvoEndWeights[kNYN * r + c], r == c ? w[r] : 0.0) << r << "," << c;
  }
  // Slack controls have no bound of their own: the open sides stand at 1e12.
  const double lo[kNU] = {-0.1, -3.14159265359, -1.570796326795, -1e12, -1e12};
  const double hi[kNU] = {0.1, 3.14159265359, 1.570796326795, 1e12, 1e12};
  for (int q = 0; q < kNU; ++q) {
    EXPECT_EQ(torvoControlLowerBounds[q], lo[q]) << "control " << q;
    EXPECT_EQ(torvoControlUpperBounds[q], hi[q]) << "control " << q;
  }
  for (int i = 0; i < TORVO_NXB; ++i) {
    // Row 0 gives 16 = 11 + 5 and row 34 gives 390 = 35 * 11 + 5, the last node. Node 0 has no
    // row.
    EXPECT_EQ(torvoStateBoundIndices[i], 16 + 11 * i) << "row " << i;  // phi at node i + 1
    EXPECT_EQ(torvoStateLowerBounds[i], -0.5235987755983333) << "row " << i;
    EXPECT_EQ(torvoStateUpperBounds[i], 0.5235987755983333) << "row " << i;
  }
  EXPECT_EQ(torvoPathLowerBounds[0], -3.14159265359);
  EXPECT_EQ(torvoPathUpperBounds[0], 3.14159265359);
  EXPECT_EQ(torvoPathLowerBounds[1], 0.17453292519944444);
  EXPECT_EQ(torvoPathUpperBounds[1], 1.5707963267950003);  // one ulp above the beta_rate bound
  EXPECT_NE(torvoPathUpperBounds[1], torvoControlUpperBounds[2]);
}

TEST(ExportedSources, ModelAndSensitivitiesMatchTheModelEquations) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    double v[kNAUG + kNU];
    randomIntegratorState(rng, v);
    double expected[kNAUG];
    double actual[kNAUG];
    referenceRhsExt(v, expected);
    exported_rhs_ext(v, actual);
    // The right side and its sensitivities keep the operations as stated: bit for bit.
    expectEqual(actual, expected, kNAUG, "rhs", trial);
  }
}

TEST(ExportedSources, ModelRowsOfConstantStatesStayZeroWhateverTheInput) {
  double v[kNAUG + kNU];
  // NaN survives multiplication by zero, so these rows pass only if no input enters their
  // arithmetic at all.
  for (double& e : v) e = std::nan("");
  double out[kNAUG];
  exported_rhs_ext(v, out);
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(out[i], kExact) << "f " << i;
    for (int j = 0; j < kNX; ++j) EXPECT_EQ(out[kNX + kNX * i + j], kExact) << "Sx row " << i;
    for (int j = 0; j < kNU; ++j)
      EXPECT_EQ(out[kNX + kNX * kNX + kNU * i + j], kExact) << "Su row " << i;
  }
}

TEST(ExportedSources, ResidualsAndJacobiansMatchTheResidualEquations) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    double v[kNAUG + kNU];
    randomIntegratorState(rng, v);
    double in[kNX + kNU];
    for (int i = 0; i < kNX; ++i) in[i] = v[i];
    // The residual functions take no sensitivities, so the controls move from index 187 down to
    // index 11.
    for (int q = 0; q < kNU; ++q) in[kNX + q] = v[kNAUG + q];
    double expected[kNY + kNY * kNX];
    double actual[kNY + kNY * kNX];
    referenceLsq(in, expected);
    exported_evaluateLSQ(in, actual);
    // The residual keeps the stated operation structure: bit for bit. The Jacobian comes from
    // symbolic differentiation, so only its value agrees.
    expectEqual(actual, expected, kNY, "stage", trial);
    expectNear(actual + kNY, expected + kNY, kNY * kNX, "stage Jacobian", trial);

    // The end term is the first four stage entries and Jacobian rows; nothing beyond is written.
    double end[kNYN + kNYN * kNX + 1];
    // The guard sits at index 4 + 44 = 48, one past the output, and must still hold this value
    // after the call.
    end[kNYN + kNYN * kNX] = 12345.0;
    exported_evaluateLSQEndTerm(in, end);
    for (int i = 0; i < kNYN; ++i) EXPECT_EQ(end[i], actual[i]) << "end h " << i;
    for (int i = 0; i < kNYN * kNX; ++i) EXPECT_EQ(end[kNYN + i], actual[kNY + i]) << "end J " << i;
    EXPECT_EQ(end[kNYN + kNYN * kNX], 12345.0);
    // Nor is anything beyond the state read.
    double stateOnly[kNX + kNU];
    for (int i = 0; i < kNX; ++i) stateOnly[i] = in[i];
    // Any control that entered the end term would turn an output into NaN and fail the equality
    // below.
    for (int q = 0; q < kNU; ++q) stateOnly[kNX + q] = std::nan("");
    double endOfState[kNYN + kNYN * kNX];
    exported_evaluateLSQEndTerm(stateOnly, endOfState);
    for (int i = 0; i < kNYN + kNYN * kNX; ++i) EXPECT_EQ(endOfState[i], end[i]) << "end " << i;
  }
}

// The expected fields are named by position: h2 is residual 2, j28 is Jacobian row 2, column 8.
// With only beta set, the axis is (sin beta, 0, cos beta) and range is 300 / cos beta. So h2 is
// 300 tan beta, about 52.9, and j28 is 300 / cos² beta, about 309.3.
TEST(ExportedSources, ResidualEdgeCasesAtLevelAttitude) {
  struct Case {
    const char* name;
    double x, y, beta;
    double h2, h3, j22, j28, j35, j36, j37;
  };
  const double tb = std::tan(0.17453292519944444);
  const double cb = std::cos(0.17453292519944444);
  const Case cases[] = {
      {"level", 10.0, 20.0, 0.0, 10.0, 20.0, -0.0, 300.0, -300.0, 0.0, 0.0},
      {"beta 10 degrees", 0.0, 0.0, 0.17453292519944444, 300.0 * tb, 0.0, -tb, 300.0 / (cb * cb),
       -300.0, 300.0 * tb, 300.0 * tb},
  };
  for (const Case& c : cases) {
    double in[kNX + kNU] = {};
    in[0] = c.x;
    in[1] = c.y;
    in[2] = -300.0;
    in[8] = c.beta;
    in[11] = 0.25;   // phi_rate
    in[12] = 7.0;    // alpha_rate, never read
    in[14] = -0.5;   // alpha_slack
    in[15] = 0.125;  // beta_slack
    double out[kNY + kNY * kNX];
    exported_evaluateLSQ(in, out);
    const double* j = out + kNY;
    EXPECT_EQ(out[0], c.x) << c.name;
    EXPECT_EQ(out[1], c.y) << c.name;
    EXPECT_NEAR(out[2], c.h2, tolerance(c.h2)) << c.name;
    EXPECT_NEAR(out[3], c.h3, tolerance(c.h3)) << c.name;
    EXPECT_EQ(out[4], 0.25) << c.name;
    EXPECT_EQ(out[5], -0.5) << c.name;
    EXPECT_EQ(out[6], 0.125) << c.name;
    EXPECT_NEAR(j[2 * kNX + 2], c.j22, tolerance(c.j22)) << c.name;
    EXPECT_NEAR(j[2 * kNX + 8], c.j28, tolerance(c.j28)) << c.name;
    EXPECT_NEAR(j[3 * kNX + 5], c.j35, tolerance(c.j35)) << c.name;
    EXPECT_NEAR(j[3 * kNX + 6], c.j36, tolerance(c.j36)) << c.name;
    EXPECT_NEAR(j[3 * kNX + 7], c.j37, tolerance(c.j37)) << c.name;
    // The values 0.25, -0.5 and 0.125 above come straight from controls, so no state may appear in
    // their Jacobian rows.
    for (int r = 4; r < kNY; ++r) {
      for (int col = 0; col < kNX; ++col)
        EXPECT_EQ(j[r * kNX + col], kExact) << c.name << " row " << r;
    }
  }
  // At level attitude the stated Jacobian entries are exact, the z entries being -0.
  double in[kNX + kNU] = {10.0, 20.0, -300.0};
  double out[kNY + kNY * kNX];
  exported_evaluateLSQ(in, out);
  // Sines of 0 and cosines of 1 leave no rounding, so equality can be asked for here instead of a
  // tolerance.
  EXPECT_EQ(out[kNY + 2 * kNX + 8], 300.0);
  EXPECT_EQ(out[kNY + 3 * kNX + 5], -300.0);
  // The sign needs its own check because -0.0 == 0.0 holds. It comes from 0 * (-1 / az).
  EXPECT_TRUE(std::signbit(out[kNY + 2 * kNX + 2]) && out[kNY + 2 * kNX + 2] == 0.0);
  EXPECT_TRUE(std::signbit(out[kNY + 3 * kNX + 2]) && out[kNY + 3 * kNX + 2] == 0.0);
}

TEST(ExportedSources, PathConstraintsInBoundOrder) {
  double in[kNX + kNU] = {};
  // Distinct entries make a swap visible: the outputs are about 0.8 + 1.5 = 2.3 and 0.9 + 1.6 =
  // 2.5. Their order has to match torvoPathLowerBounds and torvoPathUpperBounds, where entry 0
  // belongs to alpha.
  for (int i = 0; i < kNX + kNU; ++i) in[i] = 0.1 * (i + 1);
  double out[TORVO_NPATH + 1];
  out[TORVO_NPATH] = 12345.0;
  exported_evaluatePathConstraints(in, out);
  EXPECT_EQ(out[0], in[7] + in[14]);     // alpha + alpha_slack
  EXPECT_EQ(out[1], in[8] + in[15]);     // beta + beta_slack
  EXPECT_EQ(out[TORVO_NPATH], 12345.0);  // nothing beyond is written
}

}  // namespace
