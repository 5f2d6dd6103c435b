// Least-squares residuals, their state Jacobians, the Gauss-Newton products and the objective
// evaluation along the trajectory guess.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "heap_guard.hpp"
#include "torvo_common.h"

namespace {

using torvo::N;
using torvo::NU;
using torvo::NX;
using torvo::NY;
using torvo::NYN;

// Compared with EXPECT_EQ, which takes +0 and -0 as equal, so the sign of a zero entry does not
// matter where this is used.
constexpr double kExact = 0.0;
// The comparisons multiply this by a magnitude, either 1 + |expected| or the largest entry of a
// matrix, so it also works for values near zero.
constexpr double kRoundOff = 1e-13;   // relative
constexpr double kFiniteDiff = 1e-6;  // relative, central differences with step kFdStep
// A larger step adds truncation error, which grows with its square, and a smaller one adds
// rounding error. For residuals of a few hundred, rounding contributes roughly 1e-16 * 300 / 1e-6
// = 3e-8, well below kFiniteDiff.
constexpr double kFdStep = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTenDegrees = 0.17453292519944444;

// Diagonal of W in residual order. Q2 is compared exactly with w[r] * J(r, i), so these must equal
// the weights the product functions apply. The end weights repeat the first four stage weights.
constexpr double kStageWeights[NY] = {1, 1, 800, 800, 1e7, 1e8, 1e8};
constexpr double kEndWeights[NYN] = {1, 1, 800, 800};

// Positions in the state vector, which serve both as indices into the input and as column numbers
// of the Jacobian.
constexpr int kZ = 2, kPhi = 5, kPsi = 6, kAlpha = 7, kBeta = 8;

// One residual evaluation with its buffers. The input is the NX states followed by the NU
// controls. The output is the NY residuals followed by the Jacobian row by row, so J(6, 10) is
// out[7 + 11 * 6 + 10] = out[83].
struct Lsq {
  double in[torvo::NLSQ_IN];
  double out[torvo::NLSQ_OUT];
  double h(int r) const { return out[r]; }
  double J(int r, int c) const { return out[NY + NX * r + c]; }
};

// All angles stay zero through the value initialisation, so the axis points straight down from 300
// above the plane z = 0. The five controls get distinct nonzero values so that a mixed-up index
// shows in the residuals.
Lsq levelInput(double x, double y) {
  Lsq l{};
  l.in[0] = x;
  l.in[1] = y;
  l.in[kZ] = -300.0;
  l.in[11] = 0.03;  // phi_rate
  l.in[12] = 0.4;   // alpha_rate
  l.in[13] = 0.5;   // beta_rate
  l.in[14] = -0.7;  // alpha_slack
  l.in[15] = 0.9;   // beta_slack
  return l;
}

// Fills NX + NU entries, first all as small angles, then overwrites position, height and beta with
// draws from their own ranges. beta lands in [0.2, 0.7): a draw of -0.5 gives 0.2 and one of 0
// gives 0.45. The order of the draws is part of what a seed reproduces.
void randomState(std::mt19937& rng, double* in) {
  std::uniform_real_distribution<double> pos(-200.0, 200.0), angle(-0.5, 0.5), height(-400.0, -200.0);
  for (int i = 0; i < NX + NU; ++i) in[i] = angle(rng);
  in[0] = pos(rng);
  in[1] = pos(rng);
  in[kZ] = height(rng);
  in[kBeta] = 0.2 + 0.5 * (angle(rng) + 0.5);  // keeps the axis pointing down
}

// Stricter than ==, since +0 and -0 differ here, and NaNs with the same bit pattern count as
// equal.
bool sameBits(const double* a, const double* b, int n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

// With all angles zero the sines are 0 and the cosines 1, so the results carry no rounding and can
// be compared exactly. Rows 2 and 3 give the point where the axis meets the plane z = 0: at range
// 300 a small beta moves it by 300 in x per radian, and a small phi by -300 in y.
TEST(VehicleLsq, LevelAttitude) {
  Lsq l = levelInput(10.0, 20.0);
  evaluateLSQ(l.in, l.out);
  const double h[NY] = {10, 20, 10, 20, 0.03, -0.7, 0.9};
  for (int r = 0; r < NY; ++r) EXPECT_EQ(l.h(r), h[r]) << "h " << r;

  double J[NY][NX] = {};
  J[0][0] = 1;
  J[1][1] = 1;
  J[2][0] = 1;
  J[2][kBeta] = 300;
  J[3][1] = 1;
  J[3][kPhi] = -300;
  for (int r = 0; r < NY; ++r) {
    for (int c = 0; c < NX; ++c) EXPECT_EQ(l.J(r, c), J[r][c]) << "J(" << r << ", " << c << ")";
  }
  // The loop above accepts either zero, so the sign needs its own check. The z derivative is minus
  // the axis component over axis_z, here -(0 / 1) = -0.
  EXPECT_TRUE(std::signbit(l.J(2, kZ))) << "z entry of row 2 is -0";
  EXPECT_TRUE(std::signbit(l.J(3, kZ))) << "z entry of row 3 is -0";
}

TEST(VehicleLsq, TiltedAxisAtTenDegrees) {
  Lsq l = levelInput(0.0, 0.0);
  l.in[kBeta] = kTenDegrees;
  evaluateLSQ(l.in, l.out);
  const double tanBeta = std::tan(kTenDegrees), cosBeta = std::cos(kTenDegrees);
  struct Case {
    const char* name;
    double actual;
    double expected;
  };
  const Case cases[] = {
      {"h[2]", l.h(2), 300.0 * tanBeta},           {"h[3]", l.h(3), 0.0},
      {"J(2, z)", l.J(2, kZ), -tanBeta},           {"J(2, beta)", l.J(2, kBeta), 300.0 / (cosBeta * cosBeta)},
      {"J(3, phi)", l.J(3, kPhi), -300.0},         {"J(3, psi)", l.J(3, kPsi), 300.0 * tanBeta},
      {"J(3, alpha)", l.J(3, kAlpha), 300.0 * tanBeta},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, kRoundOff * (1.0 + std::fabs(c.expected))) << c.name;
  // Plain numbers as a cross-check on the formulas above: 300 * tan(10 deg) is about 52.90 and 300
  // / cos(10 deg)^2 about 309.33.
  EXPECT_NEAR(l.h(2), 52.9, 0.05);
  EXPECT_NEAR(l.J(2, kBeta), 309.3, 0.05);
}

// The psi column is d axis / d psi times the range plus the axis times the range's zero derivative,
// so an entry that is -0 from its first product reads +0 wherever the axis component is positive.
TEST(VehicleLsq, HeadingColumnAddsTheZeroRangeDerivative) {
  struct Case {
    const char* name;
    double phi, z;
  };
  // In the first case 0 - z is -300, so the range is negative and a zero derivative times it gives
  // -0. In the second the sine of -0 is itself -0. Adding the second product, a positive axis
  // component times +0, turns either into +0, because -0 + +0 rounds to +0.
  const Case cases[] = {
      {"below the ground plane", 0.0, 300.0},
      {"bank angle -0", -0.0, -300.0},
  };
  for (const Case& c : cases) {
    Lsq l = levelInput(0.0, 0.0);
    l.in[kPhi] = c.phi;
    l.in[kZ] = c.z;
    l.in[kBeta] = kTenDegrees;
    evaluateLSQ(l.in, l.out);
    double endOut[torvo::NLSQ_END_OUT];
    evaluateLSQEndTerm(l.in, endOut);
    EXPECT_EQ(l.J(2, kPsi), 0.0) << c.name;
    EXPECT_FALSE(std::signbit(l.J(2, kPsi))) << c.name << ": stage J(2, psi) is +0";
    // The end Jacobian starts after four residuals, so row 2, column psi is entry 4 + 2 * 11 + 6 =
    // 32.
    EXPECT_FALSE(std::signbit(endOut[NYN + 2 * NX + kPsi])) << c.name << ": end J(2, psi) is +0";
  }
}

// The range derivative by an angle is (-d axis_z / dq * (0 - z)) / axis_z^2, the product first.
// With psi = alpha = 0 the axis's x part is sin beta and d/d phi, d/d alpha of it vanish, so row 2
// shows the range derivative nearly alone. The cases are states where dividing (0 - z) by axis_z^2
// first changes the last bits of all three entries.
TEST(VehicleLsq, RangeDerivativeFormsTheProductBeforeTheDivision) {
  struct Case {
    double phi, beta, z;
  };
  const Case cases[] = {{0.35, 0.7, -300.0}, {0.4, 0.9, -333.0}, {-0.45, 0.7, -310.5}};
  for (const Case& c : cases) {
    double sinPhi, cosPhi, sinBeta, cosBeta;
    sincos(c.phi, &sinPhi, &cosPhi);
    sincos(c.beta, &sinBeta, &cosBeta);
    const double axisZ = cosPhi * cosBeta;
    const double range = (0.0 - c.z) / axisZ;
    // Derivatives of axis_z at psi = alpha = 0, in the same order as column below. dAxisX holds
    // the matching derivatives of sin beta, where beta alone contributes.
    const double dAxisZ[3] = {0.0 - sinPhi * cosBeta, sinPhi * sinBeta, 0.0 - cosPhi * sinBeta};  // phi, alpha, beta
    const double dAxisX[3] = {0.0, 0.0, cosBeta};
    const int column[3] = {kPhi, kAlpha, kBeta};

    Lsq l = levelInput(0.0, 0.0);
    l.in[kPhi] = c.phi;
    l.in[kBeta] = c.beta;
    l.in[kZ] = c.z;
    evaluateLSQ(l.in, l.out);
    for (int q = 0; q < 3; ++q) {
      // C++ evaluates * and / from left to right, so the product with (0 - z) is formed before the
      // division here. The extra parentheses in dividedFirst reverse that.
      const double productFirst = dAxisX[q] * range + sinBeta * (-dAxisZ[q] * (0.0 - c.z) / (axisZ * axisZ));
      const double dividedFirst = dAxisX[q] * range + sinBeta * (-dAxisZ[q] * ((0.0 - c.z) / (axisZ * axisZ)));
      // Guards the choice of cases: if both orders rounded to the same value, the exact comparison
      // below would pass for either one.
      ASSERT_NE(productFirst, dividedFirst) << "case phi " << c.phi << " does not tell the orders apart";
      EXPECT_EQ(l.J(2, column[q]), productFirst) << "phi " << c.phi << " beta " << c.beta << " column " << column[q];
    }
  }
}

// The control entries are the weighted controls themselves; alpha_rate and beta_rate enter nothing.
TEST(VehicleLsq, ControlEntriesIgnoreStateAndRates) {
  std::mt19937 rng(4);
  Lsq a{}, b{};
  randomState(rng, a.in);
  // NaN marks entries the evaluation does not write, which the loop after the call then finds.
  for (double& e : a.out) e = kNaN;
  evaluateLSQ(a.in, a.out);
  for (int e = 0; e < torvo::NLSQ_OUT; ++e) ASSERT_FALSE(std::isnan(a.out[e])) << "entry " << e << " not written";
  EXPECT_EQ(a.h(4), a.in[11]);
  EXPECT_EQ(a.h(5), a.in[14]);
  EXPECT_EQ(a.h(6), a.in[15]);

  b = a;
  // Inputs 12 and 13 are the two rates. The new values are far from the originals, so a dependence
  // on them would change the output bits.
  b.in[12] = 123.0;
  b.in[13] = -456.0;
  evaluateLSQ(b.in, b.out);
  EXPECT_TRUE(sameBits(a.out, b.out, torvo::NLSQ_OUT));
}

TEST(VehicleLsq, EndTermIsTheFirstFourRows) {
  std::mt19937 rng(6);
  Lsq stage{};
  randomState(rng, stage.in);
  evaluateLSQ(stage.in, stage.out);

  // Holds the state alone, as the end term has no controls.
  double endIn[NX];
  std::memcpy(endIn, stage.in, sizeof(endIn));
  // Sized for a stage evaluation on purpose: the extra entries stay NaN if the end term stops
  // after its own length.
  double endOut[torvo::NLSQ_OUT];
  for (double& e : endOut) e = kNaN;
  evaluateLSQEndTerm(endIn, endOut);
  EXPECT_TRUE(sameBits(endOut, stage.out, NYN));
  // The Jacobians start at different offsets, after 4 residuals at the end and after 7 in a stage,
  // but their first four rows line up.
  EXPECT_TRUE(sameBits(endOut + NYN, stage.out + NY, NYN * NX));
  for (int e = torvo::NLSQ_END_OUT; e < torvo::NLSQ_OUT; ++e) EXPECT_TRUE(std::isnan(endOut[e])) << "entry " << e;
}

// Differentiates by the 11 states only, since the Jacobian has no control columns. Rows 4 to 6 are
// controls, so their differences must come out as zero.
TEST(VehicleLsq, JacobianMatchesFiniteDifferences) {
  std::mt19937 rng(2026);
  for (int trial = 0; trial < 8; ++trial) {
    Lsq l{};
    randomState(rng, l.in);
    evaluateLSQ(l.in, l.out);
    for (int c = 0; c < NX; ++c) {
      Lsq plus = l, minus = l;
      plus.in[c] += kFdStep;
      minus.in[c] -= kFdStep;
      evaluateLSQ(plus.in, plus.out);
      evaluateLSQ(minus.in, minus.out);
      for (int r = 0; r < NY; ++r) {
        const double fd = (plus.h(r) - minus.h(r)) / (2.0 * kFdStep);
        EXPECT_NEAR(l.J(r, c), fd, kFiniteDiff * (1.0 + std::fabs(fd)))
            << "trial " << trial << " J(" << r << ", " << c << ")";
      }
    }
  }
}

// Reference products computed in another order: (W J) first, then J' (W J).
void referenceProducts(const double* J, const double* w, int rows, double* Q1, double* Q2) {
  // Room for the stage's seven rows, so rows must not exceed NY.
  double WJ[NY * NX];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < NX; ++c) WJ[NX * r + c] = w[r] * J[NX * r + c];
  }
  for (int i = 0; i < NX; ++i) {
    // Q2 = J' W is stored with one row per state and a stride of rows, which is 7 for a stage and
    // 4 for the end.
    for (int r = 0; r < rows; ++r) Q2[rows * i + r] = WJ[NX * r + i];
    for (int j = 0; j < NX; ++j) {
      long double sum = 0.0L;
      // Descending order and long double make this sum round differently from the tested one, so
      // it is compared with a tolerance and not bit for bit.
      for (int r = rows - 1; r >= 0; --r) sum += static_cast<long double>(J[NX * r + i]) * WJ[NX * r + j];
      Q1[NX * i + j] = static_cast<double>(sum);
    }
  }
}

