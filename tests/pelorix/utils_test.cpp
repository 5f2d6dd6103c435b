/*
 * Pins the constants, capacities and enumerator values the solver code is built on, and checks the
 * two small utilities, getNorm and getCPUtime. The norm cases run from a table, each with its own
 * tolerance. The other tests compare literals, so a changed value or a renumbered enumerator fails
 * here first.
 */
#include "Types.hpp"
#include "Utils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// As the EXPECT_NEAR tolerance, zero demands equality; only the square root of 2 is allowed
// round-off.
constexpr double kExact = 0.0;
constexpr double kRoundOff = 1e-15;

TEST(Utils, CpuTimeIsConstant) {
  EXPECT_EQ(getCPUtime(), -1.0);
  EXPECT_EQ(getCPUtime() - getCPUtime(), 0.0);
}

TEST(Utils, Norm) {
  struct Case {
    const char* name;
    double values[3];
    int count;
    double expected;
    double tolerance;
  };
  // The 99.0 lies beyond count 2, so reading it would spoil the 5. A zero or negative count must
  // give 0 although the values are nonzero.
  const Case cases[] = {
      {"3-4-5", {3.0, 4.0, 99.0}, 2, 5.0, kExact},
      {"count 0", {3.0, 4.0, 0.0}, 0, 0.0, kExact},
      {"negative count", {3.0, 4.0, 0.0}, -2, 0.0, kExact},
      {"sign ignored", {-2.0, 0.0, 0.0}, 1, 2.0, kExact},
      {"three values", {1.0, 2.0, 2.0}, 3, 3.0, kExact},
      {"irrational", {1.0, 1.0, 0.0}, 2, std::sqrt(2.0), kRoundOff},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(getNorm(c.values, c.count), c.expected, c.tolerance) << c.name;
  }
}

TEST(Constants, LiteralValues) {
  EXPECT_EQ(ZERO, 1e-50);
  EXPECT_EQ(EPS, 2.221e-16);
  EXPECT_EQ(CONSTRAINT_INDEPENDENCE_TOL, 2.221e-15);
  EXPECT_EQ(BOUNDTOL, 1e-10);
  EXPECT_EQ(INFTY, 1e12);
  EXPECT_EQ(LI_RATIO_START, 1e24);
  EXPECT_EQ(BOUNDRELAXATION, 1000.0);
  EXPECT_EQ(FULL_STEP, 1.0);
  // EPS is not the machine epsilon: a value between the two is not above EPS.
  const double between = 2.2205e-16;
  // The machine epsilon is 2^-52, about 2.2204e-16, so 2.2205e-16 lies above it yet below the
  // 2.221e-16 of EPS.
  EXPECT_GT(between, std::numeric_limits<double>::epsilon());
  EXPECT_FALSE(between > EPS);
}

TEST(Constants, CapacitiesOfThisBuild) {
  EXPECT_EQ(NV, PELORIX_NV);
  EXPECT_EQ(NC, PELORIX_NC);
  EXPECT_EQ(NVC, PELORIX_NV + PELORIX_NC);
  EXPECT_EQ(INDEXLIST_LENGTH, 5 * NVC);
}

TEST(Enumerations, Values) {
  EXPECT_EQ(BOOL_FALSE, 0);
  EXPECT_EQ(BOOL_TRUE, 1);
  EXPECT_EQ(STATUS_INACTIVE, 0);
  EXPECT_EQ(STATUS_AT_LOWER, 1);
  EXPECT_EQ(STATUS_AT_UPPER, 2);
  EXPECT_EQ(STATUS_UNDEFINED, 3);
  EXPECT_EQ(TYPE_UNBOUNDED, 0);
  EXPECT_EQ(TYPE_BOUNDED, 1);
  EXPECT_EQ(TYPE_EQUALITY, 2);
  EXPECT_EQ(TYPE_UNDEFINED, 3);
  EXPECT_EQ(CYCLING_NONE, 0);
  EXPECT_EQ(CYCLING_ADDED, 1);
  EXPECT_EQ(CYCLING_REMOVED, 2);
  EXPECT_EQ(PRINT_SILENT, 0);
  EXPECT_EQ(PRINT_VERBOSE, 3);
  EXPECT_EQ(PHASE_START, 0);
  EXPECT_EQ(PHASE_SOLVED, 5);
  // HessianKind skips 2.
  EXPECT_EQ(HESSIAN_NOT_POSITIVE_DEFINITE, 0);
  EXPECT_EQ(HESSIAN_GENERAL, 1);
  EXPECT_EQ(HESSIAN_IDENTITY, 3);
  // C++ leaves the size of an enumeration without a fixed type to the compiler, so the int size is
  // checked.
  EXPECT_EQ(sizeof(BooleanType), sizeof(int));
  EXPECT_EQ(sizeof(SubjectToStatus), sizeof(int));
}

}  // namespace
