// The request function against scripted driver steps: order of the calls, the number of feedback
// and preparation steps for given tolerance sequences, and the records it hands to the steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "torvo_common.h"

SolverVariables torvoVariables;
SolverWorkspace torvoWorkspace;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kExact = 0.0;

struct Script {
  std::vector<double> kkt;  // tolerance after feedback step i (1-based); last value repeats
  std::string calls;        // I initializeSolver, P preparationStep, F feedbackStep, K getKKT
  int feedbackSteps = 0;
  bool recordsZeroAtInit = false;
  bool inputsWrittenBeforeFirstPreparation = false;
};
Script script;

bool allZero(const void* data, std::size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Arguments of the request used throughout.
constexpr double kArgs[11] = {1.5, -2.5, -300.0, 10.0, 0.5, 0.2, 0.3, 0.4, 0.6, 200.0, 300.0};

bool inputsAsRequested() {
  const double* a = kArgs;
  for (int k = 0; k < torvo::N; ++k) {
    const double* y = torvoVariables.Y + k * torvo::NY;
    const double expected[torvo::NY] = {a[9], a[10], a[9], a[10], 0.0, 0.0, 0.0};
    for (int j = 0; j < torvo::NY; ++j) {
      if (y[j] != expected[j]) return false;
    }
  }
  const double yn[torvo::NYN] = {a[9], a[10], a[9], a[10]};
  const double x0[torvo::NX] = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], 0.0, 0.0};
  return std::memcmp(torvoVariables.YN, yn, sizeof(yn)) == 0 &&
         std::memcmp(torvoVariables.X0, x0, sizeof(x0)) == 0;
}

}  // namespace

extern "C" {

int initializeSolver(void) {
  script.calls += 'I';
  script.recordsZeroAtInit = allZero(&torvoVariables, sizeof(torvoVariables)) &&
                             allZero(&torvoWorkspace, sizeof(torvoWorkspace));
  return 0;
}

void preparationStep(void) {
  if (script.calls.find('P') == std::string::npos) {
    script.inputsWrittenBeforeFirstPreparation = inputsAsRequested();
  }
  script.calls += 'P';
}

int feedbackStep(void) {
  script.calls += 'F';
  ++script.feedbackSteps;
  // Leave a recognisable first control row behind.
  for (int c = 0; c < torvo::NU; ++c) torvoVariables.U[c] = 10.0 * script.feedbackSteps + c;
  return 31;
}

double getKKT(void) {
  script.calls += 'K';
  const std::size_t i = static_cast<std::size_t>(script.feedbackSteps) - 1;
  return i < script.kkt.size() ? script.kkt[i] : script.kkt.back();
}

}  // extern "C"

namespace {

void runRequest(const std::vector<double>& kkt, double out[3]) {
  script = Script{};
  script.kkt = kkt;
  // Leftovers of an earlier request must not survive.
  std::memset(&torvoVariables, 0x5a, sizeof(torvoVariables));
  std::memset(&torvoWorkspace, 0x5a, sizeof(torvoWorkspace));
  const double* a = kArgs;
  getControl(&out[0], &out[1], &out[2], a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
             a[9], a[10]);
}

std::string expectedCalls(int feedbackSteps, bool endsOnTolerance) {
  std::string calls = "IP";
  for (int i = 1; i <= feedbackSteps; ++i) {
    calls += "FK";
    if (i < feedbackSteps || !endsOnTolerance) calls += 'P';
  }
  return calls;
}

struct LoopCase {
  const char* name;
  std::vector<double> kkt;
  int feedbackSteps;
  bool endsOnTolerance;
};

TEST(ControlRequestTest, FeedbackStepCountFollowsTolerance) {
  std::vector<double> convergedAtTwenty(19, 1.0);
  convergedAtTwenty.push_back(1e-5);
  const LoopCase cases[] = {
      {"small from the start: never stops after the first step", {1e-5}, 2, true},
      {"small at step 2 only", {1.0, 1e-5}, 2, true},
      {"small at step 3", {1.0, 1.0, 1e-5}, 3, true},
      {"small, large, small", {1e-5, 1.0, 1e-5}, 3, true},
      {"never small: limit", {1.0}, 20, false},
      {"exactly 1e-4 is not converged", {1e-4}, 20, false},
      {"just below 1e-4", {1.0, std::nextafter(1e-4, 0.0)}, 2, true},
      {"NaN is not converged", {kNaN}, 20, false},
      {"NaN, then small", {kNaN, kNaN, kNaN, 1e-9}, 4, true},
      {"converged at the twentieth step", convergedAtTwenty, 20, true},
  };
  for (const LoopCase& c : cases) {
    double out[3];
    runRequest(c.kkt, out);
    EXPECT_EQ(script.feedbackSteps, c.feedbackSteps) << c.name;
    EXPECT_EQ(script.calls, expectedCalls(c.feedbackSteps, c.endsOnTolerance)) << c.name;
  }
}

TEST(ControlRequestTest, ClearsRecordsAndWritesReferencesAndState) {
  double out[3];
  runRequest({1.0, 1e-5}, out);
  EXPECT_TRUE(script.recordsZeroAtInit);
  EXPECT_TRUE(script.inputsWrittenBeforeFirstPreparation);
  EXPECT_TRUE(inputsAsRequested()) << "references and state must stay as written";
  EXPECT_EQ(torvoVariables.X0[9], kExact);
  EXPECT_EQ(torvoVariables.X0[10], kExact);
}

TEST(ControlRequestTest, ReturnsFirstThreeControlsOfTheLastIterate) {
  double out[3];
  runRequest({1.0, 1.0, 1e-5}, out);
  // The scripted third feedback step left U_0 = 30, 31, 32, 33, 34.
  EXPECT_EQ(out[0], 30.0);
  EXPECT_EQ(out[1], 31.0);
  EXPECT_EQ(out[2], 32.0);
}

}  // namespace
