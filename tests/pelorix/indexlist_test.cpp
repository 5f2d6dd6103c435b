/*
 * Tests a list of ints kept as a linked chain over a fixed number of slots, where list order and
 * slot position are separate things. An append takes the slot after the last used one, and a
 * removal unlinks a number without freeing its slot. When no fresh slot is left, the next append
 * first compacts the live numbers into the lowest slots. The helpers read a list's whole visible
 * state and drive it to that point, and the last test compares long random sequences with a plain
 * vector.
 */
#include "Indexlist.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The list in list order, read through getNumberArray.
std::vector<int> order(const Indexlist& list) {
  // The buffer has room for the longest possible list. The -7 fill makes an entry that
  // getNumberArray failed to write visible after the resize.
  std::vector<int> numbers(INDEXLIST_LENGTH, -7);
  EXPECT_EQ(list.getNumberArray(numbers.data()), RV_SUCCESS);
  numbers.resize(list.getLength());
  return numbers;
}

// Everything observable about a list, to show that a failing call changed nothing.
struct Snapshot {
  std::vector<int> numbers;
  std::vector<int> slots;
  int head, tail, lastUsedSlot;
  bool operator==(const Snapshot& o) const {
    return numbers == o.numbers && slots == o.slots && head == o.head && tail == o.tail &&
           lastUsedSlot == o.lastUsedSlot;
  }
};

Snapshot snapshot(const Indexlist& list) {
  Snapshot s{order(list), {}, list.getHead(), list.getTail(), list.getLastUsedSlot()};
  // Slots are looked up by number, and the lookup reports the first occurrence, so a snapshot
  // tells slots apart fully only when the numbers are distinct.
  for (int n : s.numbers) s.slots.push_back(list.getPhysicalIndex(n));
  return s;
}

// Appends until every fresh slot is used, removing each new number again, so that only the
// numbers already in the list stay. The numbers used start at 1000.
void useUpFreshSlots(Indexlist& list) {
  // Each add and remove pair spends one slot and leaves the length unchanged. The loop ends with
  // the last slot used, so the caller's next append has to compact. The list must not already hold
  // the numbers used here, because removeNumber takes the first match.
  for (int n = 1000; list.getLastUsedSlot() + 1 < list.getPhysicalLength(); ++n) {
    ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
    ASSERT_EQ(list.removeNumber(n), RV_SUCCESS);
  }
}

TEST(Indexlist, EmptyList) {
  Indexlist list;
  EXPECT_EQ(list.getLength(), 0);
  EXPECT_EQ(list.getHead(), -1);
  EXPECT_EQ(list.getTail(), -1);
  EXPECT_EQ(list.getLastUsedSlot(), -1);
  EXPECT_EQ(list.getPhysicalLength(), INDEXLIST_LENGTH);
  EXPECT_EQ(list.getIndex(0), -1);
  EXPECT_EQ(list.getPhysicalIndex(0), -1);
  int untouched = 42;
  EXPECT_EQ(list.getNumberArray(&untouched), RV_SUCCESS);
  EXPECT_EQ(untouched, 42);
  EXPECT_EQ(list.removeNumber(0), RV_SUCCESS);
  // Removing an absent number succeeds without effect, but swapping one is an error, even with
  // itself.
  EXPECT_EQ(list.swapNumbers(0, 0), RV_INDEX_LIST_CORRUPTED);
}

