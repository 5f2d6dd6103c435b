/*
 * Checks how index sets keep a type and a status per index and hold each placed index in one of
 * two ordered lists: free or fixed for bounds, inactive or active for constraints. A set is sized
 * by init, may then be given types, is filled by the setup calls and changed by moves and swaps.
 * Order within a list matters, so most checks read the whole list and compare it number by number.
 * Failing calls are checked for their return code and for what they leave behind. Each test builds
 * its own sets, so none depends on another.
 */
#include "Bounds.hpp"
#include "Constraints.hpp"
#include "SubjectTo.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads into a buffer of full list capacity, then cuts it to the current length. The filler -7 is
// no valid index, so a slot that was counted but not written shows up in the comparison. EXPECT_EQ
// is used because the ASSERT macros cannot appear in a function that returns a value.
std::vector<int> order(const Indexlist* list) {
  std::vector<int> numbers(INDEXLIST_LENGTH, -7);
  EXPECT_EQ(list->getNumberArray(numbers.data()), RV_SUCCESS);
  numbers.resize(list->getLength());
  return numbers;
}

using Numbers = std::vector<int>;

// Types of indices 0.. as the classification would leave them.
void initWithTypes(SubjectTo& set, const std::vector<SubjectToType>& types) {
  // The set must already be initialised to at least types.size() indices, because setType refuses
  // numbers from the set's size on.
  for (int i = 0; i < static_cast<int>(types.size()); ++i) {
    ASSERT_EQ(set.setType(i, types[i]), RV_SUCCESS);
  }
}

