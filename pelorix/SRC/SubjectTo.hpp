// Common base of the working sets of bounds and constraints: one type and one status per index,
// the no-lower and no-upper flags and the used size.
#pragma once

#include "Indexlist.hpp"
#include "MessageHandling.hpp"
#include "Types.hpp"

class SubjectTo {
 public:
  // Both flags BOOL_TRUE, size 0; types and statuses uninitialised.
  SubjectTo();
  // Copy the flags, size and the first size types and statuses.
  SubjectTo(const SubjectTo& source);
  ~SubjectTo();
  SubjectTo& operator=(const SubjectTo& source);

  // size = n, both flags true, types and statuses of 0..n-1 undefined; RV_SUCCESS. An n outside
  // 0..NVC is refused with RV_INVALID_ARGUMENTS (raised) and the set is initialised for n clamped
  // to that range, so it stays usable at its capacity.
  returnValue init(int n);

  // Type / status of number if 0 <= number < size, else TYPE_UNDEFINED / STATUS_UNDEFINED.
  inline SubjectToType getType(int number) const;
  inline SubjectToStatus getStatus(int number) const;
  // Stores type if 0 <= number < size (RV_SUCCESS); else raises RV_INDEX_OUT_OF_BOUNDS and
  // stores nothing.
  inline returnValue setType(int number, SubjectToType type);

  BooleanType getNoLowerBounds() const { return hasNoLowerBounds; }
  BooleanType getNoUpperBounds() const { return hasNoUpperBounds; }
  void setNoLowerBounds(BooleanType value) { hasNoLowerBounds = value; }
  void setNoUpperBounds(BooleanType value) { hasNoUpperBounds = value; }
  int getSize() const { return size; }

  // Sets the status of number and appends it to indexList. RV_INDEX_ALREADY_IN_STATUS (raised,
  // nothing changed) when number already has status; RV_ADD_INDEX_FAILED (raised) when the list
  // is full, the new status staying set; RV_SUCCESS otherwise, after a compaction too.
  returnValue addIndex(Indexlist* indexList, int number, SubjectToStatus status);
  // Status of number to STATUS_UNDEFINED and number removed from indexList; RV_SUCCESS.
  returnValue removeIndex(Indexlist* indexList, int number);
  // Exchanges two numbers of the same status in indexList. RV_SWAP_BETWEEN_SETS (raised) for
  // different statuses or a failed swap; equal numbers raise the warning RV_NOTHING_TO_DO and
  // give RV_SUCCESS.
  returnValue swapIndex(Indexlist* indexList, int number1, int number2);
  // These three do not check number against size (the callers in Bounds and Constraints do); a
  // number outside 0..NVC-1 is refused with RV_INDEX_OUT_OF_BOUNDS (raised), nothing changed.

 protected:
  SubjectToType types[NVC];       // type of each index 0..size-1
  SubjectToStatus statuses[NVC];  // status of each index 0..size-1
  BooleanType hasNoLowerBounds;   // no lower value lies above -INFTY
  BooleanType hasNoUpperBounds;   // no upper value lies below INFTY
  int size;                       // indices in use, 0..NVC
};

#include "SubjectTo.ipp"