TEST(Indexlist, AppendRemoveAndSearch) {
  Indexlist list;
  for (int n : {7, 3, 9}) ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
  EXPECT_EQ(order(list), (std::vector<int>{7, 3, 9}));
  EXPECT_EQ(list.getPhysicalIndex(7), 0);
  EXPECT_EQ(list.getPhysicalIndex(3), 1);
  EXPECT_EQ(list.getIndex(9), 2);
  EXPECT_EQ(list.getPhysicalIndex(9), 2);

  EXPECT_EQ(list.removeNumber(3), RV_SUCCESS);
  EXPECT_EQ(order(list), (std::vector<int>{7, 9}));
  // getIndex gives the position in list order and getPhysicalIndex the slot. Removing 3 moves 9
  // from position 2 to 1, while its slot stays 2.
  EXPECT_EQ(list.getIndex(9), 1);
  EXPECT_EQ(list.getPhysicalIndex(9), 2);
  EXPECT_EQ(list.getIndex(3), -1);

  const Snapshot before = snapshot(list);
  EXPECT_EQ(list.removeNumber(5), RV_SUCCESS);
  EXPECT_TRUE(snapshot(list) == before);

  ASSERT_EQ(list.addNumber(4), RV_SUCCESS);
  // The slot freed by 3 is not reused; 4 goes into slot 3, behind the last used one.
  EXPECT_EQ(list.getPhysicalIndex(4), 3);
  EXPECT_EQ(order(list), (std::vector<int>{7, 9, 4}));

  // Head, tail and the only element: the links around each removal stay intact.
  EXPECT_EQ(list.removeNumber(7), RV_SUCCESS);
  // The head and tail are slots, not numbers or positions: after 7 leaves slot 0, the chain starts
  // at slot 2, where 9 lies.
  EXPECT_EQ(list.getHead(), 2);
  EXPECT_EQ(list.removeNumber(4), RV_SUCCESS);
  EXPECT_EQ(list.getTail(), 2);
  EXPECT_EQ(order(list), (std::vector<int>{9}));
  EXPECT_EQ(list.removeNumber(9), RV_SUCCESS);
  EXPECT_EQ(list.getLength(), 0);
  EXPECT_EQ(list.getHead(), -1);
  EXPECT_EQ(list.getTail(), -1);
  ASSERT_EQ(list.addNumber(8), RV_SUCCESS);
  // Emptying the list does not reset the slots. 7, 3, 9 and 4 have used slots 0 to 3, so 8 goes
  // into slot 4.
  EXPECT_EQ(list.getPhysicalIndex(8), 4);
  EXPECT_EQ(list.getHead(), 4);
}

TEST(Indexlist, Duplicates) {
  Indexlist list;
  for (int n : {4, 5, 4}) ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
  // Search and removal both take the first occurrence in list order, so the 4 in slot 0 goes and
  // the one in slot 2 stays.
  EXPECT_EQ(list.getIndex(4), 0);
  EXPECT_EQ(list.removeNumber(4), RV_SUCCESS);
  EXPECT_EQ(order(list), (std::vector<int>{5, 4}));
  EXPECT_EQ(list.getPhysicalIndex(4), 2);
}

TEST(Indexlist, Swap) {
  Indexlist list;
  for (int n : {7, 3, 9}) ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
  ASSERT_EQ(list.removeNumber(3), RV_SUCCESS);
  EXPECT_EQ(list.swapNumbers(7, 9), RV_SUCCESS);
  EXPECT_EQ(order(list), (std::vector<int>{9, 7}));
  // The numbers trade slots while the links stay: 9 moves from slot 2 to slot 0, where 7 was.
  EXPECT_EQ(list.getPhysicalIndex(9), 0);

  const Snapshot before = snapshot(list);
  EXPECT_EQ(list.swapNumbers(7, 5), RV_INDEX_LIST_CORRUPTED);
  EXPECT_EQ(list.swapNumbers(5, 7), RV_INDEX_LIST_CORRUPTED);
  EXPECT_TRUE(snapshot(list) == before);
  EXPECT_EQ(list.swapNumbers(7, 7), RV_SUCCESS);
  EXPECT_TRUE(snapshot(list) == before);
}

TEST(Indexlist, FullListRefusesAppend) {
  Indexlist list;
  for (int n = 0; n < INDEXLIST_LENGTH; ++n) ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
  const Snapshot before = snapshot(list);
  // All slots hold live numbers here, so compaction could gain no room.
  EXPECT_EQ(list.addNumber(INDEXLIST_LENGTH), RV_INDEX_LIST_LENGTH_EXCEEDED);
  EXPECT_TRUE(snapshot(list) == before);
  EXPECT_EQ(list.getLength(), INDEXLIST_LENGTH);
}

