// Construction, getters, reset and copies of both solver classes: what each of them must set,
// clear or carry over, checked on solved objects against the values they held before.

#include <gtest/gtest.h>

#include <vector>

#include "QProblem.hpp"
#include "QProblemB.hpp"

namespace {

constexpr double kStale = 7.0;  // marks entries that must be overwritten or must stay

// Republishes base members so that tests can force a phase and compare the internal arrays with
// what the public calls deliver.
class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::choleskyFactor;
  using QProblemB::dualSolution;
  using QProblemB::hotstartCount;
  using QProblemB::phase;
  using QProblemB::primalSolution;
};

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::choleskyFactor;
  using QProblem::constraintProducts;
  using QProblem::dualSolution;
  using QProblem::hotstartCount;
  using QProblem::orthonormalBasis;
  using QProblem::phase;
  using QProblem::primalSolution;
  using QProblem::reverseTriangularFactor;
};

// Bounds-only: H = [[4, 1], [1, 3]], g = (-8, -1.5), 0 <= x <= 1: x0 at its upper bound, x1 = 1/6.
const double kHB[4] = {4, 1, 1, 3};
// With x0 held at 1, stationarity in x1 gives 1 + 3 * x1 - 1.5 = 0, hence x1 = 1/6. The gradient
// in x0 is then 4 + 1/6 - 8 < 0, so its upper bound stays active.
const double kGB[2] = {-8, -1.5};
const double kLbB[2] = {0, 0};
const double kUbB[2] = {1, 1};

// General: three variables, two rows; the first row is active at its lower side at the solution.
const double kH[9] = {2, 0.5, 0, 0.5, 2, 0.5, 0, 0.5, 2};
// Without the rows the minimiser is (-3/7, -2/7, -3/7), whose sum -8/7 lies below the 3 that the
// first row demands. Holding the sum at 3 gives x = (1.125, 0.75, 1.125), inside all bounds, a
// multiplier of 3.625 and the row products 3 and 0.375.
const double kG[3] = {1, 1, 1};
const double kA[6] = {1, 1, 1, 1, -1, 0};
const double kLb[3] = {-5, -5, -5};
const double kUb[3] = {5, 5, 5};
const double kLbA[2] = {3, -10};
const double kUbA[2] = {10, 10};

// Returns void because ASSERT_EQ needs it; a failure leaves only this helper and is recorded
// against the running test.
void solveBoundsOnly(ProbeB& qp) {
  int nWSR = 10;
  ASSERT_EQ(qp.init(kHB, kGB, kLbB, kUbB, nWSR, nullptr, nullptr), RV_SUCCESS);
}

void solveGeneral(Probe& qp) {
  int nWSR = 10;
  ASSERT_EQ(qp.init(kH, kG, kA, kLb, kUb, kLbA, kUbA, nWSR, nullptr, nullptr), RV_SUCCESS);
}

// Each phase is written into an object that is already solved, so its arrays hold a real solution
// and the phase alone decides whether a getter delivers. A refusal must leave the caller's buffer
// as it was.
TEST(SolverLifecycle, GettersDeliverOnlyInThePhasesWithASolution) {
  struct Case {
    SolverPhase phase;
    bool delivers;
  };
  const Case cases[] = {{PHASE_START, false},          {PHASE_SETUP, false},
                        {PHASE_AUXILIARY_READY, true}, {PHASE_ITERATING, false},
                        {PHASE_STEP_DONE, true},       {PHASE_SOLVED, true}};
  ProbeB bOnly(2);
  solveBoundsOnly(bOnly);
  Probe general(3, 2);
  solveGeneral(general);
  for (const Case& c : cases) {
    const returnValue expected = c.delivers ? RV_SUCCESS : RV_STANDARD_SOLVER_PROBLEMS;
    bOnly.phase = c.phase;
    std::vector<double> x(NV, kStale), y(NVC, kStale);
    EXPECT_EQ(bOnly.getPrimalSolution(x.data()), expected) << "bounds-only, phase " << c.phase;
    EXPECT_EQ(bOnly.getDualSolution(y.data()), expected) << "bounds-only, phase " << c.phase;
    for (int i = 0; i < NV; ++i) {
      const bool written = c.delivers && i < 2;
      EXPECT_EQ(x[i], written ? bOnly.primalSolution[i] : kStale) << "phase " << c.phase;
      EXPECT_EQ(y[i], written ? bOnly.dualSolution[i] : kStale) << "phase " << c.phase;
    }

    general.phase = c.phase;
    std::vector<double> gy(NVC, kStale), by(NVC, kStale);
    EXPECT_EQ(general.getDualSolution(gy.data()), expected) << "general, phase " << c.phase;
    // The bounds-only getter of the base part gives the bound multipliers only.
    EXPECT_EQ(static_cast<QProblemB&>(general).getDualSolution(by.data()), expected)
        << "general base, phase " << c.phase;
    for (int i = 0; i < NVC; ++i) {
      // Five entries are three bound multipliers followed by two for the rows. The base getter
      // stops after the first three, although it runs on the same object.
      EXPECT_EQ(gy[i], c.delivers && i < 5 ? general.dualSolution[i] : kStale)
          << "phase " << c.phase;
      EXPECT_EQ(by[i], c.delivers && i < 3 ? general.dualSolution[i] : kStale)
          << "phase " << c.phase;
    }
  }
}