// Q2 is compared exactly because each entry is a single product with a single rounding. Q1 is
// checked twice: bit for bit against a sum in the expected order, and within a tolerance against
// the independent reference.
void expectProductsMatch(const double* J, const double* w, int rows, const double* Q1, const double* Q2,
                         const char* name) {
  double refQ1[NX * NX], refQ2[NX * NY];
  referenceProducts(J, w, rows, refQ1, refQ2);
  for (int e = 0; e < NX * rows; ++e) EXPECT_EQ(Q2[e], refQ2[e]) << name << " Q2 entry " << e;
  // Q1 = Q2 J summed over the residual rows in ascending order, starting from the first product.
  for (int i = 0; i < NX; ++i) {
    for (int j = 0; j < NX; ++j) {
      // Starting from 0.0 instead would turn a sum of -0 terms into +0, which the bit comparison
      // would report.
      double sum = refQ2[rows * i] * J[j];
      for (int r = 1; r < rows; ++r) sum = sum + refQ2[rows * i + r] * J[NX * r + j];
      EXPECT_TRUE(sameBits(&Q1[NX * i + j], &sum, 1)) << name << " Q1(" << i << ", " << j << ") summation order";
    }
  }
  // The tolerance follows the largest entry because small entries of Q1 can come from cancelling
  // large terms and then have no relative accuracy of their own.
  double scale = 0.0;
  for (double q : refQ1) scale = std::fmax(scale, std::fabs(q));
  for (int e = 0; e < NX * NX; ++e) EXPECT_NEAR(Q1[e], refQ1[e], kRoundOff * scale) << name << " Q1 entry " << e;
}

