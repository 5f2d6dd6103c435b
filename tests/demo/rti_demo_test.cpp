// rti_demo end to end: the program's standard output, line by line, and its values against the
// same ten real-time iterations replayed in this process on the same controller; lost output
// gives a non-zero status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "torvo_common.h"

namespace {

// Runs the demo program once, keeps its output and wait status in static members, and lets the
// fixture's tests read them. One test checks the layout with a cursor that moves line by line,
// another compares the text after the banner with a replay made through the solver functions and
// globals of this process. The replay clears those globals first, so it does not depend on what
// ran before. A separate test runs the program again with a standard output that cannot be
// written.
constexpr int kIterations = 10;
constexpr int kBannerLines = 13;
constexpr int kStateRows = torvo::N + 1;
constexpr int kControlRows = torvo::N;

struct ProgramRun {
  std::string out;
  int status;
};

// The pipe is drained before pclose, so the program cannot block on a full pipe or lose its reader
// early. The status is a wait status, not an exit code; if popen fails it stays -1, which
// WIFEXITED does not take for a normal exit on Linux.
ProgramRun runProgram() {
  ProgramRun run{"", -1};
  FILE* pipe = popen(RTI_DEMO_PATH, "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // Empty lines are kept, but a final newline adds no extra one: "a\n\nb\n" gives "a", "" and "b",
  // the same as without the last newline.
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

std::string format(const char* fmt, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, v);
  return buffer;
}

// Whether text is exactly what fmt prints for the number it reads as.
bool printedWith(const std::string& text, const char* fmt) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Reprinting catches what strtod accepts too freely: "1.0e-1" parses, but prints as
  // "1.000000e-01" under "%e" and is rejected.
  return end != text.c_str() && *end == '\0' && format(fmt, v) == text;
}

// Whether line is count fields, each a tab and then a value printed with "%e".
bool isRow(const std::string& line, int count) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (at >= line.size() || line[at] != '\t') return false;
    const size_t next = line.find('\t', at + 1);
    const std::string field = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (!printedWith(field, "%e")) return false;
    at = next == std::string::npos ? line.size() : next;
  }
  // With a surplus field, at still stands on the tab before it, so the row is rejected.
  return at == line.size();
}

std::string formatRows(const char* title, const double* rows, int count, int length) {
  std::string text = std::string(title) + "\n";
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < length; ++i) text += format("\t%e", rows[k * length + i]);
    text += "\n";
  }
  return text + "]\n\n";
}

// What follows the banner, from the stated sequence of the program run in this process.
std::string replayAfterBanner() {
  // Both records must be zeroed before initializeSolver, because other code in this process may
  // have left values in them.
  std::memset(&torvoWorkspace, 0, sizeof(torvoWorkspace));
  std::memset(&torvoVariables, 0, sizeof(torvoVariables));
  initializeSolver();
  for (double& x : torvoVariables.X0) x = 0.1;
  // The first feedback needs a preparation before it. As each pass also ends with one, the
  // trajectories are printed after ten feedbacks and eleven preparations.
  preparationStep();
  std::string text;
  for (int i = 0; i < kIterations; ++i) {
    feedbackStep();
    char line[128];
    std::snprintf(line, sizeof line, "\tReal-Time Iteration %d:  KKT Tolerance = %.3e\n\n", i, getKKT());
    text += line;
    preparationStep();
  }
  text += "\n\nEnd of the RTI loop. \n\n\n";
  text += formatRows("\nDifferential variables:\n[", torvoVariables.X, kStateRows, torvo::NX);
  text += formatRows("\nControl variables:\n[", torvoVariables.U, kControlRows, torvo::NU);
  return text;
}

class RtiDemo : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one program run and must leave run_ and
  // lines_ unchanged.
  static void SetUpTestSuite() {
    run_ = runProgram();
    lines_ = splitLines(run_.out);
  }
  static ProgramRun run_;
  static std::vector<std::string> lines_;
};
ProgramRun RtiDemo::run_;
std::vector<std::string> RtiDemo::lines_;

