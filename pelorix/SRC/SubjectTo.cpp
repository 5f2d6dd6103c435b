/*
 * Keeps a status for each index in step with the Indexlist that the caller passes in; no pointer
 * to that list is stored. After init has left the indices undefined, addIndex writes a status and
 * appends the number, and removeIndex undoes both. Moving a number between lists therefore takes
 * removeIndex on the old list, then addIndex on the new one. Refusals are raised through the
 * global message handler and also returned.
 */
#include "SubjectTo.hpp"

namespace {

constexpr const char* kSourceFile = "pelorix/SRC/SubjectTo";

returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

// Tests against the array capacity, not size: with size 3 and NVC 10, number 7 passes.
bool withinCapacity(int number) { return number >= 0 && number < NVC; }

}  // namespace

SubjectTo::SubjectTo() : hasNoLowerBounds(BOOL_TRUE), hasNoUpperBounds(BOOL_TRUE), size(0) {}

SubjectTo::SubjectTo(const SubjectTo& source)
    : hasNoLowerBounds(source.hasNoLowerBounds),
      hasNoUpperBounds(source.hasNoUpperBounds),
      size(source.size) {
  for (int i = 0; i < size; ++i) {
    types[i] = source.types[i];
    statuses[i] = source.statuses[i];
  }
}

SubjectTo::~SubjectTo() {}

SubjectTo& SubjectTo::operator=(const SubjectTo& source) {
  if (this != &source) {
    hasNoLowerBounds = source.hasNoLowerBounds;
    hasNoUpperBounds = source.hasNoUpperBounds;
    size = source.size;
    for (int i = 0; i < size; ++i) {
      types[i] = source.types[i];
      statuses[i] = source.statuses[i];
    }
  }
  return *this;
}

returnValue SubjectTo::init(int n) {
  returnValue result = RV_SUCCESS;
  // The arrays hold NVC indices; a larger or negative size would make later loops run past them.
  if (n < 0 || n > NVC) {
    // The code is kept while setup goes on: n = -2 ends with size 0, n = NVC + 5 with size NVC.
    result = raiseError(RV_INVALID_ARGUMENTS, __LINE__);
    n = n < 0 ? 0 : NVC;
  }
  size = n;
  hasNoLowerBounds = BOOL_TRUE;
  hasNoUpperBounds = BOOL_TRUE;
  for (int i = 0; i < n; ++i) {
    types[i] = TYPE_UNDEFINED;
    statuses[i] = STATUS_UNDEFINED;
  }
  return result;
}

returnValue SubjectTo::addIndex(Indexlist* indexList, int number, SubjectToStatus status) {
  if (!withinCapacity(number)) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  if (statuses[number] == status) {
    return raiseError(RV_INDEX_ALREADY_IN_STATUS, __LINE__);
  }
  statuses[number] = status;
  // Compared with the one failure code, because a compaction is reported by another code although
  // the number was stored.
  if (indexList->addNumber(number) == RV_INDEX_LIST_LENGTH_EXCEEDED) {
    return raiseError(RV_ADD_INDEX_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue SubjectTo::removeIndex(Indexlist* indexList, int number) {
  if (!withinCapacity(number)) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  // Once cleared, a later addIndex with the former status is not refused as already set.
  statuses[number] = STATUS_UNDEFINED;
  if (indexList->removeNumber(number) != RV_SUCCESS) {
    return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue SubjectTo::swapIndex(Indexlist* indexList, int number1, int number2) {
  if (!withinCapacity(number1) || !withinCapacity(number2)) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  if (statuses[number1] != statuses[number2]) {
    return raiseError(RV_SWAP_BETWEEN_SETS, __LINE__);
  }
  if (number1 == number2) {
    getGlobalMessageHandler()->throwWarning(RV_NOTHING_TO_DO, nullptr, nullptr, kSourceFile,
                                            __LINE__, VISIBILITY_SHOWN);
    return RV_SUCCESS;
  }
  // Both statuses are equal here, so only the list positions change.
  if (indexList->swapNumbers(number1, number2) != RV_SUCCESS) {
    return raiseError(RV_SWAP_BETWEEN_SETS, __LINE__);
  }
  return RV_SUCCESS;
}
