// Failures of SolutionAnalysis in both forms: an index list that cannot be read gives
// RV_HOMOTOPY_INTERNAL_ERROR, a failing step direction its own code, and neither writes a row.

#include <gtest/gtest.h>

#include <vector>

#include "SolutionAnalysis.hpp"

namespace {

constexpr double kSentinel = 12345.0;  // fills the output; a failure must leave it

class ProbeB : public QProblemB {
 public:
  explicit ProbeB(int nV) : QProblemB(nV) {}
  using QProblemB::bounds;
  using QProblemB::choleskyFactor;
};

class Probe : public QProblem {
 public:
  Probe(int nV, int nC) : QProblem(nV, nC) {}
  using QProblem::bounds;
  using QProblem::constraints;
};

// A negative number in a list breaks its chain: reading the list then fails.
void breakList(const Indexlist* list) {
  ASSERT_EQ(const_cast<Indexlist*>(list)->addNumber(-1), RV_SUCCESS);
}

// H = diag(2, 4), g = (1, -40), x1 <= 1: x0 free, x1 fixed at its upper bound.
const double kH[4] = {2, 0, 0, 4};
const double kG[2] = {1, -40};
const double kLb[2] = {-10, -10};
const double kUb[2] = {10, 1};

void solveBoundsOnly(ProbeB& qp) {
  int nWSR = 10;
  ASSERT_EQ(qp.init(kH, kG, kLb, kUb, nWSR, nullptr, nullptr), RV_SUCCESS);
  ASSERT_EQ(qp.bounds.getFixedCount(), 1);
}

// g = (4, -40) and the row x0 + x1 <= -1.5, which is active: x = (-2.5, 1).
void solveGeneral(Probe& qp) {
  const double A[2] = {1, 1};
  const double lbA[1] = {-10};
  const double ubA[1] = {-1.5};
  const double g[2] = {4, -40};
  int nWSR = 10;
  ASSERT_EQ(qp.init(kH, g, A, kLb, kUb, lbA, ubA, nWSR, nullptr, nullptr), RV_SUCCESS);
  ASSERT_EQ(qp.constraints.getActiveCount(), 1);
}

bool untouched(const std::vector<double>& out) {
  for (double v : out) {
    if (v != kSentinel) return false;
  }
  return true;
}

TEST(SolutionAnalysisFailures, BoundsOnlyFormStopsAtAFailedRow) {
  ProbeB qp(2);
  solveBoundsOnly(qp);
  qp.choleskyFactor[0] = 0.0;  // R(0,0): every solve with R now divides by zero
  std::vector<double> out(NV * NV, kSentinel);
  SolutionAnalysis analysis;
  EXPECT_EQ(analysis.getHessianInverse(static_cast<QProblemB*>(&qp), out.data()),
            RV_CHOLESKY_ABORTED);
  EXPECT_TRUE(untouched(out));
}

TEST(SolutionAnalysisFailures, UnreadableListsWriteNothing) {
  SolutionAnalysis analysis;
  for (int broken : {0, 1}) {
    ProbeB qp(2);
    solveBoundsOnly(qp);
    breakList(broken == 0 ? qp.bounds.getFreeIndices() : qp.bounds.getFixedIndices());
    std::vector<double> out(NV * NV, kSentinel);
    EXPECT_EQ(analysis.getHessianInverse(static_cast<QProblemB*>(&qp), out.data()),
              RV_HOMOTOPY_INTERNAL_ERROR)
        << "bounds-only, list " << broken;
    EXPECT_TRUE(untouched(out)) << "bounds-only, list " << broken;
  }
  for (int broken : {0, 1, 2}) {
    Probe qp(2, 1);
    solveGeneral(qp);
    const Indexlist* lists[] = {qp.bounds.getFreeIndices(), qp.bounds.getFixedIndices(),
                                qp.constraints.getActiveIndices()};
    breakList(lists[broken]);
    std::vector<double> out(NV * NV, kSentinel);
    EXPECT_EQ(analysis.getHessianInverse(static_cast<QProblem*>(&qp), out.data()),
              RV_HOMOTOPY_INTERNAL_ERROR)
        << "general, list " << broken;
    EXPECT_TRUE(untouched(out)) << "general, list " << broken;
  }
}

}  // namespace
