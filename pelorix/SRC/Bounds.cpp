/*
 * Sorts the variables of a problem into a free and a fixed index list and moves them between the
 * two. init comes first, then the types are set, and then setupBound or setupAllFree fills the
 * lists; after that the move methods shift single variables. The range checks here rely on
 * variableCount, while the list and status work is left to SubjectTo. Failures are raised through
 * the global message handler and also returned.
 */
#include "Bounds.hpp"

namespace {

constexpr const char* kSourceFile = "pelorix/SRC/Bounds";

// The line is a parameter because __LINE__ has to be expanded at the failing call; inside this
// helper it would give the same number for every error.
returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

}  // namespace

Bounds::Bounds()
    : SubjectTo(), variableCount(0), equalityCount(0), boundedCount(0), unboundedCount(0) {}

Bounds::Bounds(const Bounds& source)
    : SubjectTo(source),
      variableCount(source.variableCount),
      equalityCount(source.equalityCount),
      boundedCount(source.boundedCount),
      unboundedCount(source.unboundedCount),
      freeIndices(source.freeIndices),
      fixedIndices(source.fixedIndices) {}

Bounds::~Bounds() {}

Bounds& Bounds::operator=(const Bounds& source) {
  if (this != &source) {
    SubjectTo::operator=(source);
    variableCount = source.variableCount;
    equalityCount = source.equalityCount;
    boundedCount = source.boundedCount;
    unboundedCount = source.unboundedCount;
    freeIndices = source.freeIndices;
    fixedIndices = source.fixedIndices;
  }
  return *this;
}

returnValue Bounds::init(int n) {
  // Same clamp as SubjectTo::init, so that the range checks below never pass an index that the
  // status arrays cannot hold.
  variableCount = n < 0 ? 0 : (n > NVC ? NVC : n);
  equalityCount = 0;
  boundedCount = 0;
  unboundedCount = 0;
  freeIndices.init();
  fixedIndices.init();
  return SubjectTo::init(n);
}

// Only adds to a list and never takes number out of the other one, so a variable that is already
// placed has to change sides through the move methods.
returnValue Bounds::setupBound(int number, SubjectToStatus status) {
  if (number < 0 || number >= variableCount) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  returnValue placed;
  if (status == STATUS_INACTIVE) {
    placed = addIndex(&freeIndices, number, status);
  } else if (status == STATUS_AT_LOWER || status == STATUS_AT_UPPER) {
    placed = addIndex(&fixedIndices, number, status);
  } else {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  if (placed != RV_SUCCESS) {
    return raiseError(RV_BOUND_SETUP_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue Bounds::setupAllFree() {
  // One pass per type fixes the order of the free list: with types bounded, unbounded, equality,
  // unbounded for variables 0 to 3, the list becomes 1, 3, 0, 2.
  const SubjectToType passOrder[] = {TYPE_UNBOUNDED, TYPE_BOUNDED, TYPE_EQUALITY};
  for (const SubjectToType type : passOrder) {
    for (int i = 0; i < variableCount; ++i) {
      if (getType(i) == type && setupBound(i, STATUS_INACTIVE) != RV_SUCCESS) {
        return raiseError(RV_BOUND_SETUP_FAILED, __LINE__);
      }
    }
  }
  return RV_SUCCESS;
}

returnValue Bounds::moveFixedToFree(int number) {
  if (number < 0 || number >= variableCount) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  // The || stops at a failed removal, so nothing is appended to the free list in that case.
  if (removeIndex(&fixedIndices, number) != RV_SUCCESS ||
      addIndex(&freeIndices, number, STATUS_INACTIVE) != RV_SUCCESS) {
    return raiseError(RV_BOUND_MOVE_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue Bounds::moveFreeToFixed(int number, SubjectToStatus status) {
  if (number < 0 || number >= variableCount) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  if (removeIndex(&freeIndices, number) != RV_SUCCESS ||
      addIndex(&fixedIndices, number, status) != RV_SUCCESS) {
    return raiseError(RV_BOUND_MOVE_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue Bounds::swapFree(int number1, int number2) {
  if (number1 >= 0 && number1 < variableCount && number2 >= 0 && number2 < variableCount) {
    // The result of swapIndex is passed on as it is, without a further error code from this class.
    return swapIndex(&freeIndices, number1, number2);
  }
  return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
}
