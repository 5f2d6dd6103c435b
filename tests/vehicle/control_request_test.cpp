// The request function against scripted driver steps: order of the calls, the number of feedback
// and preparation steps for given tolerance sequences, the records it hands to the steps, and the
// rates it returns for failed, broken and out-of-bound iterates and for unusable arguments.
#include <gtest/gtest.h>

#include <array>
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
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kExact = 0.0;
constexpr int kSolved = 0;
// In the rate cases an iterate with status 58 still counts as usable, while 31 and 33 mean that
// its rates must not be returned.
constexpr int kLimitReached = 58;
constexpr int kCholeskyFailed = 31;
constexpr int kInfeasible = 33;

using Rates = std::array<double, 3>;  // U_0[0 .. 2]: phi_rate, alpha_rate, beta_rate

struct Script {
  // Must hold at least one value, because getKKT falls back to back(); status and rates may stay
  // empty.
  std::vector<double> kkt;  // tolerance after feedback step i (1-based); last value repeats
  std::vector<int> status;  // result of feedback step i; last value repeats; none: solved
  std::vector<Rates> rates;  // U_0[0 .. 2] after feedback step i; none: 0.01 i, 0.01 i + 0.001, ...
  std::string calls;        // I initializeSolver, P preparationStep, F feedbackStep, K getKKT
  int feedbackSteps = 0;
  bool recordsZeroAtInit = false;
  bool inputsWrittenBeforeFirstPreparation = false;
};
Script script;

// Compares bytes, not values, so padding and integer members count too, and a -0.0 would fail.
bool allZero(const void* data, std::size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Arguments of the request used throughout.
constexpr double kArgs[11] = {1.5, -2.5, -300.0, 10.0, 0.5, 0.2, 0.3, 0.4, 0.6, 200.0, 300.0};

// Arguments 0 to 8 become the state, followed by two zeros; arguments 9 and 10 fill the references
// twice over. With kArgs each Y row must read 200, 300, 200, 300, 0, 0, 0.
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
  // Taken at this moment because nothing but getControl can have cleared the byte pattern by now:
  // this function writes to neither record.
  script.recordsZeroAtInit = allZero(&torvoVariables, sizeof(torvoVariables)) &&
                             allZero(&torvoWorkspace, sizeof(torvoWorkspace));
  return 0;
}

void preparationStep(void) {
  // The search has to come before the 'P' is appended; afterwards it would find that letter and
  // the inputs would never be checked.
  if (script.calls.find('P') == std::string::npos) {
    script.inputsWrittenBeforeFirstPreparation = inputsAsRequested();
  }
  script.calls += 'P';
}

int feedbackStep(void) {
  script.calls += 'F';
  // Counted up before use, so this step and the getKKT call after it share one index: step 1 reads
  // entry 0.
  ++script.feedbackSteps;
  const std::size_t i = static_cast<std::size_t>(script.feedbackSteps) - 1;
  // Leave a recognisable first control row behind, within the control bounds.
  for (int c = 0; c < torvo::NU; ++c) {
    torvoVariables.U[c] = 0.01 * script.feedbackSteps + 0.001 * c;
  }
  // Replaces the first three controls only; the remaining ones keep the default pattern.
  if (!script.rates.empty()) {
    const Rates& r = i < script.rates.size() ? script.rates[i] : script.rates.back();
    for (int c = 0; c < 3; ++c) torvoVariables.U[c] = r[c];
  }
  if (script.status.empty()) return kSolved;
  // With two entries {31, 33}, step 1 gives 31 and steps 2 to 20 give 33.
  return i < script.status.size() ? script.status[i] : script.status.back();
}

double getKKT(void) {
  script.calls += 'K';
  // Before any feedback step the subtraction wraps to the largest size_t, which selects the last
  // value rather than reading out of range.
  const std::size_t i = static_cast<std::size_t>(script.feedbackSteps) - 1;
  return i < script.kkt.size() ? script.kkt[i] : script.kkt.back();
}

}  // extern "C"

