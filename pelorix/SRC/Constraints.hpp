// Working set of the linear constraints: every constraint stands in the active list
// (STATUS_AT_LOWER / STATUS_AT_UPPER) or in the inactive list (STATUS_INACTIVE). Every move
// appends at the end of the target list; the order of the active list is the row order of the
// triangular factor.
#pragma once

#include "Indexlist.hpp"
#include "MessageHandling.hpp"
#include "SubjectTo.hpp"
#include "Types.hpp"

class Constraints : public SubjectTo {
 public:
  // Counts 0, both lists empty.
  Constraints();
  Constraints(const Constraints& source);
  ~Constraints();
  Constraints& operator=(const Constraints& source);

  // n constraints, kind counts 0, both lists empty, every index undefined; RV_SUCCESS. An n
  // outside 0..NVC gives RV_INVALID_ARGUMENTS with the set initialised for n clamped to that range.
  returnValue init(int n);

  // Places number (0..nC-1) in the inactive list (STATUS_INACTIVE) or the active list (AT_LOWER,
  // AT_UPPER). RV_INDEX_OUT_OF_BOUNDS, RV_INVALID_ARGUMENTS for another status,
  // RV_CONSTRAINT_SETUP_FAILED when the placement fails.
  returnValue setupConstraint(int number, SubjectToStatus status);
  // Makes every constraint inactive: unbounded ones first, then bounded, equality, and last
  // undefined ones, each group in increasing index order. RV_CONSTRAINT_SETUP_FAILED at the first
  // failure.
  returnValue setupAllInactive();
  // Active list to the end of the inactive list. RV_INDEX_OUT_OF_BOUNDS or
  // RV_CONSTRAINT_MOVE_FAILED.
  returnValue moveActiveToInactive(int number);
  // Inactive list to the end of the active list with status (not tested).
  // RV_INDEX_OUT_OF_BOUNDS or RV_CONSTRAINT_MOVE_FAILED.
  returnValue moveInactiveToActive(int number, SubjectToStatus status);

  int getConstraintCount() const { return constraintCount; }
  int getEqualityCount() const { return equalityCount; }
  int getBoundedCount() const { return boundedCount; }
  int getUnboundedCount() const { return unboundedCount; }
  void setEqualityCount(int value) { equalityCount = value; }
  void setBoundedCount(int value) { boundedCount = value; }
  void setUnboundedCount(int value) { unboundedCount = value; }
  const Indexlist* getActiveIndices() const { return &activeIndices; }
  const Indexlist* getInactiveIndices() const { return &inactiveIndices; }
  int getActiveCount() const { return activeIndices.getLength(); }      // nAC
  int getInactiveCount() const { return inactiveIndices.getLength(); }  // nIAC

 private:
  int constraintCount;        // nC
  int equalityCount;          // constraints of TYPE_EQUALITY
  int boundedCount;           // constraints of TYPE_BOUNDED
  int unboundedCount;         // constraints of TYPE_UNBOUNDED
  Indexlist activeIndices;    // active constraints, in factor row order
  Indexlist inactiveIndices;  // inactive constraints
};
