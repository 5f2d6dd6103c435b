// The bounds-only homotopy never releases an equality bound, whatever sign its multiplier takes:
// the solve ends with the equality still active and no working-set change.

#include <gtest/gtest.h>

#include <vector>

#include "QProblemB.hpp"

namespace {

constexpr double kRoundOff = 1e-12;

class Probe : public QProblemB {
 public:
  explicit Probe(int nV) : QProblemB(nV) {}
  using QProblemB::bounds;
  using QProblemB::dualSolution;
  using QProblemB::primalSolution;
};

TEST(QProblemBHomotopy, EqualityBoundStaysActiveWithAMultiplierOfEitherSign) {
  // Two variables, x1 = 2 fixed by equal bounds; x0 free inside wide bounds. The multiplier of
  // the equality starts at 0 in the auxiliary QP and falls (or rises) along the whole path.
  struct Case {
    const char* name;
    double H[4];
    double g[2];
    double x0;  // the free variable at the solution: H00 x0 + H01 2 + g0 = 0
    double y1;  // multiplier of the equality: H10 x0 + H11 2 + g1
  };
  const Case cases[] = {
      {"diagonal, multiplier -3", {1, 0, 0, 1}, {1, -5}, -1.0, -3.0},
      {"coupled, multiplier -5", {2, 1, 1, 2}, {0, -8}, -1.0, -5.0},
      {"coupled, multiplier +4", {2, 1, 1, 2}, {0, 1}, -1.0, 4.0},
  };
  for (const Case& c : cases) {
    const double lb[2] = {-10.0, 2.0};
    const double ub[2] = {10.0, 2.0};
    Probe qp(2);
    int nWSR = 10;
    ASSERT_EQ(qp.init(c.H, c.g, lb, ub, nWSR, nullptr, nullptr), RV_SUCCESS) << c.name;
    EXPECT_EQ(nWSR, 0) << c.name;
    EXPECT_EQ(qp.bounds.getStatus(1), STATUS_AT_LOWER) << c.name;
    EXPECT_EQ(qp.bounds.getStatus(0), STATUS_INACTIVE) << c.name;
    EXPECT_EQ(qp.primalSolution[1], 2.0) << c.name;
    EXPECT_NEAR(qp.primalSolution[0], c.x0, kRoundOff) << c.name;
    EXPECT_NEAR(qp.dualSolution[1], c.y1, kRoundOff) << c.name;
    EXPECT_EQ(qp.dualSolution[0], 0.0) << c.name;
  }
}

}  // namespace
