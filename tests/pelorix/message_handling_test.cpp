/*
 * Checks the table of return code messages and the handler that turns a raised code into a
 * returned one. The table tests read returnValueList by position, or by code through findRecord,
 * so order and content are checked apart. The handler tests send each kind of raise through one
 * helper and compare the result and the captured output, then check the fields left by
 * construction, copying, assignment and reset. Apart from the table, the tests share the global
 * handler, so a setting changed on it would carry over into later tests.
 */
#include "MessageHandling.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Code held at each position of the table: the position itself, except the swapped 19 and 20.
int expectedCodeAt(int position) {
  // For these two positions a code cannot serve as an index: returnValueList[19] is the record of
  // code 20.
  if (position == 19) return 20;
  if (position == 20) return 19;
  return position;
}

// Searches by code, so the swapped pair does not matter; the first match wins and a code the table
// lacks gives nullptr. Callers dereference the result at once and may therefore pass only codes
// the table holds.
const MessageRecord* findRecord(int code) {
  for (int p = 0; p < RETURN_VALUE_LIST_LENGTH; ++p) {
    if (returnValueList[p].code == code) return &returnValueList[p];
  }
  return nullptr;
}

TEST(ReturnValueList, HoldsEveryCodeOnceWithSwappedPairAndTerminator) {
  // Has to hold before anything is read, because the checks below use fixed positions up to 104.
  ASSERT_EQ(RETURN_VALUE_LIST_LENGTH, 105);
  for (int p = 0; p < 104; ++p) {
    EXPECT_EQ(returnValueList[p].code, expectedCodeAt(p)) << "position " << p;
    ASSERT_NE(returnValueList[p].text, nullptr) << "position " << p;
    // Position 8 is the one hidden record ahead of the terminator.
    const VisibilityStatus expected = p == 8 ? VISIBILITY_HIDDEN : VISIBILITY_SHOWN;
    EXPECT_EQ(returnValueList[p].visibility, expected) << "position " << p;
  }
  const MessageRecord& end = returnValueList[104];
  EXPECT_EQ(end.code, RV_TABLE_END);
  EXPECT_EQ(end.code, -1);
  EXPECT_STREQ(end.text, "");
  EXPECT_EQ(end.visibility, VISIBILITY_HIDDEN);
}

TEST(ReturnValueList, TextsAreDistinctExceptTheSharedAndEmptyOnes) {
  // Codes whose text repeats an earlier code's text.
  const std::set<int> repeats = {52, 71, 73, 86};
  std::set<std::string> seen;
  for (int code = 0; code <= 103; ++code) {
    const std::string text = findRecord(code)->text;
    // The two empty texts skip the set; otherwise 68 would count as a repeat of 67.
    if (code == 67 || code == 68) {
      EXPECT_EQ(text, "") << "code " << code;
      continue;
    }
    EXPECT_FALSE(text.empty()) << "code " << code;
    // Codes are visited in ascending order, so the later code of a pair is the one reported as a
    // repeat: 62 inserts its text and 86 finds it there.
    const bool isNew = seen.insert(text).second;
    EXPECT_EQ(isNew, repeats.count(code) == 0) << "code " << code << ": " << text;
  }
  // The set only shows that a text was seen before; these pairs fix which code it is shared with.
  const int pairs[][2] = {{51, 52}, {70, 71}, {72, 73}, {62, 86}};
  for (const auto& pair : pairs) {
    EXPECT_STREQ(findRecord(pair[0])->text, findRecord(pair[1])->text) << pair[0];
  }
}

TEST(ReturnValueList, TextsAsStored) {
  struct Case {
    int position;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, RV_SUCCESS, "Successful return"},
      {3, RV_INVALID_ARGUMENTS, "At least one of the arguments is invalid"},
      {8, RV_LINUX_ONLY, "This function is available under Linux only"},
      {9, RV_ERROR_NOT_KNOWN, "The error occured is not yet known"},
      {19, RV_SWAP_BETWEEN_SETS, "Cannot swap between different indexsets"},
      {20, RV_ADD_INDEX_FAILED, "Adding index to index set failed"},
      {32, RV_INIT_NOT_SOLVED, "Initialisation failed! QP could not be solved!"},
      {52, RV_STEP_LENGTH_FAILED, "Determination of step direction failed"},
      {58, RV_RECALCULATION_LIMIT, "Maximum number of working set recalculations performed"},
      {59, RV_CONSTRAINT_BOUNDS_MISSING,
       "Problem does comprise constraints! You have to specify new constraints' bounds"},
      {84, RV_LI_RESTORED, "Linear independence of active contraint matrix successfully resolved"},
      {85, RV_LI_NOT_ENSURED, "Failed to ensure linear indepence of active contraint matrix"},
      {93, RV_HESSIAN_NOT_POSITIVE_DEFINITE, "Projected Hessian matrix not positive definite"},
      {103, RV_KKT_INACCURATE, "KKT optimality conditions not satisfied to sufficient accuracy"},
  };
  for (const Case& c : cases) {
    // Position, enumerator and text are tied together here, so a change of wording or spelling in
    // the table has to be made in this list too.
    EXPECT_EQ(returnValueList[c.position].code, c.code) << "position " << c.position;
    EXPECT_STREQ(returnValueList[c.position].text, c.text) << "position " << c.position;
  }
}