namespace {

void request(const double* a, double out[3]) {
  getControl(&out[0], &out[1], &out[2], a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
             a[9], a[10]);
}

void runScript(const Script& s, double out[3]) {
  // Copied, so the caller's Script keeps only its inputs; the recordings are read from the global.
  script = s;
  // Leftovers of an earlier request must not survive.
  std::memset(&torvoVariables, 0x5a, sizeof(torvoVariables));
  std::memset(&torvoWorkspace, 0x5a, sizeof(torvoWorkspace));
  request(kArgs, out);
}

void runRequest(const std::vector<double>& kkt, double out[3]) {
  Script s;
  s.kkt = kkt;
  runScript(s, out);
}

// A loop that ends on tolerance skips the preparation after its last step, one that runs into the
// limit does not. Two steps give IPFKPFK in the first case and IPFKPFKP in the second.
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
  // Convergence and the limit fall on the same step here, so the count is 20 either way and only
  // the missing final 'P' shows that the tolerance ended the loop.
  std::vector<double> convergedAtTwenty(19, 1.0);
  convergedAtTwenty.push_back(1e-5);
  // A one-element list repeats: {1e-5} is small at step 1, which is ignored, and again at step 2,
  // which stops. In {1e-5, 1.0, 1e-5} the early small value must not be remembered, hence 3 steps.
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
  // The scripted third feedback step left U_0 = 0.03, 0.031, 0.032, 0.033, 0.034.
  EXPECT_EQ(out[0], 0.01 * 3);
  // Written as the same sum that feedbackStep forms, so that both round alike and the exact
  // comparison holds; the literal 0.031 might differ in the last bit.
  EXPECT_EQ(out[1], 0.01 * 3 + 0.001);
  EXPECT_EQ(out[2], 0.01 * 3 + 0.002);
}

// Control bounds of phi_rate, alpha_rate and beta_rate (pi is 3.14159265359).
constexpr Rates kLo = {-0.1, -3.14159265359, -1.570796326795};
constexpr Rates kHi = {0.1, 3.14159265359, 1.570796326795};
constexpr Rates kZero = {0.0, 0.0, 0.0};
// Outside the bounds in every component. Rates leaking from a failed QP would show up even if
// clamped, as 0.1 and not 0 in the first entry.
constexpr Rates kFarOut = {997.0, -1994.0, 1043.0};

struct RatesCase {
  const char* name;
  std::vector<int> status;
  std::vector<Rates> rates;
  std::vector<double> kkt;
  Rates expected;
  int feedbackSteps;
};

