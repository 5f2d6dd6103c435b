/*
 * Checks how CyclingManager stores one status per bound and per constraint, and which calls it
 * refuses. Both kinds share one table, with constraints placed behind the nV bounds, so a wrong
 * range check would touch an entry of the other kind. The tests call init to set the counts and
 * then clearCyclingData, because init leaves the table as it is. Several checks use this on
 * purpose and read old entries through new counts.
 */
#include "CyclingManager.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CyclingManager, StatusesOfBoundsAndConstraints) {
  CyclingManager manager;
  ASSERT_EQ(manager.init(3, 2), RV_SUCCESS);
  ASSERT_EQ(manager.clearCyclingData(), RV_SUCCESS);
  // With three bounds and two constraints, -1 to 3 covers the valid numbers and goes past both
  // ends. Reading out of range gives CYCLING_NONE, the same answer as for an entry without a
  // status.
  for (int i = -1; i <= 3; ++i) {
    EXPECT_EQ(manager.getCyclingStatus(i, BOOL_TRUE), CYCLING_NONE) << i;
    EXPECT_EQ(manager.getCyclingStatus(i, BOOL_FALSE), CYCLING_NONE) << i;
  }

  // The same number is set for both kinds with different statuses, so mixing up the two ranges
  // would show at once.
  EXPECT_EQ(manager.setCyclingStatus(1, BOOL_FALSE, CYCLING_ADDED), RV_SUCCESS);
  EXPECT_EQ(manager.setCyclingStatus(1, BOOL_TRUE, CYCLING_REMOVED), RV_SUCCESS);
  EXPECT_EQ(manager.getCyclingStatus(1, BOOL_FALSE), CYCLING_ADDED);
  EXPECT_EQ(manager.getCyclingStatus(1, BOOL_TRUE), CYCLING_REMOVED);
  // Any isBound other than BOOL_TRUE selects a constraint.
  EXPECT_EQ(manager.getCyclingStatus(1, static_cast<BooleanType>(2)), CYCLING_ADDED);

  struct Case {
    int number;
    BooleanType isBound;
  };
  // Without a range check, bound 3 would land in entry 3, which is constraint 0, and constraint -1
  // in entry 3 - 1 = 2, which is variable 2. The other two would fall outside the five entries in
  // use.
  const Case outOfRange[] = {{3, BOOL_TRUE}, {-1, BOOL_TRUE}, {2, BOOL_FALSE}, {-1, BOOL_FALSE}};
  for (const Case& c : outOfRange) {
    EXPECT_EQ(manager.setCyclingStatus(c.number, c.isBound, CYCLING_REMOVED),
              RV_INDEX_OUT_OF_BOUNDS)
        << c.number << "/" << c.isBound;
    EXPECT_EQ(manager.getCyclingStatus(c.number, c.isBound), CYCLING_NONE) << c.number;
  }
  // Nothing was stored by the refused calls: entry 4 (constraint 1) and the others are intact.
  EXPECT_EQ(manager.getCyclingStatus(0, BOOL_FALSE), CYCLING_NONE);
  EXPECT_EQ(manager.getCyclingStatus(1, BOOL_FALSE), CYCLING_ADDED);
  EXPECT_EQ(manager.getCyclingStatus(2, BOOL_TRUE), CYCLING_NONE);

  // init keeps the table, so reading it as five bounds shows where each status was stored:
  // constraint 1 at entry nV + 1 = 4, variable 1 at entry 1.
  ASSERT_EQ(manager.init(5, 0), RV_SUCCESS);
  const CyclingStatus entries[5] = {CYCLING_NONE, CYCLING_REMOVED, CYCLING_NONE, CYCLING_NONE,
                                    CYCLING_ADDED};
  for (int e = 0; e < 5; ++e) EXPECT_EQ(manager.getCyclingStatus(e, BOOL_TRUE), entries[e]) << e;
}