TEST(VehicleLsq, WeightedProductsAreJtWJ) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 4; ++trial) {
    Lsq l{};
    randomState(rng, l.in);
    evaluateLSQ(l.in, l.out);
    double Q1[NX * NX], Q2[NX * NY];
    setObjQ1Q2(l.out + NY, Q1, Q2);
    expectProductsMatch(l.out + NY, kStageWeights, NY, Q1, Q2, "stage");

    // No state-independent row or column carries weight.
    for (int z : {3, 4, 9, 10}) {
      for (int j = 0; j < NX; ++j) {
        EXPECT_EQ(Q1[NX * z + j], kExact);
        EXPECT_EQ(Q1[NX * j + z], kExact);
      }
      for (int r = 0; r < NY; ++r) EXPECT_EQ(Q2[NY * z + r], kExact);
    }
    // Residuals 4 to 6 are controls, so their Jacobian rows are zero and their large weights add
    // nothing to the products.
    for (int i = 0; i < NX; ++i) {
      for (int r = 4; r < NY; ++r) EXPECT_EQ(Q2[NY * i + r], kExact);
    }

    double endOut[torvo::NLSQ_END_OUT], QN1[NX * NX], QN2[NX * NYN];
    evaluateLSQEndTerm(l.in, endOut);
    setObjQN1QN2(endOut + NYN, QN1, QN2);
    expectProductsMatch(endOut + NYN, kEndWeights, NYN, QN1, QN2, "end");
  }
}