TEST(ControlRequestTest, ReturnsRatesOfTheLastUsableIterateWithinTheBounds) {
  const double rounding = 1e-13;  // what a solved QP may leave beyond a bound
  const double slack = 1e-9;      // beyond a bound by more, a rate is set to the bound
  // One non-finite rate discards the whole iterate: after {0.01, 0.02, 0.03}, the finite zeros of
  // {NaN, 0, 0} are not returned either. A failed status does not prolong the loop; only the
  // tolerance and the limit decide the step count.
  const RatesCase cases[] = {
      {"every QP fails: zero rates", {kCholeskyFailed, kInfeasible}, {kFarOut}, {1.0}, kZero, 20},
      {"failed QPs after a solved one: the solved one's rates",
       {kCholeskyFailed, kSolved, kInfeasible},
       {kFarOut, {0.05, -1.0, 1.0}, kFarOut},
       {1.0, 1.0, 1.0, 1e-5},
       {0.05, -1.0, 1.0},
       4},
      {"limit of working-set changes: its iterate is used",
       {kCholeskyFailed, kLimitReached},
       {kFarOut, {0.02, 0.5, -0.5}},
       {1.0, 1e-5},
       {0.02, 0.5, -0.5},
       2},
      {"a failed QP with a small tolerance ends the loop with zero rates",
       {kCholeskyFailed},
       {kFarOut},
       {1e-5},
       kZero,
       2},
      {"solved beyond the bounds: set to the bounds",
       {kSolved},
       {{0.5, -4.0, 2.0}},
       {1.0, 1e-5},
       {kHi[0], kLo[1], kHi[2]},
       2},
      {"solved far below the bounds", {kSolved}, {kFarOut, {-997.0, 1994.0, -1043.0}}, {1.0, 1e-5},
       {kLo[0], kHi[1], kLo[2]}, 2},
      {"rounding beyond a bound is kept",
       {kSolved},
       {{kHi[0] + rounding, kLo[1] - rounding, kHi[2]}},
       {1.0, 1e-5},
       {kHi[0] + rounding, kLo[1] - rounding, kHi[2]},
       2},
      {"just within the slack of 1e-9 beyond a bound: kept",
       {kSolved},
       {{kHi[0] + 0.9e-9, kLo[1] - 0.9e-9, kLo[2] - 0.9e-9}},
       {1.0, 1e-5},
       {kHi[0] + 0.9e-9, kLo[1] - 0.9e-9, kLo[2] - 0.9e-9},
       2},
      {"between 1e-9 and 1e-8 beyond a bound: set to the bound",
       {kSolved},
       {{kHi[0] + 2e-9, kLo[1] - 5e-9, kHi[2] + 9e-9}},
       {1.0, 1e-5},
       {kHi[0], kLo[1], kHi[2]},
       2},
      {"non-finite rates of a solved QP are not used",
       {kSolved},
       {{0.01, 0.02, 0.03}, {kNaN, 0.0, 0.0}, {0.0, kInf, 0.0}},
       {1.0, 1.0, 1e-5},
       {0.01, 0.02, 0.03},
       3},
      {"nothing usable but NaN", {kSolved}, {{kNaN, -kInf, kNaN}}, {1.0}, kZero, 20},
  };
  for (const RatesCase& c : cases) {
    Script s;
    s.status = c.status;
    s.rates = c.rates;
    s.kkt = c.kkt;
    double out[3];
    runScript(s, out);
    EXPECT_EQ(script.feedbackSteps, c.feedbackSteps) << c.name;
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(out[r], c.expected[r]) << c.name << ", rate " << r;
      // Leaves the whole test at the first non-finite rate, so later cases do not run.
      ASSERT_TRUE(std::isfinite(out[r])) << c.name;
      // Checks the bounds independently of the expected column, which guards the table too. The
      // slack is needed because rates up to 1e-9 beyond a bound are returned unchanged.
      EXPECT_LE(out[r], kHi[r] + slack) << c.name << ", rate " << r;
      EXPECT_GE(out[r], kLo[r] - slack) << c.name << ", rate " << r;
    }
  }
}

// A non-finite argument: the request still clears the records and sets them up, runs the
// preparation step (which reads no argument), then solves nothing and gives zero rates.
TEST(ControlRequestTest, NonFiniteArgumentStopsBeforeTheFirstFeedbackStep) {
  const double values[] = {kNaN, kInf, -kInf};
  for (int a = 0; a < 11; ++a) {
    for (const double value : values) {
      double args[11];
      std::memcpy(args, kArgs, sizeof(args));
      args[a] = value;
      // Set up by hand because runScript always sends kArgs.
      script = Script{};
      // Would end a normal request after two feedback steps, so a log of just "IP" shows that the
      // argument stopped it.
      script.kkt = {1e-5};
      std::memset(&torvoVariables, 0x5a, sizeof(torvoVariables));
      std::memset(&torvoWorkspace, 0x5a, sizeof(torvoWorkspace));
      // Neither zero nor within any bound, so an output left unwritten fails the check below.
      double out[3] = {7.0, 7.0, 7.0};
      request(args, out);
      EXPECT_EQ(script.calls, "IP") << "argument " << a << " = " << value;
      EXPECT_TRUE(script.recordsZeroAtInit) << "argument " << a << " = " << value;
      // The state and the references hold the arguments, the bad one included.
      const double* written = a < 9 ? torvoVariables.X0 + a : torvoVariables.YN + (a - 9);
      // Compared as bytes because NaN is unequal to itself. Argument 9 is looked up in YN[0],
      // argument 10 in YN[1].
      EXPECT_EQ(std::memcmp(written, &args[a], sizeof(double)), 0)
          << "argument " << a << " = " << value;
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out[r], kExact) << "argument " << a << " = " << value << ", rate " << r;
      }
    }
  }
}

}  // namespace