// After init both lists are empty: an index belongs to neither until a setup call places it.
// Reading the type or status of an index outside 0..2 gives the undefined value, whereas writing a
// type there returns an error and changes nothing.
TEST(SubjectTo, InitLeavesEveryIndexUndefined) {
  Bounds bounds;
  ASSERT_EQ(bounds.init(3), RV_SUCCESS);
  EXPECT_EQ(bounds.getSize(), 3);
  EXPECT_EQ(bounds.getVariableCount(), 3);
  EXPECT_EQ(bounds.getType(0), TYPE_UNDEFINED);
  EXPECT_EQ(bounds.getStatus(2), STATUS_UNDEFINED);
  EXPECT_EQ(bounds.getStatus(5), STATUS_UNDEFINED);
  EXPECT_EQ(bounds.getType(-1), TYPE_UNDEFINED);
  EXPECT_EQ(bounds.getNoLowerBounds(), BOOL_TRUE);
  EXPECT_EQ(bounds.getNoUpperBounds(), BOOL_TRUE);
  EXPECT_EQ(bounds.getFreeCount(), 0);
  EXPECT_EQ(bounds.getFixedCount(), 0);

  EXPECT_EQ(bounds.setType(3, TYPE_BOUNDED), RV_INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(bounds.getType(3), TYPE_UNDEFINED);
  EXPECT_EQ(bounds.setType(2, TYPE_BOUNDED), RV_SUCCESS);
  EXPECT_EQ(bounds.getType(2), TYPE_BOUNDED);
}

// A refused size still leaves a usable set: NVC + 1 is cut to NVC and -1 is raised to 0, while the
// return code reports the bad argument. An empty set is valid, and setting it up succeeds without
// placing anything.
TEST(SubjectTo, InitBeyondCapacityIsRefusedAndClamped) {
  struct Case {
    int n;
    returnValue result;
    int size;
  };
  const Case cases[] = {
      {0, RV_SUCCESS, 0},
      {NVC, RV_SUCCESS, NVC},
      {NVC + 1, RV_INVALID_ARGUMENTS, NVC},
      {1000000, RV_INVALID_ARGUMENTS, NVC},
      {-1, RV_INVALID_ARGUMENTS, 0},
  };
  for (const Case& c : cases) {
    SubjectTo base;
    EXPECT_EQ(base.init(c.n), c.result) << "n " << c.n;
    EXPECT_EQ(base.getSize(), c.size) << "n " << c.n;
    Bounds bounds;
    EXPECT_EQ(bounds.init(c.n), c.result) << "n " << c.n;
    EXPECT_EQ(bounds.getVariableCount(), c.size) << "n " << c.n;
    Constraints constraints;
    EXPECT_EQ(constraints.init(c.n), c.result) << "n " << c.n;
    EXPECT_EQ(constraints.getConstraintCount(), c.size) << "n " << c.n;
    // Usable at its capacity, and nothing is placed beyond it.
    EXPECT_EQ(constraints.setupAllInactive(), RV_SUCCESS) << "n " << c.n;
    EXPECT_EQ(constraints.getInactiveCount(), c.size) << "n " << c.n;
    // With indices counted from 0, c.size is the first number past the end.
    EXPECT_EQ(bounds.setupBound(c.size, STATUS_INACTIVE), RV_INDEX_OUT_OF_BOUNDS) << "n " << c.n;
  }
}

// The two numbers sit just outside the valid range 0..NVC - 1. For the swap one valid partner is
// not enough, and no refused call may alter the list.
TEST(SubjectTo, IndexOperationsRefuseNumbersBeyondCapacity) {
  SubjectTo set;
  ASSERT_EQ(set.init(NVC), RV_SUCCESS);
  Indexlist list;
  for (int number : {-1, NVC}) {
    EXPECT_EQ(set.addIndex(&list, number, STATUS_INACTIVE), RV_INDEX_OUT_OF_BOUNDS) << number;
    EXPECT_EQ(set.removeIndex(&list, number), RV_INDEX_OUT_OF_BOUNDS) << number;
    EXPECT_EQ(set.swapIndex(&list, 0, number), RV_INDEX_OUT_OF_BOUNDS) << number;
  }
  EXPECT_EQ(list.getLength(), 0);
}

// The source mixes the three situations an index can be in: 0 has a type but was never placed, 1
// is fixed and 2 is free. The flag for lower bounds is moved off its initial BOOL_TRUE, so that a
// copy which kept the default would show.
TEST(SubjectTo, CopyTakesTheUsedEntries) {
  Bounds source;
  ASSERT_EQ(source.init(3), RV_SUCCESS);
  initWithTypes(source, {TYPE_EQUALITY, TYPE_BOUNDED, TYPE_UNBOUNDED});
  source.setNoLowerBounds(BOOL_FALSE);
  source.setEqualityCount(1);
  ASSERT_EQ(source.setupBound(1, STATUS_AT_LOWER), RV_SUCCESS);
  ASSERT_EQ(source.setupBound(2, STATUS_INACTIVE), RV_SUCCESS);

  Bounds assigned;
  // The target starts larger than the source, so assignment must also shrink it from 5 to 3; index
  // 3 then reads as undefined.
  ASSERT_EQ(assigned.init(5), RV_SUCCESS);
  assigned = source;
  // Self-assignment must keep the contents; a copy that cleared its target first would lose both
  // lists here.
  assigned = assigned;
  const Bounds constructed(source);
  const Bounds* copies[] = {&assigned, &constructed};
  for (const Bounds* b : copies) {
    EXPECT_EQ(b->getSize(), 3);
    EXPECT_EQ(b->getVariableCount(), 3);
    EXPECT_EQ(b->getEqualityCount(), 1);
    EXPECT_EQ(b->getNoLowerBounds(), BOOL_FALSE);
    EXPECT_EQ(b->getNoUpperBounds(), BOOL_TRUE);
    EXPECT_EQ(b->getType(0), TYPE_EQUALITY);
    EXPECT_EQ(b->getType(2), TYPE_UNBOUNDED);
    EXPECT_EQ(b->getStatus(0), STATUS_UNDEFINED);
    EXPECT_EQ(b->getStatus(1), STATUS_AT_LOWER);
    EXPECT_EQ(b->getStatus(3), STATUS_UNDEFINED);
    EXPECT_EQ(order(b->getFixedIndices()), Numbers{1});
    EXPECT_EQ(order(b->getFreeIndices()), Numbers{2});
  }
}

// Unbounded indices go first, then bounded ones, then equalities, in rising order within each
// type. Types (bounded, unbounded, equality, unbounded) thus give 1, 3, then 0, then 2.
TEST(Bounds, SetupAllFreeOrdersByType) {
  Bounds bounds;
  ASSERT_EQ(bounds.init(4), RV_SUCCESS);
  initWithTypes(bounds, {TYPE_BOUNDED, TYPE_UNBOUNDED, TYPE_EQUALITY, TYPE_UNBOUNDED});
  ASSERT_EQ(bounds.setupAllFree(), RV_SUCCESS);
  EXPECT_EQ(order(bounds.getFreeIndices()), (Numbers{1, 3, 0, 2}));
  EXPECT_EQ(bounds.getFixedCount(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bounds.getStatus(i), STATUS_INACTIVE) << i;

  // A second pass meets index 1 (unbounded, already inactive) first.
  EXPECT_EQ(bounds.setupAllFree(), RV_BOUND_SETUP_FAILED);
  // The second pass adds nothing before it fails, so no number appears twice.
  EXPECT_EQ(order(bounds.getFreeIndices()), (Numbers{1, 3, 0, 2}));
}

// Both setups succeed on the same types but treat index 1 differently: bounds leave it in neither
// list with an undefined status, constraints append it after the equality, giving 0, 2, 3, 1.
TEST(SubjectTo, UndefinedTypeIsSkippedByBoundsAndPlacedLastByConstraints) {
  const std::vector<SubjectToType> types = {TYPE_BOUNDED, TYPE_UNDEFINED, TYPE_BOUNDED,
                                            TYPE_EQUALITY};
  Bounds bounds;
  ASSERT_EQ(bounds.init(4), RV_SUCCESS);
  initWithTypes(bounds, types);
  ASSERT_EQ(bounds.setupAllFree(), RV_SUCCESS);
  EXPECT_EQ(order(bounds.getFreeIndices()), (Numbers{0, 2, 3}));
  EXPECT_EQ(bounds.getFixedCount(), 0);
  EXPECT_EQ(bounds.getStatus(1), STATUS_UNDEFINED);

  Constraints constraints;
  ASSERT_EQ(constraints.init(4), RV_SUCCESS);
  initWithTypes(constraints, types);
  ASSERT_EQ(constraints.setupAllInactive(), RV_SUCCESS);
  EXPECT_EQ(order(constraints.getInactiveIndices()), (Numbers{0, 2, 3, 1}));
  EXPECT_EQ(constraints.getActiveCount(), 0);
  EXPECT_EQ(constraints.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(constraints.setupAllInactive(), RV_CONSTRAINT_SETUP_FAILED);
}

// Each case has one bad argument, either a status that cannot be placed or an index outside 0..2,
// so the expected code does not depend on which is checked first.
TEST(SubjectTo, SetupRejections) {
  Bounds bounds;
  ASSERT_EQ(bounds.init(3), RV_SUCCESS);
  Constraints constraints;
  ASSERT_EQ(constraints.init(3), RV_SUCCESS);
  struct Case {
    int number;
    SubjectToStatus status;
    returnValue result;
  };
  const Case cases[] = {
      {0, STATUS_UNDEFINED, RV_INVALID_ARGUMENTS},
      {0, static_cast<SubjectToStatus>(7), RV_INVALID_ARGUMENTS},
      {3, STATUS_INACTIVE, RV_INDEX_OUT_OF_BOUNDS},
      {-1, STATUS_AT_LOWER, RV_INDEX_OUT_OF_BOUNDS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bounds.setupBound(c.number, c.status), c.result) << c.number << "/" << c.status;
    EXPECT_EQ(constraints.setupConstraint(c.number, c.status), c.result)
        << c.number << "/" << c.status;
  }
  EXPECT_EQ(bounds.getStatus(0), STATUS_UNDEFINED);
  EXPECT_EQ(bounds.getFreeCount() + bounds.getFixedCount(), 0);
  EXPECT_EQ(constraints.getActiveCount() + constraints.getInactiveCount(), 0);

  // Placing an index again with the status it already has is an error, and the list keeps a single
  // entry for it.
  ASSERT_EQ(bounds.setupBound(1, STATUS_AT_LOWER), RV_SUCCESS);
  EXPECT_EQ(bounds.setupBound(1, STATUS_AT_LOWER), RV_BOUND_SETUP_FAILED);
  ASSERT_EQ(constraints.setupConstraint(1, STATUS_AT_UPPER), RV_SUCCESS);
  EXPECT_EQ(constraints.setupConstraint(1, STATUS_AT_UPPER), RV_CONSTRAINT_SETUP_FAILED);
  EXPECT_EQ(order(bounds.getFixedIndices()), Numbers{1});
  EXPECT_EQ(order(constraints.getActiveIndices()), Numbers{1});
}

TEST(Bounds, MovesAppendAtTheEnd) {
  Bounds bounds;
  ASSERT_EQ(bounds.init(4), RV_SUCCESS);
  ASSERT_EQ(bounds.setupBound(0, STATUS_AT_UPPER), RV_SUCCESS);
  EXPECT_EQ(order(bounds.getFixedIndices()), Numbers{0});
  EXPECT_EQ(bounds.getStatus(0), STATUS_AT_UPPER);
  for (int i = 1; i < 4; ++i) ASSERT_EQ(bounds.setupBound(i, STATUS_INACTIVE), RV_SUCCESS);

  EXPECT_EQ(bounds.moveFixedToFree(0), RV_SUCCESS);
  EXPECT_EQ(order(bounds.getFreeIndices()), (Numbers{1, 2, 3, 0}));
  EXPECT_EQ(bounds.getFixedCount(), 0);
  EXPECT_EQ(bounds.getStatus(0), STATUS_INACTIVE);

  // The fixed list records the order of the moves, not of the numbers: 2 goes before 1. The free
  // list 1, 2, 3, 0 closes up to 3, 0.
  EXPECT_EQ(bounds.moveFreeToFixed(2, STATUS_AT_LOWER), RV_SUCCESS);
  EXPECT_EQ(bounds.moveFreeToFixed(1, STATUS_AT_UPPER), RV_SUCCESS);
  EXPECT_EQ(order(bounds.getFreeIndices()), (Numbers{3, 0}));
  EXPECT_EQ(order(bounds.getFixedIndices()), (Numbers{2, 1}));
  EXPECT_EQ(bounds.getStatus(2), STATUS_AT_LOWER);
  EXPECT_EQ(bounds.getStatus(1), STATUS_AT_UPPER);

  EXPECT_EQ(bounds.moveFixedToFree(4), RV_INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(bounds.moveFreeToFixed(-1, STATUS_AT_LOWER), RV_INDEX_OUT_OF_BOUNDS);
  // The target status equals the one that removeIndex leaves: the add fails, under the move code.
  EXPECT_EQ(bounds.moveFreeToFixed(3, STATUS_UNDEFINED), RV_BOUND_MOVE_FAILED);
  // The removal is not undone when the add fails, so index 3 is now in neither list.
  EXPECT_EQ(order(bounds.getFreeIndices()), Numbers{0});
  EXPECT_EQ(bounds.getStatus(3), STATUS_UNDEFINED);
}

TEST(Bounds, SwapFree) {
  Bounds bounds;
  ASSERT_EQ(bounds.init(4), RV_SUCCESS);
  for (int i : {0, 1, 2, 3}) ASSERT_EQ(bounds.setupBound(i, STATUS_INACTIVE), RV_SUCCESS);
  ASSERT_EQ(bounds.moveFreeToFixed(2, STATUS_AT_LOWER), RV_SUCCESS);
  struct Case {
    const char* name;
    int number1, number2;
    returnValue result;
    Numbers freeOrder;
  };
  const Case cases[] = {
      {"same number", 3, 3, RV_SUCCESS, {0, 1, 3}},
      {"free and fixed", 1, 2, RV_SWAP_BETWEEN_SETS, {0, 1, 3}},
      {"out of range", 1, 4, RV_INDEX_OUT_OF_BOUNDS, {0, 1, 3}},
      {"negative", -1, 1, RV_INDEX_OUT_OF_BOUNDS, {0, 1, 3}},
      {"both free", 0, 3, RV_SUCCESS, {3, 1, 0}},
  };
  // The cases share one set, so each expected order builds on the previous ones. The swap that
  // changes something comes last: exchanging 0 and 3 turns 0, 1, 3 into 3, 1, 0 and leaves 1 in
  // place.
  for (const Case& c : cases) {
    EXPECT_EQ(bounds.swapFree(c.number1, c.number2), c.result) << c.name;
    EXPECT_EQ(order(bounds.getFreeIndices()), c.freeOrder) << c.name;
  }
  EXPECT_EQ(bounds.getStatus(0), STATUS_INACTIVE);
  EXPECT_EQ(bounds.getStatus(3), STATUS_INACTIVE);
}

// No types are set here, so all three indices are undefined and enter the inactive list in plain
// index order.
TEST(Constraints, MovesAppendAtTheEnd) {
  Constraints constraints;
  ASSERT_EQ(constraints.init(3), RV_SUCCESS);
  ASSERT_EQ(constraints.setupAllInactive(), RV_SUCCESS);
  EXPECT_EQ(order(constraints.getInactiveIndices()), (Numbers{0, 1, 2}));

  EXPECT_EQ(constraints.moveInactiveToActive(2, STATUS_AT_LOWER), RV_SUCCESS);
  EXPECT_EQ(constraints.moveInactiveToActive(0, STATUS_AT_UPPER), RV_SUCCESS);
  EXPECT_EQ(order(constraints.getActiveIndices()), (Numbers{2, 0}));
  EXPECT_EQ(order(constraints.getInactiveIndices()), Numbers{1});
  EXPECT_EQ(constraints.getStatus(2), STATUS_AT_LOWER);
  EXPECT_EQ(constraints.getStatus(0), STATUS_AT_UPPER);

  EXPECT_EQ(constraints.moveActiveToInactive(2), RV_SUCCESS);
  EXPECT_EQ(order(constraints.getInactiveIndices()), (Numbers{1, 2}));
  EXPECT_EQ(constraints.getStatus(2), STATUS_INACTIVE);

  EXPECT_EQ(constraints.moveActiveToInactive(3), RV_INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(constraints.moveInactiveToActive(-1, STATUS_AT_LOWER), RV_INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(constraints.moveInactiveToActive(1, STATUS_UNDEFINED), RV_CONSTRAINT_MOVE_FAILED);
  // As with bounds, the failed move has already taken index 1 out of its list, and the active list
  // is unchanged.
  EXPECT_EQ(order(constraints.getInactiveIndices()), Numbers{2});
  EXPECT_EQ(order(constraints.getActiveIndices()), Numbers{0});
}

}  // namespace
