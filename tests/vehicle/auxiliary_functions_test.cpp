// Accessors, trajectory printing, banner and timer of the vehicle build.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <torvo_common.h>

// The accessors point into this global record and the print functions read it, so a test sets up
// its data by writing here.
SolverVariables torvoVariables;

namespace {

constexpr double kClockRoundOff = 1e-9;

// A blank line becomes an empty string, but a final line end adds no element, so the result cannot
// show whether the text ended with one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(AuxiliaryFunctionsTest, AccessorsPointIntoTheInterfaceRecord) {
  EXPECT_EQ(getTorvoVariablesX(), torvoVariables.X);
  EXPECT_EQ(getTorvoVariablesU(), torvoVariables.U);
  EXPECT_EQ(getTorvoVariablesY(), torvoVariables.Y);
  EXPECT_EQ(getTorvoVariablesYN(), torvoVariables.YN);
  // X holds 36 nodes of 11 states, 396 values, and U must follow it without a gap.
  EXPECT_EQ(getTorvoVariablesU() - getTorvoVariablesX(), 396);
  EXPECT_EQ(getTorvoVariablesX0(), nullptr);
}

TEST(AuxiliaryFunctionsTest, PrintsTrajectoriesRowByRow) {
  std::memset(&torvoVariables, 0, sizeof(torvoVariables));
  // Index 11 * 35 + 10 = 395 is the last of the 396 state values, so a loop that stops one node or
  // one column early loses the -1.5.
  torvoVariables.X[11 * 35 + 10] = -1.5;  // last entry of the last node
  testing::internal::CaptureStdout();
  printControlVariables();
  printDifferentialVariables();
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());

  // Controls fill 35 rows of 5, states 36 rows of 11. Each block starts and ends with a blank
  // line, hence two empty strings between them.
  std::vector<std::string> expected = {"", "Control variables:", "["};
  std::string zeros5;
  for (int c = 0; c < 5; ++c) zeros5 += "\t0.000000e+00";
  for (int k = 0; k < 35; ++k) expected.push_back(zeros5);
  expected.insert(expected.end(), {"]", "", "", "Differential variables:", "["});
  std::string zeros11;
  for (int i = 0; i < 11; ++i) zeros11 += "\t0.000000e+00";
  for (int k = 0; k < 35; ++k) expected.push_back(zeros11);
  std::string last;
  for (int i = 0; i < 10; ++i) last += "\t0.000000e+00";
  expected.push_back(last + "\t-1.500000e+00");
  expected.insert(expected.end(), {"]", ""});
  EXPECT_EQ(out, expected);
}

TEST(AuxiliaryFunctionsTest, BannerHasThirteenLines) {
  testing::internal::CaptureStdout();
  printHeader();
  const std::string text = testing::internal::GetCapturedStdout();
  const std::vector<std::string> out = lines(text);
  ASSERT_EQ(out.size(), 13u) << text;
  EXPECT_EQ(out[0], "");
  EXPECT_EQ(out[1].rfind("TORVO", 0), 0u) << out[1];
  EXPECT_EQ(out[6], "");
  EXPECT_EQ(out[12], "");
  // Checked on the raw text because lines() drops the final line end.
  EXPECT_EQ(text.back(), '\n');
}

TEST(AuxiliaryFunctionsTest, TocMeasuresFromTheStartReading) {
  struct Case {
    const char* name;
    long startNanoseconds;
  };
  // A start at the very end of its second forces a borrow, one at its beginning none.
  const Case cases[] = {{"borrow", 999999999}, {"no borrow", 0}};
  for (const Case& c : cases) {
    Timer t;
    tic(&t);
    // Moving the start back two seconds keeps the elapsed time positive even with the largest
    // nanosecond part: at least 2 - 0.999999999 seconds.
    t.start.tv_sec -= 2;
    t.start.tv_nsec = c.startNanoseconds;
    const double elapsed = toc(&t);
    // Uses the stop reading that toc left in the timer, so the comparison does not depend on how
    // long the test took.
    const double expected = (static_cast<double>(t.stop.tv_sec) - static_cast<double>(t.start.tv_sec)) +
                            (static_cast<double>(t.stop.tv_nsec) - c.startNanoseconds) * 1e-9;
    EXPECT_NEAR(elapsed, expected, kClockRoundOff) << c.name;
    EXPECT_GT(elapsed, 0.0) << c.name;
  }
  Timer t;
  tic(&t);
  const double first = toc(&t);
  const double second = toc(&t);
  EXPECT_GE(first, 0.0);
  EXPECT_GE(second, first) << "each toc measures from the same start";
}

}  // namespace
