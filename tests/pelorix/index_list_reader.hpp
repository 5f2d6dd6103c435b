// The numbers of an index list in list order, as the solver reads them with getNumberArray.
#pragma once

#include <vector>

#include "Indexlist.hpp"
#include "Types.hpp"

inline std::vector<int> readIndexList(const Indexlist* list) {
  std::vector<int> numbers(NVC, -1);
  list->getNumberArray(numbers.data());
  numbers.resize(list->getLength());
  return numbers;
}