TEST(CyclingManager, InitKeepsTheTableClearEmptiesIt) {
  CyclingManager manager;
  ASSERT_EQ(manager.init(3, 2), RV_SUCCESS);
  ASSERT_EQ(manager.clearCyclingData(), RV_SUCCESS);
  ASSERT_EQ(manager.setCyclingStatus(2, BOOL_TRUE, CYCLING_ADDED), RV_SUCCESS);
  ASSERT_EQ(manager.setCyclingStatus(0, BOOL_FALSE, CYCLING_REMOVED), RV_SUCCESS);

  EXPECT_EQ(manager.init(3, 2), RV_SUCCESS);
  EXPECT_EQ(manager.getCyclingStatus(2, BOOL_TRUE), CYCLING_ADDED);
  EXPECT_EQ(manager.getCyclingStatus(0, BOOL_FALSE), CYCLING_REMOVED);
  EXPECT_EQ(manager.isCyclingDetected(), BOOL_FALSE);

  CyclingManager copy(manager);
  CyclingManager assigned;
  assigned = manager;
  // Self-assignment must leave the table intact; the loop below reads it back.
  assigned = assigned;
  for (const CyclingManager* m : {&copy, &assigned}) {
    EXPECT_EQ(m->getCyclingStatus(2, BOOL_TRUE), CYCLING_ADDED);
    EXPECT_EQ(m->getCyclingStatus(0, BOOL_FALSE), CYCLING_REMOVED);
    EXPECT_EQ(m->getCyclingStatus(1, BOOL_TRUE), CYCLING_NONE);
  }

  EXPECT_EQ(manager.clearCyclingData(), RV_SUCCESS);
  EXPECT_EQ(manager.getCyclingStatus(2, BOOL_TRUE), CYCLING_NONE);
  EXPECT_EQ(manager.getCyclingStatus(0, BOOL_FALSE), CYCLING_NONE);
  // Clearing the source leaves the copy's status in place, so the two do not share a table.
  EXPECT_EQ(copy.getCyclingStatus(2, BOOL_TRUE), CYCLING_ADDED);
}

TEST(CyclingManager, InitBeyondCapacityIsRefusedAndClamped) {
  struct Case {
    int nV, nC;
    returnValue result;
    // These follow from the clamped counts: NV + 1 bounds become NV with last number NV - 1, and
    // -2 becomes 0 with last number -1. A refused init thus still leaves a usable manager.
    int lastBound, lastConstraint;  // highest accepted numbers, -1 for none
  };
  const Case cases[] = {
      {NV, NC, RV_SUCCESS, NV - 1, NC - 1},
      {NV + 1, NC, RV_INVALID_ARGUMENTS, NV - 1, NC - 1},
      {NV, NC + 5, RV_INVALID_ARGUMENTS, NV - 1, NC - 1},
      {-2, 0, RV_INVALID_ARGUMENTS, -1, -1},
  };
  for (const Case& c : cases) {
    CyclingManager manager;
    EXPECT_EQ(manager.init(c.nV, c.nC), c.result) << c.nV << "/" << c.nC;
    EXPECT_EQ(manager.clearCyclingData(), RV_SUCCESS);
    // For a clamped count of zero this tries number 0, which must be refused as well.
    EXPECT_EQ(manager.setCyclingStatus(c.lastBound + 1, BOOL_TRUE, CYCLING_ADDED),
              RV_INDEX_OUT_OF_BOUNDS);
    EXPECT_EQ(manager.setCyclingStatus(c.lastConstraint + 1, BOOL_FALSE, CYCLING_ADDED),
              RV_INDEX_OUT_OF_BOUNDS);
    if (c.lastConstraint >= 0) {
      EXPECT_EQ(manager.setCyclingStatus(c.lastConstraint, BOOL_FALSE, CYCLING_ADDED), RV_SUCCESS);
      EXPECT_EQ(manager.getCyclingStatus(c.lastConstraint, BOOL_FALSE), CYCLING_ADDED);
    }
  }
}

}  // namespace
