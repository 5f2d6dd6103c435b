/*
 * Stores one status per bound and per constraint in a single table, with the constraints placed
 * directly behind the bounds. The two counts set by init decide where the constraint part begins,
 * so all reads and writes depend on them. init does not touch the entries; clearCyclingData has to
 * follow it before the stored states mean anything.
 */
#include "CyclingManager.hpp"

namespace {

constexpr const char* kSourceFile = "pelorix/SRC/CyclingManager";

returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

int clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

CyclingManager::CyclingManager()
    : variableCount(0), constraintCount(0), cyclingDetected(BOOL_FALSE) {}

CyclingManager::CyclingManager(const CyclingManager& source)
    : variableCount(source.variableCount),
      constraintCount(source.constraintCount),
      cyclingDetected(source.cyclingDetected) {
  // Only the entries in use are copied; the rest of the target table keeps what it held.
  for (int i = 0; i < variableCount + constraintCount; ++i) {
    cyclingStatus[i] = source.cyclingStatus[i];
  }
}

CyclingManager::~CyclingManager() {}

CyclingManager& CyclingManager::operator=(const CyclingManager& source) {
  if (this != &source) {
    variableCount = source.variableCount;
    constraintCount = source.constraintCount;
    cyclingDetected = source.cyclingDetected;
    for (int i = 0; i < variableCount + constraintCount; ++i) {
      cyclingStatus[i] = source.cyclingStatus[i];
    }
  }
  return *this;
}

returnValue CyclingManager::init(int nV, int nC) {
  returnValue result = RV_SUCCESS;
  // Constraint j lives at nV + j: counts beyond the capacities would index past the table.
  if (nV < 0 || nV > NV || nC < 0 || nC > NC) {
    result = raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  // The counts are clamped even after the error was raised, so the object stays usable: an nV of
  // -2 becomes 0, and one above NV becomes NV.
  variableCount = clamp(nV, 0, NV);
  constraintCount = clamp(nC, 0, NC);
  cyclingDetected = BOOL_FALSE;
  return result;
}

returnValue CyclingManager::setCyclingStatus(int number, BooleanType isBound,
                                             CyclingStatus status) {
  // With 3 variables, bound 2 is entry 2 and constraint 2 is entry 3 + 2 = 5. A bound number
  // outside its range falls through to the error below and never reaches the constraint entries.
  if (isBound == BOOL_TRUE) {
    if (number >= 0 && number < variableCount) {
      cyclingStatus[number] = status;
      return RV_SUCCESS;
    }
  } else if (number >= 0 && number < constraintCount) {
    cyclingStatus[variableCount + number] = status;
    return RV_SUCCESS;
  }
  return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
}

CyclingStatus CyclingManager::getCyclingStatus(int number, BooleanType isBound) const {
  if (isBound == BOOL_TRUE) {
    if (number >= 0 && number < variableCount) {
      return cyclingStatus[number];
    }
  } else if (number >= 0 && number < constraintCount) {
    return cyclingStatus[variableCount + number];
  }
  // An index out of range raises no message here, so it looks the same to the caller as an entry
  // that holds CYCLING_NONE.
  return CYCLING_NONE;
}

returnValue CyclingManager::clearCyclingData() {
  for (int i = 0; i < variableCount + constraintCount; ++i) {
    cyclingStatus[i] = CYCLING_NONE;
  }
  cyclingDetected = BOOL_FALSE;
  return RV_SUCCESS;
}