TEST_F(RtiDemo, ExitsWithZero) {
  ASSERT_TRUE(WIFEXITED(run_.status)) << run_.status;
  EXPECT_EQ(WEXITSTATUS(run_.status), 0);
}

TEST_F(RtiDemo, OutputHasBannerKktLinesEndTextAndTrajectoryBlocks) {
  // Each block takes a blank line, its title and "[", then the rows, "]" and a blank line. With 60
  // intervals this is 13 + 20 + 5 + 66 + 65 = 169.
  const int expectedLines = kBannerLines + 2 * kIterations + 5 + (3 + kStateRows + 2) + (3 + kControlRows + 2);
  // Must stop the test on a mismatch, because the indexing below has no bounds checks of its own.
  ASSERT_EQ(static_cast<int>(lines_.size()), expectedLines) << run_.out;
  // splitLines hides a missing final newline, so it is checked on the raw text.
  ASSERT_EQ(run_.out.back(), '\n');

  EXPECT_EQ(lines_[0], "");
  EXPECT_EQ(lines_[1].rfind("TORVO", 0), 0u) << lines_[1];
  EXPECT_EQ(lines_[kBannerLines - 1], "");

  int at = kBannerLines;
  for (int i = 0; i < kIterations; ++i, at += 2) {
    const std::string prefix = "\tReal-Time Iteration " + std::to_string(i) + ":  KKT Tolerance = ";
    ASSERT_EQ(lines_[at].compare(0, prefix.size(), prefix), 0) << "line " << at << ": " << lines_[at];
    EXPECT_TRUE(printedWith(lines_[at].substr(prefix.size()), "%.3e")) << lines_[at];
    EXPECT_EQ(lines_[at + 1], "") << "after KKT line " << i;
  }

  const std::vector<std::string> endText = {"", "", "End of the RTI loop. ", "", ""};
  for (const std::string& expected : endText) EXPECT_EQ(lines_[at++], expected) << "end text";

  struct Block {
    const char* title;
    int rows;
    int rowLength;
  };
  const Block blocks[] = {{"Differential variables:", kStateRows, torvo::NX},
                          {"Control variables:", kControlRows, torvo::NU}};
  for (const Block& b : blocks) {
    EXPECT_EQ(lines_[at++], "") << b.title;
    EXPECT_EQ(lines_[at++], b.title);
    EXPECT_EQ(lines_[at++], "[") << b.title;
    for (int k = 0; k < b.rows; ++k, ++at)
      EXPECT_TRUE(isRow(lines_[at], b.rowLength)) << b.title << " row " << k << ": " << lines_[at];
    EXPECT_EQ(lines_[at++], "]") << b.title;
    EXPECT_EQ(lines_[at++], "") << b.title;
  }
  // The first node of the final trajectory is the current state.
  EXPECT_EQ(lines_[kBannerLines + 2 * kIterations + 5 + 3], "\t1.000000e-01\t1.000000e-01\t1.000000e-01\t1.000000e-01");
}

TEST_F(RtiDemo, PrintedValuesAreThoseOfTheTenIterations) {
  size_t bannerEnd = 0;
  // If a newline is missing, npos + 1 wraps to 0, so substr stays in range and the comparison
  // reports the difference.
  for (int i = 0; i < kBannerLines; ++i) bannerEnd = run_.out.find('\n', bannerEnd) + 1;
  EXPECT_EQ(run_.out.substr(bannerEnd), replayAfterBanner());
}

// On Linux, writes to /dev/full fail for lack of space. Buffered output may meet that error only
// when it is flushed, so the program's status has to cover the flush too.
TEST(RtiDemoFailure, LostStandardOutputGivesNonZeroStatus) {
  const int raw = std::system((std::string("'") + RTI_DEMO_PATH + "' > /dev/full").c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << raw;
  EXPECT_NE(WEXITSTATUS(raw), 0);
}

}  // namespace
