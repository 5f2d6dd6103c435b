// Ordered list of non-negative ints (the indices of one part of a working set), kept as a doubly
// linked list in fixed slot arrays. Appends take the next fresh slot in constant time; slots freed
// by removals are reclaimed only when the fresh slots run out, by a compaction into the lowest
// slots that keeps the list order.
#pragma once

#include "MessageHandling.hpp"
#include "Types.hpp"

class Indexlist {
 public:
  // The empty list, as after init().
  Indexlist();
  Indexlist(const Indexlist& source);
  ~Indexlist();
  Indexlist& operator=(const Indexlist& source);

  // Empty list, every slot -1; RV_SUCCESS.
  returnValue init();

  // Writes the numbers in list order to numbers[0 .. length-1]. RV_INDEX_LIST_CORRUPTED (raised)
  // on a broken chain, with the numbers read before the break written.
  returnValue getNumberArray(int* numbers) const;
  // Position in list order of the first element equal to number; -1 if absent.
  int getIndex(int number) const;
  // Slot of the first element equal to number; -1 if absent.
  int getPhysicalIndex(int number) const;

  // Appends number. RV_SUCCESS; the warning RV_INDEX_LIST_REORDERED after a compaction (callers
  // treat it as success); RV_INDEX_LIST_LENGTH_EXCEEDED when every slot is in use, or when a
  // compaction is needed for more than NVC numbers; RV_INDEX_LIST_CORRUPTED when the compaction
  // meets a broken chain. Every failure leaves the list unchanged.
  returnValue addNumber(int number);
  // Unlinks the first element equal to number; RV_SUCCESS also when it is absent.
  returnValue removeNumber(int number);
  // Exchanges the places of two numbers in list order; RV_INDEX_LIST_CORRUPTED (raised) when
  // either is absent or the list is empty.
  returnValue swapNumbers(int number1, int number2);

  int getLength() const { return length; }
  int getHead() const { return head; }
  int getTail() const { return tail; }
  int getLastUsedSlot() const { return lastUsedSlot; }
  int getPhysicalLength() const { return physicalLength; }

 private:
  // Slot of the first element equal to number, walking at most length elements; -1 if absent.
  int findSlot(int number) const;
  // Rewrites the list into slots 0..length-1 and appends number behind it.
  returnValue compactAndAdd(int number);

  int entries[INDEXLIST_LENGTH];      // number held in each slot; -1: empty slot
  int successor[INDEXLIST_LENGTH];    // slot of the next element in list order; -1: none
  int predecessor[INDEXLIST_LENGTH];  // slot of the previous element in list order; -1: none
  int length;                         // number of elements
  int head;                           // slot of the first element; -1 when empty
  int tail;                           // slot of the last element; -1 when empty
  int lastUsedSlot;                   // highest slot handed out since init or compaction
  int physicalLength;                 // number of slots, INDEXLIST_LENGTH
};