TEST(Indexlist, CompactionKeepsOrderAndAppendsLast) {
  Indexlist list;
  // Live numbers end up spread over the slots, out of numeric order.
  const std::vector<int> kept = {12, 3, 40, 7};
  // Each kept number is followed by five spent slots, so 12, 3, 40 and 7 land in slots 0, 6, 12
  // and 18, and compaction has gaps to close.
  for (int n : kept) {
    ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(list.addNumber(500 + k), RV_SUCCESS);
      ASSERT_EQ(list.removeNumber(500 + k), RV_SUCCESS);
    }
  }
  ASSERT_EQ(list.swapNumbers(3, 40), RV_SUCCESS);  // order 12, 40, 3, 7
  useUpFreshSlots(list);
  // A fatal assertion inside a helper leaves only the helper, so the test confirms here that the
  // slots really are used up.
  ASSERT_EQ(list.getLastUsedSlot(), INDEXLIST_LENGTH - 1);

  // RV_INDEX_LIST_REORDERED still means the number was appended. It also tells the caller that
  // slots have moved, so physical indices read earlier no longer hold.
  EXPECT_EQ(list.addNumber(99), RV_INDEX_LIST_REORDERED);
  const std::vector<int> expected = {12, 40, 3, 7, 99};
  EXPECT_EQ(order(list), expected);
  for (int k = 0; k < static_cast<int>(expected.size()); ++k) {
    EXPECT_EQ(list.getPhysicalIndex(expected[k]), k) << "number " << expected[k];
  }
  EXPECT_EQ(list.getHead(), 0);
  EXPECT_EQ(list.getTail(), 4);
  EXPECT_EQ(list.getLastUsedSlot(), list.getLength() - 1);

  // The rewritten links carry on: appends continue behind, removals relink both sides.
  EXPECT_EQ(list.addNumber(5), RV_SUCCESS);
  EXPECT_EQ(list.getPhysicalIndex(5), 5);
  EXPECT_EQ(list.removeNumber(12), RV_SUCCESS);
  EXPECT_EQ(list.removeNumber(3), RV_SUCCESS);
  EXPECT_EQ(list.removeNumber(5), RV_SUCCESS);
  EXPECT_EQ(order(list), (std::vector<int>{40, 7, 99}));
  // With 12, 3 and 5 gone, 40 in slot 1 is the head and 99 in slot 4 the tail. One removal was at
  // the head, one in the middle and one at the tail.
  EXPECT_EQ(list.getHead(), 1);
  EXPECT_EQ(list.getTail(), 4);
}

TEST(Indexlist, CompactionOfEmptyList) {
  Indexlist list;
  useUpFreshSlots(list);
  EXPECT_EQ(list.addNumber(6), RV_INDEX_LIST_REORDERED);
  EXPECT_EQ(order(list), (std::vector<int>{6}));
  EXPECT_EQ(list.getPhysicalIndex(6), 0);
  EXPECT_EQ(list.getHead(), 0);
  EXPECT_EQ(list.getTail(), 0);
  EXPECT_EQ(list.getLastUsedSlot(), 0);
}

TEST(Indexlist, CompactionOfMoreThanBufferIsRefused) {
  // A working set never keeps more than NVC numbers in one list; a longer list that runs out of
  // fresh slots is refused instead of being compacted, and stays as it was.
  Indexlist list;
  for (int n = 0; n < INDEXLIST_LENGTH; ++n) ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
  // This leaves NVC + 1 live numbers with every slot used, one more than compaction accepts.
  for (int n = 0; n < INDEXLIST_LENGTH - NVC - 1; ++n) ASSERT_EQ(list.removeNumber(n), RV_SUCCESS);
  ASSERT_EQ(list.getLength(), NVC + 1);
  const Snapshot before = snapshot(list);
  EXPECT_EQ(list.addNumber(9998), RV_INDEX_LIST_LENGTH_EXCEEDED);
  EXPECT_TRUE(snapshot(list) == before);

  // With exactly NVC numbers the compaction goes ahead.
  ASSERT_EQ(list.removeNumber(INDEXLIST_LENGTH - NVC - 1), RV_SUCCESS);
  EXPECT_EQ(list.addNumber(9999), RV_INDEX_LIST_REORDERED);
  EXPECT_EQ(list.getLength(), NVC + 1);
  // The NVC kept numbers fill slots 0 to NVC - 1, so the new one lands in slot NVC.
  EXPECT_EQ(list.getPhysicalIndex(9999), NVC);
}