TEST(ReturnValue, CodesThatReachTheController) {
  // Plain numbers on the right make a renumbered enumerator fail even if the table was renumbered
  // along with it.
  EXPECT_EQ(RV_SUCCESS, 0);
  EXPECT_EQ(RV_INVALID_ARGUMENTS, 3);
  EXPECT_EQ(RV_INIT_FAILED, 29);
  EXPECT_EQ(RV_INIT_TQ_FAILED, 30);
  EXPECT_EQ(RV_INIT_CHOLESKY_FAILED, 31);
  EXPECT_EQ(RV_INIT_NOT_SOLVED, 32);
  EXPECT_EQ(RV_INIT_INFEASIBLE, 33);
  EXPECT_EQ(RV_RECALCULATION_LIMIT, 58);
  EXPECT_EQ(RV_KKT_INACCURATE, 103);
}

enum class Kind { Error, Warning, Info, Message };

returnValue raise(MessageHandling& handler, Kind kind, int code) {
  // The cast lets the cases pass plain numbers, including the terminator's -1.
  const returnValue value = static_cast<returnValue>(code);
  switch (kind) {
    case Kind::Error:
      return handler.throwError(value, nullptr, nullptr, "f", 1, VISIBILITY_SHOWN);
    case Kind::Warning:
      return handler.throwWarning(value, "detail", "routine", "f", 2, VISIBILITY_HIDDEN);
    case Kind::Info:
      return handler.throwInfo(value, nullptr, nullptr, "f", 3, VISIBILITY_SHOWN);
    case Kind::Message:
      return handler.throwMessage(value, nullptr, nullptr, "f", 4, VISIBILITY_SHOWN, "label");
  }
  return RV_ERROR_NOT_KNOWN;
}

TEST(MessageHandling, RaiseResults) {
  struct Case {
    Kind kind;
    int code;
    int expected;
  };
  // Success and the terminator are no valid errors or warnings and become 4 or 5. An info keeps 0
  // and turns only -1 into 6, while a message hands back what it was given.
  const Case cases[] = {
      {Kind::Error, 0, 4},     {Kind::Error, -1, 4},     {Kind::Error, 93, 93},
      {Kind::Error, 1, 1},     {Kind::Warning, 0, 5},    {Kind::Warning, -1, 5},
      {Kind::Warning, 12, 12}, {Kind::Info, 0, 0},       {Kind::Info, -1, 6},
      {Kind::Info, 84, 84},    {Kind::Message, -1, -1},  {Kind::Message, 0, 0},
      {Kind::Message, 103, 103},
  };
  // Whatever the displays say, results and output stay the same.
  MessageHandling shown;
  MessageHandling hidden(VISIBILITY_HIDDEN, VISIBILITY_HIDDEN, VISIBILITY_HIDDEN);
  for (MessageHandling* handler : {&shown, &hidden, getGlobalMessageHandler()}) {
    for (const Case& c : cases) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const returnValue result = raise(*handler, c.kind, c.code);
      // Both captures end before the checks, so that a failure report is not swallowed by them.
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, c.expected) << "kind " << static_cast<int>(c.kind) << " code " << c.code;
      EXPECT_EQ(out + err, "") << "code " << c.code;
    }
  }
}

void expectFields(const MessageHandling& h, VisibilityStatus e, VisibilityStatus w,
                  VisibilityStatus i, int* handle, const char* name) {
  EXPECT_EQ(h.getErrorDisplay(), e) << name;
  EXPECT_EQ(h.getWarningDisplay(), w) << name;
  EXPECT_EQ(h.getInfoDisplay(), i) << name;
  EXPECT_EQ(h.getOutputHandle(), handle) << name;
  EXPECT_EQ(h.getErrorTally(), 0) << name;
}

TEST(MessageHandling, ConstructorsCopyAndReset) {
  int sink = 0;
  const VisibilityStatus S = VISIBILITY_SHOWN;
  const VisibilityStatus H = VISIBILITY_HIDDEN;
  expectFields(MessageHandling(), S, S, S, nullptr, "default");
  expectFields(MessageHandling(&sink), S, S, S, &sink, "handle");
  expectFields(MessageHandling(H, S, H), H, S, H, nullptr, "displays");

  MessageHandling full(&sink, H, H, S);
  expectFields(full, H, H, S, &sink, "handle and displays");
  expectFields(MessageHandling(full), H, H, S, &sink, "copy");
  MessageHandling assigned;
  assigned = full;
  expectFields(assigned, H, H, S, &sink, "assigned");
  // Self-assignment must leave the handle and the displays as they were.
  assigned = assigned;
  expectFields(assigned, H, H, S, &sink, "self-assigned");

  // Each field starts different from its default, so a reset that misses one shows.
  MessageHandling hiddenAll(&sink, H, H, H);
  EXPECT_EQ(hiddenAll.reset(), RV_SUCCESS);
  expectFields(hiddenAll, S, S, S, nullptr, "reset");
  EXPECT_EQ(hiddenAll.listAllMessages(), RV_SUCCESS);
}

TEST(MessageHandling, GlobalHandlerIsOneObject) {
  MessageHandling* first = getGlobalMessageHandler();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, getGlobalMessageHandler());
  EXPECT_EQ(first, &globalMessageHandler);
}

}  // namespace