// The product functions take any Jacobian; with every entry nonzero the order of the sums shows.
TEST(VehicleLsq, WeightedProductsOfDenseJacobians) {
  std::mt19937 rng(10);
  std::uniform_real_distribution<double> any(-1.0, 1.0);
  double J[NY * NX], Q1[NX * NX], Q2[NX * NY], QN2[NX * NYN];
  for (double& e : J) e = any(rng);
  setObjQ1Q2(J, Q1, Q2);
  expectProductsMatch(J, kStageWeights, NY, Q1, Q2, "stage");
  // The end products are checked against the first four rows of the same J. Q1 is reused and
  // overwritten here.
  setObjQN1QN2(J, Q1, QN2);
  expectProductsMatch(J, kEndWeights, NYN, Q1, QN2, "end");
}

// Fills N + 1 states but N control vectors: the controls drawn for k = N are dropped, as copying
// them would run past the end of U. X0 is left as it was.
void randomTrajectory(std::mt19937& rng) {
  SolverVariables& vars = torvoVariables;
  double in[NX + NU];
  for (int k = 0; k <= N; ++k) {
    randomState(rng, in);
    std::memcpy(vars.X + NX * k, in, NX * sizeof(double));
    if (k < N) std::memcpy(vars.U + NU * k, in + NX, NU * sizeof(double));
  }
  std::uniform_real_distribution<double> any(-1e3, 1e3);
  for (double& y : vars.Y) y = any(rng);
  for (double& y : vars.YN) y = any(rng);
}

