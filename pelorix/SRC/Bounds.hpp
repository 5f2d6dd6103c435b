// Working set of the simple bounds: every variable stands in the free list (STATUS_INACTIVE) or
// in the fixed list (STATUS_AT_LOWER / STATUS_AT_UPPER). Every move appends at the end of the
// target list; the order of the free list is the order of the free variables in the factors.
#pragma once

#include "Indexlist.hpp"
#include "MessageHandling.hpp"
#include "SubjectTo.hpp"
#include "Types.hpp"

class Bounds : public SubjectTo {
 public:
  // Counts 0, both lists empty.
  Bounds();
  Bounds(const Bounds& source);
  ~Bounds();
  Bounds& operator=(const Bounds& source);

  // n variables, kind counts 0, both lists empty, every index undefined; RV_SUCCESS. An n outside
  // 0..NVC gives RV_INVALID_ARGUMENTS with the set initialised for n clamped to that range.
  returnValue init(int n);

  // Places number (0..nV-1) in the free list (STATUS_INACTIVE) or the fixed list (AT_LOWER,
  // AT_UPPER). RV_INDEX_OUT_OF_BOUNDS, RV_INVALID_ARGUMENTS for another status,
  // RV_BOUND_SETUP_FAILED when the placement fails.
  returnValue setupBound(int number, SubjectToStatus status);
  // Frees every classified variable: unbounded ones first, then bounded, then equality, each group
  // in increasing index order; TYPE_UNDEFINED indices stay in no list. RV_BOUND_SETUP_FAILED at
  // the first failure.
  returnValue setupAllFree();
  // Fixed list to the end of the free list. RV_INDEX_OUT_OF_BOUNDS or RV_BOUND_MOVE_FAILED.
  returnValue moveFixedToFree(int number);
  // Free list to the end of the fixed list with status (not tested). RV_INDEX_OUT_OF_BOUNDS or
  // RV_BOUND_MOVE_FAILED.
  returnValue moveFreeToFixed(int number, SubjectToStatus status);
  // Exchanges two free variables in the free list (SubjectTo::swapIndex);
  // RV_INDEX_OUT_OF_BOUNDS when either lies outside 0..nV-1.
  returnValue swapFree(int number1, int number2);

  int getVariableCount() const { return variableCount; }
  int getEqualityCount() const { return equalityCount; }
  int getBoundedCount() const { return boundedCount; }
  int getUnboundedCount() const { return unboundedCount; }
  void setEqualityCount(int value) { equalityCount = value; }
  void setBoundedCount(int value) { boundedCount = value; }
  void setUnboundedCount(int value) { unboundedCount = value; }
  const Indexlist* getFreeIndices() const { return &freeIndices; }
  const Indexlist* getFixedIndices() const { return &fixedIndices; }
  int getFreeCount() const { return freeIndices.getLength(); }    // nFR
  int getFixedCount() const { return fixedIndices.getLength(); }  // nFX

 private:
  int variableCount;       // nV
  int equalityCount;       // variables of TYPE_EQUALITY
  int boundedCount;        // variables of TYPE_BOUNDED
  int unboundedCount;      // variables of TYPE_UNBOUNDED
  Indexlist freeIndices;   // free variables, in null-space order
  Indexlist fixedIndices;  // fixed variables
};