TEST(Indexlist, BrokenChain) {
  // A negative number reads as a break in the chain.
  Indexlist list;
  // The append accepts -5 like any other number; the break shows only when the chain is read.
  for (int n : {1, 2, -5, 3}) ASSERT_EQ(list.addNumber(n), RV_SUCCESS);
  int numbers[4] = {-7, -7, -7, -7};
  EXPECT_EQ(list.getNumberArray(numbers), RV_INDEX_LIST_CORRUPTED);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[1], 2);
  // The numbers before the break have been written, and the rest of the buffer is untouched.
  EXPECT_EQ(numbers[2], -7);

  // A compaction that meets the break appends nothing and leaves the list as it was.
  useUpFreshSlots(list);
  // The state is checked field by field, since snapshot reads the list through order, which
  // expects an unbroken chain.
  const int lastUsed = list.getLastUsedSlot();
  EXPECT_EQ(list.addNumber(8), RV_INDEX_LIST_CORRUPTED);
  EXPECT_EQ(list.getLength(), 4);
  EXPECT_EQ(list.getLastUsedSlot(), lastUsed);
  EXPECT_EQ(list.getIndex(8), -1);
  EXPECT_EQ(list.getPhysicalIndex(3), 3);
}

TEST(Indexlist, CopyAndAssignmentAreIndependent) {
  Indexlist source;
  for (int n : {5, 6, 7}) ASSERT_EQ(source.addNumber(n), RV_SUCCESS);
  ASSERT_EQ(source.removeNumber(6), RV_SUCCESS);
  Indexlist copy(source);
  Indexlist assigned;
  assigned = source;
  assigned = assigned;
  EXPECT_TRUE(snapshot(copy) == snapshot(source));
  EXPECT_TRUE(snapshot(assigned) == snapshot(source));
  ASSERT_EQ(copy.addNumber(8), RV_SUCCESS);
  // The copy also takes over the slot bookkeeping: slot 1, freed by 6, stays spent, and 8 goes
  // into slot 3.
  EXPECT_EQ(copy.getPhysicalIndex(8), 3);
  EXPECT_EQ(order(source), (std::vector<int>{5, 7}));
}

// Random appends, removals and swaps against a plain vector: list order, positions and the
// slot bookkeeping agree after every operation, across many compactions.
TEST(Indexlist, MatchesReferenceUnderRandomOperations) {
  // The fixed seed makes each run repeat the same sequence, so a failing step number can be
  // reproduced.
  std::mt19937 random(20261221);
  Indexlist list;
  std::vector<int> reference;
  int compactions = 0;
  for (int step = 0; step < 20000; ++step) {
    // Drawing from twice NVC numbers, while the list holds at most NVC, makes both present and
    // absent numbers come up.
    const int number = static_cast<int>(random() % (2 * NVC));
    const int action = static_cast<int>(random() % 3);
    const auto found = std::find(reference.begin(), reference.end(), number);
    // Duplicates are kept out, and the size stays within NVC so that compaction is not refused. An
    // append ruled out here falls through to the swap branch.
    if (action == 0 && found == reference.end() && static_cast<int>(reference.size()) < NVC) {
      const bool needsCompaction = list.getLastUsedSlot() + 1 == list.getPhysicalLength();
      const returnValue result = list.addNumber(number);
      ASSERT_EQ(result, needsCompaction ? RV_INDEX_LIST_REORDERED : RV_SUCCESS) << step;
      compactions += needsCompaction ? 1 : 0;
      reference.push_back(number);
      // The new number is in the last used slot whether or not the append compacted.
      ASSERT_EQ(list.getPhysicalIndex(number), list.getLastUsedSlot()) << step;
    } else if (action == 1) {
      ASSERT_EQ(list.removeNumber(number), RV_SUCCESS) << step;
      if (found != reference.end()) reference.erase(found);
    } else if (!reference.empty()) {
      // The partner is always in the list, so only a missing number can make the swap fail. It may
      // equal number, in which case both swaps change nothing.
      const int other = reference[random() % reference.size()];
      const returnValue result = list.swapNumbers(number, other);
      if (found == reference.end()) {
        ASSERT_EQ(result, RV_INDEX_LIST_CORRUPTED) << step;
      } else {
        ASSERT_EQ(result, RV_SUCCESS) << step;
        std::iter_swap(found, std::find(reference.begin(), reference.end(), other));
      }
    }
    ASSERT_EQ(order(list), reference) << step;
    // The search is repeated because push_back and erase can invalidate found.
    const auto position = std::find(reference.begin(), reference.end(), number);
    const int expectedIndex =
        position == reference.end() ? -1 : static_cast<int>(position - reference.begin());
    ASSERT_EQ(list.getIndex(number), expectedIndex) << step;
  }
  // Guards the test itself: without enough compactions, the run would not cover the slot
  // rewriting.
  EXPECT_GT(compactions, 10);
}

}  // namespace