// Every block agrees bit for bit with the residual and product functions on the same node.
TEST(VehicleEvaluateObjective, FillsEveryIntervalAndTheEnd) {
  std::mt19937 rng(12);
  randomTrajectory(rng);
  SolverWorkspace& ws = torvoWorkspace;
  // With NaN in place beforehand, a block that evaluateObjective skips cannot match the recomputed
  // one.
  for (double& e : ws.Q1) e = kNaN;
  for (double& e : ws.Q2) e = kNaN;
  evaluateObjective();

  const SolverVariables& vars = torvoVariables;
  Lsq l{};
  double Q1[NX * NX], Q2[NX * NY];
  for (int k = 0; k < N; ++k) {
    std::memcpy(l.in, vars.X + NX * k, NX * sizeof(double));
    std::memcpy(l.in + NX, vars.U + NU * k, NU * sizeof(double));
    evaluateLSQ(l.in, l.out);
    setObjQ1Q2(l.out + NY, Q1, Q2);
    EXPECT_TRUE(sameBits(ws.Dy + NY * k, l.out, NY)) << "Dy row " << k;
    EXPECT_TRUE(sameBits(ws.Q1 + NX * NX * k, Q1, NX * NX)) << "Q1 block " << k;
    EXPECT_TRUE(sameBits(ws.Q2 + NX * NY * k, Q2, NX * NY)) << "Q2 block " << k;
  }
  // After the loop l.out still belongs to interval N - 1. Its entries beyond the end term's length
  // are kept for the scratch check at the end of the test.
  double lastStageTail[torvo::NLSQ_OUT - torvo::NLSQ_END_OUT];
  std::memcpy(lastStageTail, l.out + torvo::NLSQ_END_OUT, sizeof(lastStageTail));

  double endOut[torvo::NLSQ_END_OUT], QN1[NX * NX], QN2[NX * NYN];
  evaluateLSQEndTerm(vars.X + NX * N, endOut);
  setObjQN1QN2(endOut + NYN, QN1, QN2);
  EXPECT_TRUE(sameBits(ws.DyN, endOut, NYN));
  EXPECT_TRUE(sameBits(ws.QN1, QN1, NX * NX));
  EXPECT_TRUE(sameBits(ws.QN2, QN2, NX * NYN));

  // Scratch after the step: [X_N, U_{N-1}] in, the end evaluation over the last stage's tail out.
  EXPECT_TRUE(sameBits(ws.lsqIn, vars.X + NX * N, NX));
  // The end term needs a state only, so the control part of the scratch input keeps the values of
  // interval N - 1 = 34.
  EXPECT_TRUE(sameBits(ws.lsqIn + NX, vars.U + NU * (N - 1), NU));
  EXPECT_TRUE(sameBits(ws.lsqOut, endOut, torvo::NLSQ_END_OUT));
  EXPECT_TRUE(sameBits(ws.lsqOut + torvo::NLSQ_END_OUT, lastStageTail, torvo::NLSQ_OUT - torvo::NLSQ_END_OUT));
}

TEST(VehicleEvaluateObjective, ReferencesDoNotEnter) {
  std::mt19937 rng(13);
  randomTrajectory(rng);
  evaluateObjective();
  // Static because the workspace takes about 1.1 MB, which is a lot for a stack frame.
  static SolverWorkspace first;
  first = torvoWorkspace;
  // Changes every reference other than exactly 0.5, so a use of Y or YN would show up in the
  // workspace comparison.
  for (double& y : torvoVariables.Y) y = -y + 1.0;
  for (double& y : torvoVariables.YN) y = -y + 1.0;
  evaluateObjective();
  EXPECT_EQ(std::memcmp(&first, &torvoWorkspace, sizeof(SolverWorkspace)), 0);
}

TEST(VehicleEvaluateObjective, PreparationStagesAllocateNothing) {
  std::mt19937 rng(14);
  randomTrajectory(rng);
  // Read after the trajectory is set up, so that just the two stages are counted.
  const long before = heap_guard::allocationCount();
  modelSimulation();
  evaluateObjective();
  EXPECT_EQ(heap_guard::allocationCount(), before);
}

}  // namespace