// The handler is global, so a constructor acts on state shared with other solver objects. The
// settings are spoiled again before each construction; otherwise a constructor that resets nothing
// would pass on the work of the one before.
TEST(SolverLifecycle, ConstructionResetsTheMessageHandlerAndCopyingDoesNot) {
  MessageHandling* handler = getGlobalMessageHandler();
  int handle = 0;
  auto spoil = [&]() {
    handler->setErrorDisplay(VISIBILITY_HIDDEN);
    handler->setWarningDisplay(VISIBILITY_HIDDEN);
    handler->setInfoDisplay(VISIBILITY_HIDDEN);
    handler->setOutputHandle(&handle);
  };
  auto expectReset = [&](const char* what) {
    EXPECT_EQ(handler->getErrorDisplay(), VISIBILITY_SHOWN) << what;
    EXPECT_EQ(handler->getWarningDisplay(), VISIBILITY_SHOWN) << what;
    EXPECT_EQ(handler->getInfoDisplay(), VISIBILITY_SHOWN) << what;
    EXPECT_EQ(handler->getOutputHandle(), nullptr) << what;
    EXPECT_EQ(handler->getErrorTally(), 0) << what;
  };
  spoil();
  { QProblemB qp; }
  expectReset("QProblemB()");
  spoil();
  { QProblemB qp(2); }
  expectReset("QProblemB(2)");
  spoil();
  { QProblem qp; }
  expectReset("QProblem()");
  spoil();
  { QProblem qp(3, 2); }
  expectReset("QProblem(3, 2)");

  // The sources are built before spoil() because their own constructors reset the handler; built
  // later, they would wipe the settings that the copies must preserve.
  ProbeB sourceB(2);
  Probe source(3, 2);
  spoil();
  {
    QProblemB copyB(sourceB);
    QProblem copy(source);
  }
  EXPECT_EQ(handler->getErrorDisplay(), VISIBILITY_HIDDEN);
  EXPECT_EQ(handler->getOutputHandle(), &handle);
  // The handler outlives this test and still points at the local handle, so it is reset before
  // that variable goes out of scope.
  handler->reset();
}

