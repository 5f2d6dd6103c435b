// Roles of the elements in the last linear-independence repair, so that a repair can recognise
// that it undoes the previous one. Entries 0..nV-1 are the bounds of the variables, entry nV + j
// is constraint j.
#pragma once

#include "MessageHandling.hpp"
#include "Types.hpp"

class CyclingManager {
 public:
  // Counts 0, cyclingDetected false; the table uninitialised.
  CyclingManager();
  // Copy the counts, the flag and the first nV + nC entries.
  CyclingManager(const CyclingManager& source);
  ~CyclingManager();
  CyclingManager& operator=(const CyclingManager& source);

  // Counts nV and nC, cyclingDetected false; the table keeps its entries. RV_SUCCESS. Counts
  // outside 0..NV or 0..NC are refused with RV_INVALID_ARGUMENTS (raised) and clamped to them.
  returnValue init(int nV, int nC);

  // Stores status for variable number (isBound BOOL_TRUE) or constraint number (any other value).
  // RV_INDEX_OUT_OF_BOUNDS (raised, nothing stored) when number is out of range.
  returnValue setCyclingStatus(int number, BooleanType isBound, CyclingStatus status);
  // Stored status with the same mapping; CYCLING_NONE when number is out of range.
  CyclingStatus getCyclingStatus(int number, BooleanType isBound) const;
  // Every used entry CYCLING_NONE, cyclingDetected false; RV_SUCCESS.
  returnValue clearCyclingData();

  BooleanType isCyclingDetected() const { return cyclingDetected; }

 private:
  int variableCount;                  // nV
  int constraintCount;                // nC
  CyclingStatus cyclingStatus[NVC];   // bounds 0..nV-1, then constraint j at nV + j
  BooleanType cyclingDetected;        // false after construction, init and clearing
};
