// The delivered working-set status module, linked as it is: its built-in capacity shows in what
// it accepts. It must be the 35-variable, 35-constraint build, 70 elements in all.
#include <gtest/gtest.h>

#include <new>

#include "Indexlist.hpp"
#include "SubjectTo.hpp"

namespace {

constexpr int kCapacity = 35 + 35;

// The module constructs the set in storage far larger than a 35/35 set, so that a module built
// with larger capacities still writes inside it and the test fails cleanly.
alignas(SubjectTo) unsigned char storage[1 << 16];

// Only functions of the module touch the set: the inline accessors would assume this program's
// layout, which a wrongly built module does not share.
SubjectTo* freshSet() { return new (storage) SubjectTo(); }

TEST(QpStatusObject, InitAcceptsSizesUpToSeventy) {
  struct Case {
    int n;
    returnValue result;
  };
  const Case cases[] = {{0, RV_SUCCESS}, {kCapacity, RV_SUCCESS}, {kCapacity + 1, RV_INVALID_ARGUMENTS}};
  for (const Case& c : cases) {
    SubjectTo* set = freshSet();
    EXPECT_EQ(set->init(c.n), c.result) << "size " << c.n;
    set->~SubjectTo();
  }
}

TEST(QpStatusObject, IndexOperationsStopAtTheCapacity) {
  SubjectTo* set = freshSet();
  ASSERT_EQ(set->init(kCapacity), RV_SUCCESS);
  Indexlist list;
  EXPECT_EQ(set->addIndex(&list, kCapacity - 1, STATUS_AT_LOWER), RV_SUCCESS);
  EXPECT_EQ(set->addIndex(&list, kCapacity, STATUS_AT_LOWER), RV_INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(set->removeIndex(&list, kCapacity), RV_INDEX_OUT_OF_BOUNDS);
  set->~SubjectTo();
}

}  // namespace
