/*
 * Sorts the constraints of a problem into an active and an inactive index list and moves them
 * between the two. After init and the setting of the types, setupConstraint or setupAllInactive
 * gives the constraints their first place, and the move methods then follow the changes of the
 * working set. SubjectTo does the list and status work; this class adds the range checks and its
 * own error codes. The kind counts are only stored, not derived from the types.
 */
#include "Constraints.hpp"

namespace {

constexpr const char* kSourceFile = "pelorix/SRC/Constraints";

// Callers pass their own __LINE__, so the message points at the check that failed and not at this
// helper.
returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

}  // namespace

Constraints::Constraints()
    : SubjectTo(), constraintCount(0), equalityCount(0), boundedCount(0), unboundedCount(0) {}

Constraints::Constraints(const Constraints& source)
    : SubjectTo(source),
      constraintCount(source.constraintCount),
      equalityCount(source.equalityCount),
      boundedCount(source.boundedCount),
      unboundedCount(source.unboundedCount),
      activeIndices(source.activeIndices),
      inactiveIndices(source.inactiveIndices) {}

Constraints::~Constraints() {}

Constraints& Constraints::operator=(const Constraints& source) {
  // Self-assignment is skipped. The base part is assigned explicitly because a handwritten
  // operator= does not do so by itself.
  if (this != &source) {
    SubjectTo::operator=(source);
    constraintCount = source.constraintCount;
    equalityCount = source.equalityCount;
    boundedCount = source.boundedCount;
    unboundedCount = source.unboundedCount;
    activeIndices = source.activeIndices;
    inactiveIndices = source.inactiveIndices;
  }
  return *this;
}

returnValue Constraints::init(int n) {
  // Same clamp as SubjectTo::init, so that the range checks below never pass an index that the
  // status arrays cannot hold.
  constraintCount = n < 0 ? 0 : (n > NVC ? NVC : n);
  equalityCount = 0;
  boundedCount = 0;
  unboundedCount = 0;
  activeIndices.init();
  inactiveIndices.init();
  return SubjectTo::init(n);
}

returnValue Constraints::setupConstraint(int number, SubjectToStatus status) {
  if (number < 0 || number >= constraintCount) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  // The status picks the list, and any other status is refused before a list is touched. A failed
  // placement is then reported with the setup code in place of the code that addIndex gave.
  returnValue placed;
  if (status == STATUS_INACTIVE) {
    placed = addIndex(&inactiveIndices, number, status);
  } else if (status == STATUS_AT_LOWER || status == STATUS_AT_UPPER) {
    placed = addIndex(&activeIndices, number, status);
  } else {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  if (placed != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_SETUP_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue Constraints::setupAllInactive() {
  // Unlike the bounds, undefined constraints are placed too, last.
  const SubjectToType passOrder[] = {TYPE_UNBOUNDED, TYPE_BOUNDED, TYPE_EQUALITY, TYPE_UNDEFINED};
  for (const SubjectToType type : passOrder) {
    for (int j = 0; j < constraintCount; ++j) {
      if (getType(j) == type && setupConstraint(j, STATUS_INACTIVE) != RV_SUCCESS) {
        return raiseError(RV_CONSTRAINT_SETUP_FAILED, __LINE__);
      }
    }
  }
  return RV_SUCCESS;
}

returnValue Constraints::moveActiveToInactive(int number) {
  if (number < 0 || number >= constraintCount) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  if (removeIndex(&activeIndices, number) != RV_SUCCESS ||
      addIndex(&inactiveIndices, number, STATUS_INACTIVE) != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_MOVE_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue Constraints::moveInactiveToActive(int number, SubjectToStatus status) {
  if (number < 0 || number >= constraintCount) {
    return raiseError(RV_INDEX_OUT_OF_BOUNDS, __LINE__);
  }
  // number leaves the inactive list before it joins the active one, and a failed removal skips the
  // append. The new constraint therefore stands last in the active list, behind those already
  // there.
  if (removeIndex(&inactiveIndices, number) != RV_SUCCESS ||
      addIndex(&activeIndices, number, status) != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_MOVE_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}
