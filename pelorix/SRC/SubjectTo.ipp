// Inline accessors of SubjectTo; included by SubjectTo.hpp only.
#pragma once

inline SubjectToType SubjectTo::getType(int number) const {
  if (number >= 0 && number < size) {
    return types[number];
  }
  return TYPE_UNDEFINED;
}

inline SubjectToStatus SubjectTo::getStatus(int number) const {
  if (number >= 0 && number < size) {
    return statuses[number];
  }
  return STATUS_UNDEFINED;
}

inline returnValue SubjectTo::setType(int number, SubjectToType type) {
  if (number >= 0 && number < size) {
    types[number] = type;
    return RV_SUCCESS;
  }
  return getGlobalMessageHandler()->throwError(RV_INDEX_OUT_OF_BOUNDS, nullptr, nullptr,
                                               "./pelorix/SRC/SubjectTo", __LINE__,
                                               VISIBILITY_SHOWN);
}