TEST(SolverLifecycle, ResetZeroesTheUsedFactorBlocksOnly) {
  ProbeB bOnly(2);
  solveBoundsOnly(bOnly);
  // Marks whatever lies outside the leading 2 x 2 block, so that a reset clearing the whole array
  // would be caught too.
  for (int i = 0; i < NV * NV; ++i) {
    if (i % NV >= 2 || i / NV >= 2) bOnly.choleskyFactor[i] = kStale;
  }
  // Rules out a trivial pass: R(0,0) must hold something for reset to clear.
  ASSERT_NE(bOnly.choleskyFactor[0], 0.0);
  ASSERT_EQ(bOnly.reset(), RV_SUCCESS);
  EXPECT_EQ(bOnly.phase, PHASE_START);
  for (int i = 0; i < NV * NV; ++i) {
    const bool used = i % NV < 2 && i / NV < 2;
    EXPECT_EQ(bOnly.choleskyFactor[i], used ? 0.0 : kStale) << "bounds-only R entry " << i;
  }

  Probe general(3, 2);
  solveGeneral(general);
  for (int i = 0; i < NV * NV; ++i) {
    if (i % NV >= 3 || i / NV >= 3) {
      general.choleskyFactor[i] = kStale;
      general.orthonormalBasis[i] = kStale;
    }
    // T is marked outside 2 x 2, as this problem has two rows, while R and Q are used up to 3 x 3.
    if (i % NV >= 2 || i / NV >= 2) general.reverseTriangularFactor[i] = kStale;
  }
  ASSERT_EQ(general.reset(), RV_SUCCESS);
  EXPECT_EQ(general.phase, PHASE_START);
  for (int i = 0; i < NV * NV; ++i) {
    const bool used = i % NV < 3 && i / NV < 3;
    EXPECT_EQ(general.choleskyFactor[i], used ? 0.0 : kStale) << "R entry " << i;
    EXPECT_EQ(general.orthonormalBasis[i], used ? 0.0 : kStale) << "Q entry " << i;
    const bool usedT = i % NV < 2 && i / NV < 2;
    EXPECT_EQ(general.reverseTriangularFactor[i], usedT ? 0.0 : kStale) << "T entry " << i;
  }
}

TEST(SolverLifecycle, CopiesCarryTheHotstartCount) {
  ProbeB sourceB(2);
  solveBoundsOnly(sourceB);
  Probe source(3, 2);
  solveGeneral(source);
  for (int k = 0; k < 2; ++k) {
    int nWSR = 10;
    ASSERT_EQ(sourceB.hotstart(kGB, kLbB, kUbB, nWSR, nullptr), RV_SUCCESS);
    nWSR = 10;
    ASSERT_EQ(source.hotstart(kG, kLb, kUb, kLbA, kUbA, nWSR, nullptr), RV_SUCCESS);
  }
  ASSERT_EQ(sourceB.hotstartCount, 3);  // the one of init and two more
  ASSERT_EQ(source.hotstartCount, 3);

  ProbeB constructedB(sourceB);
  // The assignment targets have never been solved, so a count of 3 can only come from the source.
  ProbeB assignedB(2);
  assignedB = sourceB;
  Probe constructed(source);
  Probe assigned(3, 2);
  assigned = source;
  EXPECT_EQ(constructedB.hotstartCount, 3);
  EXPECT_EQ(assignedB.hotstartCount, 3);
  EXPECT_EQ(constructed.hotstartCount, 3);
  EXPECT_EQ(assigned.hotstartCount, 3);
}

TEST(SolverLifecycle, GeneralCopiesCarryEveryMultiplierAndConstraintProduct) {
  Probe source(3, 2);
  solveGeneral(source);
  // The active row's multiplier and both products are nonzero, so a missed copy shows.
  ASSERT_GT(source.dualSolution[3], 0.1);
  ASSERT_NE(source.constraintProducts[0], 0.0);
  ASSERT_NE(source.constraintProducts[1], 0.0);

  Probe assigned(3, 2);
  // Prefilling exposes entries that the assignment skips: they would still read 7 instead of the
  // source's value.
  for (double& y : assigned.dualSolution) y = kStale;
  for (double& p : assigned.constraintProducts) p = kStale;
  assigned = source;
  Probe constructed(source);
  for (const Probe* copy : {&assigned, &constructed}) {
    const char* what = copy == &assigned ? "assigned" : "copy-constructed";
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(copy->dualSolution[i], source.dualSolution[i]) << what << " multiplier " << i;
    }
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(copy->constraintProducts[c], source.constraintProducts[c]) << what << " row " << c;
    }
    // Five doubles are enough, since the getter writes nV + nC = 3 + 2 entries. Success also means
    // that the copy arrived in a phase that delivers.
    std::vector<double> y(5, kStale);
    ASSERT_EQ(copy->getDualSolution(y.data()), RV_SUCCESS) << what;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(y[i], source.dualSolution[i]) << what << " " << i;
  }
  // Assignment leaves entries past the five multipliers and two products alone. Only the assigned
  // object can show this, as the copy-constructed one was never prefilled.
  for (int i = 5; i < NVC; ++i) EXPECT_EQ(assigned.dualSolution[i], kStale) << "unused " << i;
  for (int c = 2; c < NC; ++c) EXPECT_EQ(assigned.constraintProducts[c], kStale) << "unused " << c;
}

}  // namespace
