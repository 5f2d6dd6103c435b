// The sources that mpc_codegen exports against the vehicle controller's own model, residual and
// path functions, at random states and controls: the export states the same problem.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "torvo_common.h"
// After the controller's declarations: the exported functions come under other names.
#include "exported_functions.hpp"

namespace {

constexpr double kRoundOff = 1e-12;  // relative, to the size of the entry

void expectNear(const double* actual, const double* expected, int count, const char* what,
                int trial) {
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(actual[i], expected[i], kRoundOff * (1.0 + std::fabs(expected[i])))
        << what << " entry " << i << " trial " << trial;
  }
}

void expectEqual(const double* actual, const double* expected, int count, const char* what,
                 int trial) {
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(actual[i], expected[i]) << what << " entry " << i << " trial " << trial;
}

TEST(ExportedVsController, DimensionsAgree) {
  EXPECT_EQ(TORVO_N, torvo::N);
  EXPECT_EQ(TORVO_NX, torvo::NX);
  EXPECT_EQ(TORVO_NU, torvo::NU);
  EXPECT_EQ(TORVO_NY, torvo::NY);
  EXPECT_EQ(TORVO_NYN, torvo::NYN);
  EXPECT_EQ(TORVO_NPATH, torvo::NPATH);
  EXPECT_EQ(TORVO_NXB, torvo::NXB);
  EXPECT_EQ(TORVO_NV, torvo::NV);
  EXPECT_EQ(TORVO_NC, torvo::NC);
  EXPECT_EQ(TORVO_NAUG, torvo::NAUG);
}

TEST(ExportedVsController, ModelResidualsAndPathFunctionsAgree) {
  using namespace torvo;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 100; ++trial) {
    double v[IntegratorState::LENGTH];
    for (double& e : v) e = 3.0 * unit(rng);
    v[2] = -300.0 + 100.0 * unit(rng);  // below the ground plane, as the vehicle flies
    v[5] = 0.5 * unit(rng);
    v[8] = 0.8 + 0.6 * unit(rng);

    double expected[NAUG];
    double actual[NAUG];
    torvo_rhs_ext(v, expected);
    exported_rhs_ext(v, actual);
    // Both state the same operations for the model and the residual values: bit for bit. The
    // Jacobians are derived in different forms and agree to round-off.
    expectEqual(actual, expected, NAUG, "rhs", trial);

    double in[NX + NU];
    for (int i = 0; i < NX; ++i) in[i] = v[IntegratorState::STATE + i];
    for (int q = 0; q < NU; ++q) in[NX + q] = v[IntegratorState::CONTROL + q];
    double lsqExpected[NLSQ_OUT];
    double lsqActual[NLSQ_OUT];
    evaluateLSQ(in, lsqExpected);
    exported_evaluateLSQ(in, lsqActual);
    expectEqual(lsqActual, lsqExpected, NY, "stage residual", trial);
    expectNear(lsqActual + NY, lsqExpected + NY, NLSQ_OUT - NY, "stage Jacobian", trial);

    double endExpected[NLSQ_END_OUT];
    double endActual[NLSQ_END_OUT];
    evaluateLSQEndTerm(in, endExpected);
    exported_evaluateLSQEndTerm(in, endActual);
    expectEqual(endActual, endExpected, NYN, "end residual", trial);
    expectNear(endActual + NYN, endExpected + NYN, NLSQ_END_OUT - NYN, "end Jacobian", trial);

    double pathExpected[NPATH];
    double pathActual[NPATH];
    evaluatePathConstraints(in, pathExpected);
    exported_evaluatePathConstraints(in, pathActual);
    expectEqual(pathActual, pathExpected, NPATH, "path values", trial);
  }
}

}  // namespace
