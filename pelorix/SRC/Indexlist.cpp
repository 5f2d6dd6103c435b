/*
 * Keeps an ordered list of numbers as a doubly linked chain inside fixed arrays, where a slot
 * holds a number and the links to its neighbours. New numbers take the next slot after
 * lastUsedSlot, and removed slots stay empty until the slots run out; the live numbers are then
 * packed to the front. Walks start at head and take length steps, so they end even if the links
 * are damaged. -1 marks an empty slot or a missing neighbour, so stored numbers must not be
 * negative.
 */
#include "Indexlist.hpp"

namespace {

constexpr const char* kSourceFile = "pelorix/SRC/Indexlist";

returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

}  // namespace

Indexlist::Indexlist() { init(); }

Indexlist::Indexlist(const Indexlist& source) { *this = source; }

Indexlist::~Indexlist() {}

Indexlist& Indexlist::operator=(const Indexlist& source) {
  if (this != &source) {
    length = source.length;
    head = source.head;
    tail = source.tail;
    lastUsedSlot = source.lastUsedSlot;
    // Has to be set before the loop, which takes its limit from it; in the copy constructor the
    // field has no value until here.
    physicalLength = source.physicalLength;
    for (int i = 0; i < physicalLength; ++i) {
      entries[i] = source.entries[i];
      successor[i] = source.successor[i];
      predecessor[i] = source.predecessor[i];
    }
  }
  return *this;
}

returnValue Indexlist::init() {
  length = 0;
  head = -1;
  tail = -1;
  lastUsedSlot = -1;
  physicalLength = INDEXLIST_LENGTH;
  for (int i = 0; i < physicalLength; ++i) {
    entries[i] = -1;
    successor[i] = -1;
    predecessor[i] = -1;
  }
  return RV_SUCCESS;
}

// numbers needs room for length entries and stays unwritten when the list is empty. On a broken
// chain the entries read before the break have already been written.
returnValue Indexlist::getNumberArray(int* numbers) const {
  if (length < 1) {
    return RV_SUCCESS;
  }
  int slot = head;
  for (int k = 0; k < length; ++k) {
    // A link outside the slots is as broken as a negative one, and must not be read.
    if (slot < 0 || slot >= physicalLength || entries[slot] < 0) {
      return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
    }
    numbers[k] = entries[slot];
    slot = successor[slot];
  }
  return RV_SUCCESS;
}

int Indexlist::findSlot(int number) const {
  int slot = head;
  for (int k = 0; k < length; ++k) {
    if (slot < 0 || slot >= physicalLength) {
      return -1;
    }
    if (entries[slot] == number) {
      return slot;
    }
    slot = successor[slot];
  }
  return -1;
}

// Gives the position in list order, not the slot. After adding 4, 7, 9 to a new list and removing
// 7, getIndex(9) is 1 while getPhysicalIndex(9) is 2.
int Indexlist::getIndex(int number) const {
  int slot = head;
  for (int k = 0; k < length; ++k) {
    if (slot < 0 || slot >= physicalLength) {
      return -1;
    }
    if (entries[slot] == number) {
      return k;
    }
    slot = successor[slot];
  }
  return -1;
}

int Indexlist::getPhysicalIndex(int number) const { return findSlot(number); }

// Does not test whether number is already present; with a duplicate, the lookups and removeNumber
// would act on the first one.
returnValue Indexlist::addNumber(int number) {
  if (lastUsedSlot + 1 < physicalLength) {
    const int slot = lastUsedSlot + 1;
    lastUsedSlot = slot;
    entries[slot] = number;
    successor[slot] = -1;
    // An empty list has no tail to link from, even when earlier removals left lastUsedSlot above
    // -1, so head is set to the new slot here.
    if (length == 0) {
      head = slot;
      predecessor[slot] = -1;
    } else {
      successor[tail] = slot;
      predecessor[slot] = tail;
    }
    tail = slot;
    ++length;
    return RV_SUCCESS;
  }
  // The slots are used up, but removals may have left gaps; only a list without gaps is really
  // full. This test also ensures that slot n exists in compactAndAdd.
  if (length == physicalLength) {
    return raiseError(RV_INDEX_LIST_LENGTH_EXCEEDED, __LINE__);
  }
  return compactAndAdd(number);
}

returnValue Indexlist::compactAndAdd(int number) {
  const int n = length;
  // The buffer holds NVC numbers, as many as a working set ever keeps in one list; a longer list
  // is refused rather than compacted through a buffer that cannot hold it.
  if (n > NVC) {
    return raiseError(RV_INDEX_LIST_LENGTH_EXCEEDED, __LINE__);
  }
  int numbers[NVC];  // the live numbers in list order
  // A broken chain leaves the list as it was: nothing unread may be written back.
  const returnValue readResult = getNumberArray(numbers);
  if (readResult != RV_SUCCESS) {
    return readResult;
  }
  // With 3 live numbers they land in slots 0 to 2 and the new one in slot 3; successor[2] = 3
  // already links to it. List positions survive the packing, slot numbers do not.
  for (int k = 0; k < n; ++k) {
    entries[k] = numbers[k];
    successor[k] = k + 1;
    predecessor[k] = k - 1;
  }
  entries[n] = number;
  predecessor[n] = n - 1;
  successor[n] = -1;
  for (int k = n + 1; k < physicalLength; ++k) {
    entries[k] = -1;
    successor[k] = -1;
    predecessor[k] = -1;
  }
  head = 0;
  tail = n;
  lastUsedSlot = n;
  length = n + 1;
  return getGlobalMessageHandler()->throwWarning(RV_INDEX_LIST_REORDERED, nullptr, nullptr,
                                                 kSourceFile, __LINE__, VISIBILITY_SHOWN);
}

returnValue Indexlist::removeNumber(int number) {
  if (length <= 0) {
    return RV_SUCCESS;
  }
  const int slot = findSlot(number);
  // A number that is not in the list counts as success, so callers cannot learn from the result
  // whether something was removed.
  if (slot < 0) {
    return RV_SUCCESS;
  }
  const int previous = predecessor[slot];
  const int next = successor[slot];
  // The ends are handled apart because they have no neighbour to relink. Removing 7 from 4, 7, 9
  // in slots 0 to 2 sets predecessor[2] = 0 and successor[0] = 2; removing the last remaining
  // number sets head and tail to -1.
  if (slot == tail) {
    tail = previous;
  } else {
    predecessor[next] = previous;
  }
  if (slot == head) {
    head = next;
  } else {
    successor[previous] = next;
  }
  entries[slot] = -1;
  successor[slot] = -1;
  predecessor[slot] = -1;
  --length;
  return RV_SUCCESS;
}

returnValue Indexlist::swapNumbers(int number1, int number2) {
  if (length <= 0) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }
  const int slot1 = findSlot(number1);
  const int slot2 = findSlot(number2);
  if (slot2 < 0) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }
  if (slot1 < 0) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }
  // Only the numbers change places, while links, head and tail stay: 4, 7, 9 with 4 and 9 swapped
  // reads 9, 7, 4. Equal arguments change nothing.
  const int held = entries[slot1];
  entries[slot1] = entries[slot2];
  entries[slot2] = held;
  return RV_SUCCESS;
}
