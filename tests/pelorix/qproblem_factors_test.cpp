// Internals of QProblem: the factors Q, T, R after every working-set change, the independence
// repairs with the cycling guard, the guards of the working-set operations, and the result codes
// and phases of init. Built against the small instance (NV 6, NC 4).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "QProblem.hpp"
#include "index_list_reader.hpp"
#include "heap_guard.hpp"

namespace {

// As a tolerance, zero turns EXPECT_NEAR into an exact check, which R below its diagonal must
// pass. The same constant is the expected value of the cleared T entries.
constexpr double kExact = 0.0;
// An absolute tolerance, not a relative one. It fits because the entries of A, g and the
// orthonormal Q are at most about 1 in size; data on a larger scale would need another value.
constexpr double kRoundOff = 1e-12;
// Used in two ways: as the largest KKT residual accepted for a solution, and inside kktResidual as
// the size a multiplier must exceed before its bound or row has to be met with equality.
constexpr double kKkt = 1e-9;

// Opens the protected internals of QProblem to the checks.
class Probe : public QProblem {
 public:
  using QProblem::addBound;
  using QProblem::addConstraint;
  using QProblem::backsolveR;
  using QProblem::backsolveT;
  using QProblem::bounds;
  using QProblem::checkForIdentityHessian;
  using QProblem::choleskyFactor;
  using QProblem::constraintMatrix;
  using QProblem::constraintProducts;
  using QProblem::constraints;
  using QProblem::cyclingManager;
  using QProblem::dualSolution;
  using QProblem::gradient;
  using QProblem::hessian;
  using QProblem::hessianKind;
  using QProblem::hotstart_determineStepLength;
  using QProblem::hotstartCount;
  using QProblem::isInfeasible;
  using QProblem::lowerBounds;
  using QProblem::lowerConstraintBounds;
  using QProblem::orthonormalBasis;
  using QProblem::phase;
  using QProblem::primalSolution;
  using QProblem::QProblem;
  using QProblem::removeBound;
  using QProblem::removeConstraint;
  using QProblem::reverseTriangularFactor;
  using QProblem::setupCholeskyDecompositionProjected;
  using QProblem::setupQPdata;
  using QProblem::setupSubjectToType;
  using QProblem::setupTQfactorisation;
  using QProblem::stepLength;
  using QProblem::triangularSize;
  using QProblem::upperBounds;
  using QProblem::upperConstraintBounds;

  // Cholesky factor of the whole Hessian (every bound free, nothing active).
  returnValue factoriseAllFree() { return QProblemB::setupCholeskyDecomposition(); }

  // Q is stored by columns, while T, R, H and A are stored by rows. The stride is NV in all five,
  // even for an object built with fewer variables. The row index i is a variable number, not a
  // position in the free list; the column index is a position.
  double Q(int i, int j) const { return orthonormalBasis[j * NV + i]; }
  // Row i belongs to the i-th entry of the active list, not to constraint number i. Only the last
  // nAC of the triangularSize columns are in use: with size 4 and two active rows these are
  // columns 2 and 3, and the anti-diagonal runs through T(0,3) and T(1,2).
  double T(int i, int j) const { return reverseTriangularFactor[i * NV + j]; }
  double R(int i, int j) const { return choleskyFactor[i * NV + j]; }
  double H(int i, int j) const { return hessian[i * NV + j]; }
  double A(int i, int j) const { return constraintMatrix[i * NV + j]; }

  // The order of these lists carries meaning, because the columns of a fresh Q follow the free
  // list and the rows of T follow the active list. They are returned as copies, so a list taken
  // before an operation can be compared with the one after it.
  std::vector<int> freeList() const { return readIndexList(bounds.getFreeIndices()); }
  std::vector<int> activeList() const { return readIndexList(constraints.getActiveIndices()); }
  std::vector<int> fixedList() const { return readIndexList(bounds.getFixedIndices()); }
};

// H and A are stored by rows without gaps, at stride NV as randomData fills them. An object with
// nV variables reads them at stride nV, so the same arrays describe a different matrix to a
// smaller object.
struct Data {
  std::vector<double> H, g, A, lb, ub, lbA, ubA;
};

// Dense positive-definite H = M'M + I (or the identity) and a generic constraint matrix.
Data randomData(unsigned seed, bool identityHessian) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Data d;
  d.H.assign(NV * NV, 0.0);
  std::vector<double> M(NV * NV);
  // M is drawn even when the identity is asked for, so a given seed yields the same g and A with
  // either Hessian.
  for (double& m : M) m = u(rng);
  for (int i = 0; i < NV; ++i) {
    for (int j = 0; j < NV; ++j) {
      // M'M has no negative eigenvalue, so the 1 added on the diagonal lifts every eigenvalue of H
      // to at least 1. The Cholesky factor of H, and of Z'HZ for any orthonormal Z, therefore
      // exists whatever the seed.
      double s = (i == j) ? 1.0 : 0.0;
      if (!identityHessian) {
        for (int k = 0; k < NV; ++k) s += M[k * NV + i] * M[k * NV + j];
      }
      d.H[i * NV + j] = s;
    }
  }
  d.g.resize(NV);
  for (double& v : d.g) v = u(rng);
  d.A.resize(NC * NV);
  for (double& v : d.A) v = u(rng);
  // x = 0 lies strictly inside these bounds and inside the row limits of -1 and 1 set below, so an
  // instance is feasible until a test edits it.
  d.lb.assign(NV, -2.0);
  d.ub.assign(NV, 2.0);
  d.lbA.assign(NC, -1.0);
  d.ubA.assign(NC, 1.0);
  return d;
}

// Working set empty, every bound free, Q = I, R = chol(H); then phase as given.
void prepare(Probe& qp, const Data& d, SolverPhase phase) {
  // A failed ASSERT returns from this helper only; the calling test carries on with a
  // half-prepared object, and its later failures are then consequences of the first one reported.
  ASSERT_EQ(qp.setupQPdata(d.H.data(), d.g.data(), d.A.data(), d.lb.data(), d.ub.data(),
                           d.lbA.data(), d.ubA.data()),
            RV_SUCCESS);
  ASSERT_EQ(qp.checkForIdentityHessian(), RV_SUCCESS);
  ASSERT_EQ(qp.setupSubjectToType(), RV_SUCCESS);
  ASSERT_EQ(qp.bounds.setupAllFree(), RV_SUCCESS);
  ASSERT_EQ(qp.constraints.setupAllInactive(), RV_SUCCESS);
  ASSERT_EQ(qp.setupTQfactorisation(), RV_SUCCESS);
  ASSERT_EQ(qp.factoriseAllFree(), RV_SUCCESS);
  // The phase is set by hand because the set-up steps are called one by one instead of through
  // init, and the working-set operations check it before they act. The tests pair PHASE_ITERATING
  // with update BOOL_TRUE and PHASE_SETUP with BOOL_FALSE.
  qp.phase = phase;
}

// Q orthonormal on the free rows; A(AC) Q(FR, Z) = 0 and A(AC) Q(FR, Y) = T (zeros left of the
// anti-diagonal included); R upper triangular of order nZ with R'R = Z'HZ.
void expectFactorsConsistent(const Probe& qp, const std::string& context) {
  const std::vector<int> FR = qp.freeList();
  const std::vector<int> AC = qp.activeList();
  const int nFR = static_cast<int>(FR.size());
  const int nAC = static_cast<int>(AC.size());
  // The first nZ columns of Q span the null space Z of the active rows, the remaining nAC columns
  // the range space Y. With six free variables and two active rows, Z is columns 0 to 3 and Y is
  // columns 4 and 5.
  const int nZ = nFR - nAC;
  // This is the smaller of the two problem dimensions and stays fixed for the object, 4 for 6
  // variables and 4 constraints. The used part of T is pushed against its right edge, so every T
  // column below is counted from sizeT and not from 0.
  const int sizeT = qp.triangularSize;
  ASSERT_GE(nZ, 0) << context;

  for (int i = 0; i < nFR; ++i) {
    for (int j = 0; j < nFR; ++j) {
      double s = 0.0;
      // Only the rows of free variables enter the sum. The rows of Q that belong to fixed
      // variables are not examined.
      for (int v : FR) s += qp.Q(v, i) * qp.Q(v, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, kRoundOff) << context << ": Q'Q(" << i << "," << j << ")";
    }
  }
  for (int k = 0; k < nAC; ++k) {
    for (int j = 0; j < nFR; ++j) {
      double s = 0.0;
      for (int v : FR) s += qp.A(AC[k], v) * qp.Q(v, j);
      // Column j of the product maps to T column sizeT - nAC + (j - nZ). With sizeT 4, nAC 2 and
      // nZ 4, column 5 is compared with T column 3, while columns 0 to 3 must vanish because Z
      // lies in the null space of the active rows.
      const double expected = (j < nZ) ? 0.0 : qp.T(k, sizeT - nAC + (j - nZ));
      EXPECT_NEAR(s, expected, kRoundOff) << context << ": A Q at row " << k << " column " << j;
      // The product check alone would accept a T that equals A Q but is not triangular. So the
      // entries left of the anti-diagonal column sizeT - 1 - k are tested separately: with two
      // active rows that is T(0,2), and row 1 has none.
      if (j >= nZ && sizeT - nAC + (j - nZ) < sizeT - 1 - k) {
        EXPECT_NEAR(qp.T(k, sizeT - nAC + (j - nZ)), 0.0, kRoundOff)
            << context << ": T not reverse triangular at row " << k;
      }
    }
    // A vanishing anti-diagonal entry means that the active rows are dependent on the free
    // variables. A triangular solve with T divides by these entries.
    EXPECT_GT(std::fabs(qp.T(k, sizeT - 1 - k)), 1e-8) << context << ": T anti-diagonal " << k;
  }
  for (int i = 0; i < nZ; ++i) {
    // The entries below the diagonal must be exactly zero, so an update has to store zeros there
    // and may not leave the round-off of a rotation behind.
    for (int j = 0; j < i; ++j) {
      EXPECT_NEAR(qp.R(i, j), 0.0, kExact)
          << context << ": R below diagonal (" << i << "," << j << ")";
    }
  }
  for (int i = 0; i < nZ; ++i) {
    for (int j = 0; j < nZ; ++j) {
      // The product R'R is compared instead of R itself, because a row of R may change sign under
      // a rotation without the factorisation becoming wrong.
      double rtr = 0.0;
      for (int k = 0; k < nZ; ++k) rtr += qp.R(k, i) * qp.R(k, j);
      double zhz = 0.0;
      for (int v : FR) {
        for (int w : FR) zhz += qp.Q(v, i) * qp.H(v, w) * qp.Q(w, j);
      }
      EXPECT_NEAR(rtr, zhz, 1e-10) << context << ": R'R - Z'HZ at (" << i << "," << j << ")";
    }
  }
}

// The leading n x n block of a matrix with row stride NV (the part the set-up initialises).
std::vector<double> leadingBlock(const double* m, int n) {
  // Rows are copied one at a time because the stride stays NV: for n = 4 and NV = 6 the last two
  // entries of each row are skipped. The result is an independent copy, fit for an exact
  // comparison after a later operation.
  std::vector<double> block;
  for (int i = 0; i < n; ++i) block.insert(block.end(), m + i * NV, m + i * NV + n);
  return block;
}

enum class Op { AddBound, AddConstraint, RemoveBound, RemoveConstraint };

struct Change {
  Op op;
  // A variable number for the two bound operations and a constraint number for the two constraint
  // operations.
  int number;
  // Read only when something is added; apply drops it for removals, where the value in the table
  // merely shows the status that results.
  SubjectToStatus status;
  const char* what;
};

// With update BOOL_TRUE an addition keeps R current and may repair a dependent working set. With
// BOOL_FALSE a dependent element is refused and R has to be factorised afterwards.
returnValue apply(Probe& qp, const Change& c, BooleanType update) {
  switch (c.op) {
    case Op::AddBound:
      return qp.addBound(c.number, c.status, update);
    case Op::AddConstraint:
      return qp.addConstraint(c.number, c.status, update);
    case Op::RemoveBound:
      return qp.removeBound(c.number, update);
    case Op::RemoveConstraint:
      return qp.removeConstraint(c.number, update);
  }
  return RV_ERROR_NOT_KNOWN;
}

// Every kind of update: first add (empty T), add with T (range sweep), last-in-list add (no
// swap), removal of the first, a middle and the last active row, bound removals with and
// without active constraints, down to nZ = 0 and back.
const Change kSequence[] = {
    {Op::AddConstraint, 1, STATUS_AT_LOWER, "add constraint 1 into empty T"},
    {Op::AddConstraint, 3, STATUS_AT_UPPER, "add constraint 3"},
    {Op::AddConstraint, 0, STATUS_AT_LOWER, "add constraint 0"},
    {Op::AddConstraint, 2, STATUS_AT_LOWER, "add constraint 2, every row active"},
    {Op::AddBound, 5, STATUS_AT_LOWER, "add bound 5 with four active rows"},
    {Op::RemoveConstraint, 1, STATUS_INACTIVE, "remove constraint 1, first of four rows"},
    {Op::RemoveBound, 5, STATUS_INACTIVE, "remove bound 5 with three active rows"},
    {Op::RemoveConstraint, 0, STATUS_INACTIVE, "remove constraint 0, second of three rows"},
    {Op::RemoveConstraint, 3, STATUS_INACTIVE, "remove constraint 3"},
    {Op::RemoveConstraint, 2, STATUS_INACTIVE, "remove constraint 2, T empty again"},
    {Op::AddConstraint, 0, STATUS_AT_LOWER, "add constraint 0 into empty T again"},
    {Op::AddConstraint, 2, STATUS_AT_UPPER, "add constraint 2"},
    {Op::AddBound, 1, STATUS_AT_LOWER, "add bound 1 with two active rows"},
    {Op::AddBound, 4, STATUS_AT_UPPER, "add bound 4, last in the free list"},
    {Op::AddConstraint, 3, STATUS_AT_LOWER, "add constraint 3, nZ becomes 1"},
    {Op::AddBound, 0, STATUS_AT_UPPER, "add bound 0, first in the free list, nZ becomes 0"},
    {Op::RemoveConstraint, 2, STATUS_INACTIVE, "remove constraint 2 from the middle"},
    {Op::RemoveBound, 1, STATUS_INACTIVE, "remove bound 1 with active rows"},
    {Op::AddConstraint, 1, STATUS_AT_LOWER, "add constraint 1"},
    {Op::RemoveConstraint, 1, STATUS_INACTIVE, "remove constraint 1, last row"},
    {Op::RemoveConstraint, 0, STATUS_INACTIVE, "remove constraint 0, first row"},
    {Op::RemoveConstraint, 3, STATUS_INACTIVE, "remove constraint 3, the only row"},
    {Op::RemoveBound, 4, STATUS_INACTIVE, "remove bound 4 without active rows"},
    {Op::AddConstraint, 2, STATUS_AT_LOWER, "add constraint 2 again"},
    {Op::RemoveBound, 0, STATUS_INACTIVE, "remove bound 0"},
};

// One object goes through the whole sequence, so each entry relies on the state left by the one
// before and the order cannot be changed freely. nZ starts at 6, falls to 2 with all four rows
// active, reaches 0 when bounds 0, 1 and 4 meet three active rows, and ends at 5 with only row 2
// active. Checking after every entry names the update that first breaks a factor.
TEST(QProblemFactors, UpdatesKeepInvariantsThroughEveryKindOfChange) {
  struct Case {
    const char* name;
    unsigned seed;
    bool identity;
  };
  const Case cases[] = {{"dense Hessian", 7u, false},
                        {"another dense Hessian", 11u, false},
                        {"identity Hessian", 3u, true}};
  for (const Case& k : cases) {
    Probe qp(NV, NC);
    prepare(qp, randomData(k.seed, k.identity), PHASE_ITERATING);
    ASSERT_EQ(qp.hessianKind, k.identity ? HESSIAN_IDENTITY : HESSIAN_GENERAL) << k.name;
    expectFactorsConsistent(qp, std::string(k.name) + ": start");
    const std::vector<double> startR = leadingBlock(qp.choleskyFactor, NV);
    for (const Change& c : kSequence) {
      const std::string context = std::string(k.name) + ": " + c.what;
      ASSERT_EQ(apply(qp, c, BOOL_TRUE), RV_SUCCESS) << context;
      expectFactorsConsistent(qp, context);
      // With an identity Hessian R is the identity and no update touches it.
      if (k.identity) {
        EXPECT_EQ(leadingBlock(qp.choleskyFactor, NV), startR) << context;
      }
    }
    // A copy carries consistent factors.
    Probe copy(NV, NC);
    // The target already has its own empty working set and start factors, so the assignment must
    // replace lists, factors and triangularSize together. Row 2 is still active at this point, so
    // T is not empty in the copy.
    copy = qp;
    expectFactorsConsistent(copy, std::string(k.name) + ": copy");
  }
}

// The repair of a dependent constraint removes the active row it depends on, keeps
// A'y_constraints + y_bounds, and the cycling guard then refuses the repair that would undo it.
TEST(QProblemFactors, ConstraintRepairRemovesDependentRowAndGuardsAgainstCycling) {
  struct Case {
    const char* name;
    SubjectToStatus status;
    double multiplier;     // of constraint 0 before the repair
    double newMultiplier;  // of constraint 1 after it: row 1 = 2 row 0
  };
  const Case cases[] = {{"lower side", STATUS_AT_LOWER, 3.0, 1.5},
                        {"upper side", STATUS_AT_UPPER, -3.0, -1.5}};
  for (const Case& k : cases) {
    Data d = randomData(5u, false);
    // Row 1 is twice row 0, so the share 3.0 * row 0 in the stationarity condition equals 1.5 *
    // row 1. That is where the expected new multipliers 1.5 and -1.5 come from.
    for (int j = 0; j < NV; ++j) d.A[1 * NV + j] = 2.0 * d.A[0 * NV + j];
    Probe qp(NV, NC);
    prepare(qp, d, PHASE_ITERATING);
    ASSERT_EQ(qp.addConstraint(0, k.status, BOOL_TRUE), RV_SUCCESS) << k.name;
    // Multipliers of the constraints follow those of the NV bounds in dualSolution. The value is
    // written by hand because no homotopy step has run that would have computed it, and the repair
    // needs it to choose the row to drop. Its sign fits the side: positive at the lower, negative
    // at the upper.
    qp.dualSolution[NV + 0] = k.multiplier;

    ASSERT_EQ(qp.addConstraint(1, k.status, BOOL_TRUE), RV_SUCCESS) << k.name;
    EXPECT_EQ(qp.constraints.getStatus(0), STATUS_INACTIVE) << k.name;
    EXPECT_EQ(qp.constraints.getStatus(1), k.status) << k.name;
    EXPECT_EQ(qp.dualSolution[NV + 0], 0.0) << k.name;
    EXPECT_NEAR(qp.dualSolution[NV + 1], k.newMultiplier, kRoundOff) << k.name;
    // Bounds and constraints have separate cycling records; the second argument picks between
    // them, BOOL_FALSE for constraints and BOOL_TRUE for bounds.
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(1, BOOL_FALSE), CYCLING_ADDED) << k.name;
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(0, BOOL_FALSE), CYCLING_REMOVED) << k.name;
    EXPECT_EQ(qp.isInfeasible, BOOL_FALSE) << k.name;
    expectFactorsConsistent(qp, std::string(k.name) + ": after repair");

    // Adding row 0 back would remove row 1 again: cycling.
    const double before = qp.dualSolution[NV + 1];
    // The records now read removed for row 0 and added for row 1, so the exchange in the other
    // direction is refused. The refusal sets isInfeasible but leaves the working set and the
    // multiplier of row 1 as they were.
    EXPECT_EQ(qp.addConstraint(0, k.status, BOOL_TRUE), RV_CONSTRAINT_ADD_INFEASIBLE) << k.name;
    EXPECT_EQ(qp.isInfeasible, BOOL_TRUE) << k.name;
    EXPECT_EQ(qp.constraints.getStatus(0), STATUS_INACTIVE) << k.name;
    EXPECT_EQ(qp.constraints.getStatus(1), k.status) << k.name;
    EXPECT_EQ(qp.dualSolution[NV + 1], before) << k.name;

    // Without the cycling record but with a multiplier of the wrong sign nothing is eligible.
    qp.cyclingManager.clearCyclingData();
    // The flag is still set from the refusal above. Without this reset the check of isInfeasible
    // below would pass on the old value.
    qp.isInfeasible = BOOL_FALSE;
    // On the lower side row 1 now carries -1.5, a sign that a row at its lower limit may not have.
    // With the records cleared, the refusal that follows can only come from the choice of the row
    // and not from the cycling guard.
    qp.dualSolution[NV + 1] = -k.newMultiplier;
    EXPECT_EQ(qp.addConstraint(0, k.status, BOOL_TRUE), RV_CONSTRAINT_ADD_INFEASIBLE) << k.name;
    EXPECT_EQ(qp.isInfeasible, BOOL_TRUE) << k.name;
    EXPECT_EQ(qp.activeList(), std::vector<int>{1}) << k.name;
    expectFactorsConsistent(qp, std::string(k.name) + ": after refused repairs");
  }
}

// A bound whose variable is pinned by an active row e_2: the repair releases the row and the
// bound takes over its multiplier.
TEST(QProblemFactors, BoundRepairReleasesTheRowThatPinsTheVariable) {
  Data d = randomData(9u, false);
  // Row 0 becomes the unit vector e_2. Once variable 2 is fixed, this row has no entry left on the
  // free variables, so bound 2 and row 0 cannot be in the working set together.
  for (int j = 0; j < NV; ++j) d.A[0 * NV + j] = (j == 2) ? 1.0 : 0.0;
  Probe qp(NV, NC);
  prepare(qp, d, PHASE_ITERATING);
  ASSERT_EQ(qp.addConstraint(0, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  ASSERT_EQ(qp.addConstraint(3, STATUS_AT_UPPER, BOOL_TRUE), RV_SUCCESS);
  // Bound 2 and row 0 have the same gradient e_2, so the 2.0 passes unchanged to the bound. Row 3
  // has no part in the dependence and has to keep its -0.5.
  qp.dualSolution[NV + 0] = 2.0;
  qp.dualSolution[NV + 3] = -0.5;

  ASSERT_EQ(qp.addBound(2, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  EXPECT_EQ(qp.bounds.getStatus(2), STATUS_AT_LOWER);
  EXPECT_EQ(qp.constraints.getStatus(0), STATUS_INACTIVE);
  EXPECT_EQ(qp.constraints.getStatus(3), STATUS_AT_UPPER);
  EXPECT_NEAR(qp.dualSolution[2], 2.0, kRoundOff);
  EXPECT_EQ(qp.dualSolution[NV + 0], 0.0);
  EXPECT_NEAR(qp.dualSolution[NV + 3], -0.5, kRoundOff);
  EXPECT_EQ(qp.cyclingManager.getCyclingStatus(2, BOOL_TRUE), CYCLING_ADDED);
  EXPECT_EQ(qp.cyclingManager.getCyclingStatus(0, BOOL_FALSE), CYCLING_REMOVED);
  expectFactorsConsistent(qp, "after the bound repair");
}

// Unit rows keep every rotation exact, so the two candidates of the repair tie exactly: the
// first active row wins.
TEST(QProblemFactors, RepairTieGoesToTheFirstActiveRow) {
  Data d = randomData(43u, false);
  for (int j = 0; j < NV; ++j) {
    d.A[0 * NV + j] = (j == 0) ? 1.0 : 0.0;
    d.A[1 * NV + j] = (j == 1) ? 1.0 : 0.0;
    d.A[2 * NV + j] = (j <= 1) ? 1.0 : 0.0;
  }
  Probe qp(NV, NC);
  prepare(qp, d, PHASE_ITERATING);
  ASSERT_EQ(qp.addConstraint(0, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  ASSERT_EQ(qp.addConstraint(1, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  // Row 2 is the sum of rows 0 and 1, and both carry the multiplier 1, so both ratios are 1 / 1.
  // Passing the amount 1 to row 2 brings both old multipliers to exactly 0; row 0 leaves, and row
  // 1 stays active with multiplier 0.
  qp.dualSolution[NV + 0] = 1.0;
  qp.dualSolution[NV + 1] = 1.0;

  ASSERT_EQ(qp.addConstraint(2, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  EXPECT_EQ(qp.activeList(), (std::vector<int>{1, 2}));
  EXPECT_EQ(qp.dualSolution[NV + 0], 0.0);
  EXPECT_EQ(qp.dualSolution[NV + 1], 0.0);
  EXPECT_EQ(qp.dualSolution[NV + 2], 1.0);
  expectFactorsConsistent(qp, "after the tied repair");
}

// Ratio test on the bounds of free variables: blocking element and status, the first minimum
// winning ties, and the cycling record surviving only steps of length <= EPS.
TEST(QProblemFactors, StepLengthPicksTheFirstBlockingBoundAndKeepsCyclingOnlyForTinySteps) {
  struct Case {
    const char* name;
    int atLower;  // variable sitting on its lower bound, -1 for none
    // Indexed by variable number; the call below wants the steps in free-list order.
    double step[NV];
    double tau;
    int index;
    SubjectToStatus status;
    bool recordKept;
  };
  const Case cases[] = {
      {"nothing blocks", -1, {0, 0, 0, 0, 0, 0}, 1.0, 0, STATUS_UNDEFINED, false},
      {"lower reached halfway, tie", -1, {0, -2, 0, 0, -2, 0}, 0.5, 1, STATUS_AT_LOWER, false},
      {"upper first", -1, {0, -2, 0, 4, 0, 0}, 0.25, 3, STATUS_AT_UPPER, false},
      {"end of the path does not block", -1, {1, 0, 0, 0, 0, 0}, 1.0, 0, STATUS_UNDEFINED, false},
      {"already at its bound", 2, {0, 0, -0.5, 4, 0, 0}, 0.0, 2, STATUS_AT_LOWER, true},
  };
  for (const Case& k : cases) {
    Data d = randomData(47u, false);
    // Starting from 0 between -1 and 1, a step of -2 meets the lower bound at 1 / 2 = 0.5 and a
    // step of 4 meets the upper bound at 1 / 4 = 0.25. A step of 1 arrives at ratio 1.0, which is
    // not below the full length and so does not block. A variable already at -1 and moving down
    // has ratio 0.
    d.lb.assign(NV, -1.0);
    d.ub.assign(NV, 1.0);
    d.A.assign(NC * NV, 0.0);  // inactive rows that never block
    Probe qp(NV, NC);
    prepare(qp, d, PHASE_ITERATING);
    for (int i = 0; i < NV; ++i) qp.primalSolution[i] = (i == k.atLower) ? -1.0 : 0.0;
    for (int c = 0; c < NC; ++c) qp.constraintProducts[c] = 0.0;
    // The record is planted on bound 3 before the step, so that the check at the end can tell
    // whether the step wiped it. Only the case with step length 0 may keep it.
    qp.cyclingManager.setCyclingStatus(3, BOOL_TRUE, CYCLING_ADDED);

    const std::vector<int> FR = qp.freeList();
    // The zero data passed four times leaves the step of the free variables as the only motion, so
    // the limits stand still along the path. One vector of the combined length is long enough for
    // bounds and constraints alike.
    const std::vector<double> zero(NVC, 0.0);
    std::vector<double> productStep(NC, 0.0);
    // No case expects -1 or STATUS_INACTIVE, so the call has to write both outputs even when
    // nothing blocks.
    int index = -1;
    SubjectToStatus status = STATUS_INACTIVE;
    BooleanType isBound = BOOL_FALSE;
    std::vector<double> stepFree(NV);
    for (int i = 0; i < NV; ++i) stepFree[i] = k.step[FR[i]];
    const std::vector<int> inactive = {0, 1, 2, 3};
    ASSERT_EQ(qp.hotstart_determineStepLength(FR.data(), nullptr, nullptr, inactive.data(),
                                              zero.data(), zero.data(), zero.data(), zero.data(),
                                              nullptr, stepFree.data(), nullptr, nullptr,
                                              productStep.data(), index, status, isBound),
              RV_SUCCESS)
        << k.name;
    // Exact comparison is possible because the distances and steps are small powers of two and
    // their quotients carry no rounding.
    EXPECT_EQ(qp.stepLength, k.tau) << k.name;
    EXPECT_EQ(index, k.index) << k.name;
    EXPECT_EQ(status, k.status) << k.name;
    EXPECT_EQ(isBound, k.status == STATUS_UNDEFINED ? BOOL_FALSE : BOOL_TRUE) << k.name;
    EXPECT_EQ(qp.cyclingManager.getCyclingStatus(3, BOOL_TRUE),
              k.recordKept ? CYCLING_ADDED : CYCLING_NONE)
        << k.name;
  }
}

// Without the repair a dependent element is refused and nothing changes; independent ones
// installed in the set-up phase give consistent factors once R is factorised afresh.
TEST(QProblemFactors, SetupAddsRefuseDependentElementsAndFactoriseAfresh) {
  Data d = randomData(13u, false);
  for (int j = 0; j < NV; ++j) {
    d.A[0 * NV + j] = (j == 2) ? 1.0 : 0.0;
    // Row 1 depends on row 3, and row 0 pins variable 2. That gives one dependent constraint and
    // one dependent bound to refuse once rows 0 and 3 are active.
    d.A[1 * NV + j] = 2.0 * d.A[3 * NV + j];
  }
  Probe qp(NV, NC);
  prepare(qp, d, PHASE_SETUP);
  // With BOOL_FALSE the additions change Q and T but do not bring R up to date. The consistency
  // check therefore has to wait until the projected Cholesky factor has been built.
  ASSERT_EQ(qp.addConstraint(0, STATUS_AT_LOWER, BOOL_FALSE), RV_SUCCESS);
  ASSERT_EQ(qp.addConstraint(3, STATUS_AT_LOWER, BOOL_FALSE), RV_SUCCESS);
  ASSERT_EQ(qp.addBound(4, STATUS_AT_UPPER, BOOL_FALSE), RV_SUCCESS);

  const int sizeT = qp.triangularSize;
  // The snapshots are compared exactly after the two refusals, so even a rotation that was applied
  // and then undone with round-off would show.
  const std::vector<double> Q = leadingBlock(qp.orthonormalBasis, NV);
  const std::vector<double> T = leadingBlock(qp.reverseTriangularFactor, sizeT);
  EXPECT_EQ(qp.addConstraint(1, STATUS_AT_LOWER, BOOL_FALSE), RV_CONSTRAINT_ADD_FAILED);
  EXPECT_EQ(qp.constraints.getStatus(1), STATUS_INACTIVE);
  EXPECT_EQ(qp.addBound(2, STATUS_AT_LOWER, BOOL_FALSE), RV_BOUND_ADD_FAILED);
  EXPECT_EQ(qp.bounds.getStatus(2), STATUS_INACTIVE);
  EXPECT_EQ(leadingBlock(qp.orthonormalBasis, NV), Q);
  EXPECT_EQ(leadingBlock(qp.reverseTriangularFactor, sizeT), T);

  ASSERT_EQ(qp.setupCholeskyDecompositionProjected(), RV_SUCCESS);
  // Bound 4 leaves five free variables and rows 0 and 3 are active, hence 5 - 2 = 3.
  EXPECT_EQ(qp.getNZ(), 5 - 2);
  expectFactorsConsistent(qp, "set-up adds");
}

// The set-up steps before the homotopy, each against the values they must leave.
TEST(QProblemFactors, SetupStepsLeaveTheStatedDataAndFactors) {
  constexpr double kStale = 7.0;  // marks entries a step must overwrite or must keep
  const Data d = randomData(53u, false);

  {  // no constraints: a null matrix is ignored; with constraints it is refused after H, g, lb, ub
    Probe none(3, 0);
    EXPECT_EQ(none.setupQPdata(d.H.data(), d.g.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
              RV_SUCCESS);
    Probe two(3, 2);
    EXPECT_EQ(two.setupQPdata(d.H.data(), d.g.data(), nullptr, d.lb.data(), d.ub.data(),
                              d.lbA.data(), d.ubA.data()),
              RV_INVALID_ARGUMENTS);
    for (int i = 0; i < 3; ++i) {
      // The source is read at stride 3 and stored at stride NV. Seen this way the first nine
      // entries of d.H are not a symmetric matrix, which does no harm here because the data is
      // only copied and never factorised.
      for (int j = 0; j < 3; ++j) EXPECT_EQ(two.H(i, j), d.H[i * 3 + j]) << i << "," << j;
      EXPECT_EQ(two.gradient[i], d.g[i]) << i;
      EXPECT_EQ(two.lowerBounds[i], d.lb[i]) << i;
      EXPECT_EQ(two.upperBounds[i], d.ub[i]) << i;
    }
  }
  {  // missing constraint sides are sides of 1e12: bounded rows, both no-side flags set
    Probe qp(3, 2);
    ASSERT_EQ(
        qp.setupQPdata(d.H.data(), d.g.data(), d.A.data(), nullptr, nullptr, nullptr, nullptr),
        RV_SUCCESS);
    ASSERT_EQ(qp.setupSubjectToType(), RV_SUCCESS);
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(qp.lowerConstraintBounds[c], -INFTY) << c;
      EXPECT_EQ(qp.upperConstraintBounds[c], INFTY) << c;
      // A side of exactly INFTY still counts as bounded. The guard test below has to go beyond it,
      // to 2e12, to obtain rows and variables that count as unbounded.
      EXPECT_EQ(qp.constraints.getType(c), TYPE_BOUNDED) << c;
    }
    EXPECT_EQ(qp.constraints.getNoLowerBounds(), BOOL_TRUE);
    EXPECT_EQ(qp.constraints.getNoUpperBounds(), BOOL_TRUE);
  }
  {  // free list (2, 0, 1): Q is the identity in list order, zero elsewhere in the used block
    Probe qp(3, 2);
    ASSERT_EQ(
        qp.setupQPdata(d.H.data(), d.g.data(), d.A.data(), nullptr, nullptr, nullptr, nullptr),
        RV_SUCCESS);
    ASSERT_EQ(qp.setupSubjectToType(), RV_SUCCESS);
    ASSERT_EQ(qp.bounds.setupAllFree(), RV_SUCCESS);
    ASSERT_EQ(qp.constraints.setupAllInactive(), RV_SUCCESS);
    // Variables 0 and 1 are taken out of the free list and put back, which appends them at the
    // end: (0, 1, 2) becomes (2), then (2, 0), then (2, 0, 1). An identity in list order now
    // differs from an identity in variable order.
    for (int v : {0, 1}) ASSERT_EQ(qp.bounds.moveFreeToFixed(v, STATUS_AT_LOWER), RV_SUCCESS);
    for (int v : {0, 1}) ASSERT_EQ(qp.bounds.moveFixedToFree(v), RV_SUCCESS);
    ASSERT_EQ(qp.freeList(), (std::vector<int>{2, 0, 1}));
    // The whole storage is filled with the marker, so a zero found later was written by the
    // set-up, and a surviving marker proves that an entry was left alone.
    for (double& q : qp.orthonormalBasis) q = kStale;
    for (double& t : qp.reverseTriangularFactor) t = kStale;
    ASSERT_EQ(qp.setupTQfactorisation(), RV_SUCCESS);
    // Column j has its 1 in the row of the j-th free variable: column 0 in row 2, column 1 in row
    // 0, column 2 in row 1.
    const double expectedQ[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(qp.Q(i, j), expectedQ[i][j]) << i << "," << j;
      EXPECT_EQ(qp.Q(i, 3), kStale) << "outside the used block";
    }
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) EXPECT_EQ(qp.T(i, j), kExact) << i << "," << j;
    }
    EXPECT_EQ(qp.T(0, 2), kStale) << "outside the used block";
  }
  {  // identity Hessian: R is the identity of order nV, whatever nZ is
    Data unit = randomData(53u, true);
    Probe qp(NV, NC);
    prepare(qp, unit, PHASE_SETUP);
    ASSERT_EQ(qp.hessianKind, HESSIAN_IDENTITY);
    ASSERT_EQ(qp.addConstraint(0, STATUS_AT_LOWER, BOOL_FALSE), RV_SUCCESS);
    ASSERT_EQ(qp.addBound(1, STATUS_AT_UPPER, BOOL_FALSE), RV_SUCCESS);
    // With one bound fixed and one row active nZ is 5 - 1 = 4, yet all six rows and columns must
    // be rewritten as the identity.
    for (double& r : qp.choleskyFactor) r = kStale;
    ASSERT_EQ(qp.setupCholeskyDecompositionProjected(), RV_SUCCESS);
    for (int i = 0; i < NV; ++i) {
      for (int j = 0; j < NV; ++j) EXPECT_EQ(qp.R(i, j), i == j ? 1.0 : 0.0) << i << "," << j;
    }
  }
  {  // no null space: R stays zero, and the solves with an empty R or T write nothing
    Probe qp(NV, NC);
    prepare(qp, d, PHASE_SETUP);
    const std::vector<double> rhs(NV, 1.0);
    std::vector<double> out(NV, kStale);
    // No row is active yet, so the system in T has order 0. The call has to succeed and leave the
    // marker values in out.
    EXPECT_EQ(qp.backsolveT(rhs.data(), BOOL_FALSE, out.data()), RV_SUCCESS);
    EXPECT_EQ(qp.backsolveT(rhs.data(), BOOL_TRUE, out.data()), RV_SUCCESS);
    for (int c = 0; c < NC; ++c) {
      ASSERT_EQ(qp.addConstraint(c, STATUS_AT_LOWER, BOOL_FALSE), RV_SUCCESS) << c;
    }
    // Each fixed bound lowers nZ by one. Four active rows on six variables leave nZ = 2, so the
    // loop ends after bounds 0 and 1.
    for (int v = 0; qp.getNZ() > 0; ++v) {
      ASSERT_EQ(qp.addBound(v, STATUS_AT_LOWER, BOOL_FALSE), RV_SUCCESS) << v;
    }
    for (double& r : qp.choleskyFactor) r = kStale;
    ASSERT_EQ(qp.setupCholeskyDecompositionProjected(), RV_SUCCESS);
    EXPECT_EQ(leadingBlock(qp.choleskyFactor, NV), std::vector<double>(NV * NV, 0.0));
    EXPECT_EQ(qp.backsolveR(rhs.data(), BOOL_TRUE, out.data()), RV_SUCCESS);
    EXPECT_EQ(qp.backsolveR(rhs.data(), BOOL_FALSE, out.data()), RV_SUCCESS);
    EXPECT_EQ(out, std::vector<double>(NV, kStale));
  }
}

// Guards in their order; a refused operation changes nothing.
TEST(QProblemFactors, GuardsRefuseInOrderAndChangeNothing) {
  Probe qp(NV, NC);
  prepare(qp, randomData(17u, false), PHASE_ITERATING);
  ASSERT_EQ(qp.addConstraint(0, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  ASSERT_EQ(qp.addBound(1, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  // These copies are the reference for the whole table. All cases share one object, so a refused
  // call that changed something would also disturb the cases after it.
  const std::vector<double> R = leadingBlock(qp.choleskyFactor, NV);
  const std::vector<double> Q = leadingBlock(qp.orthonormalBasis, NV);
  const std::vector<int> free = qp.freeList();
  const std::vector<int> active = qp.activeList();

  struct Case {
    const char* name;
    SolverPhase phase;
    Op op;
    int number;
    returnValue code;
  };
  // Numbers out of range get the code of a wrong status, except in removeBound, which has a code
  // of its own for them. The last two entries fix the order of the guards: in PHASE_SOLVED,
  // removing an inactive constraint reports the phase, while removing a free bound reports the
  // status.
  const Case cases[] = {
      {"add active constraint", PHASE_ITERATING, Op::AddConstraint, 0,
       RV_CONSTRAINT_ALREADY_ACTIVE},
      {"add constraint -1", PHASE_ITERATING, Op::AddConstraint, -1, RV_CONSTRAINT_ALREADY_ACTIVE},
      {"add constraint nC", PHASE_ITERATING, Op::AddConstraint, NC, RV_CONSTRAINT_ALREADY_ACTIVE},
      {"add fixed bound", PHASE_ITERATING, Op::AddBound, 1, RV_BOUND_ALREADY_ACTIVE},
      {"add bound nV", PHASE_ITERATING, Op::AddBound, NV, RV_BOUND_ALREADY_ACTIVE},
      {"remove inactive constraint", PHASE_ITERATING, Op::RemoveConstraint, 2,
       RV_CONSTRAINT_NOT_ACTIVE},
      {"remove constraint nC", PHASE_ITERATING, Op::RemoveConstraint, NC, RV_CONSTRAINT_NOT_ACTIVE},
      {"remove free bound", PHASE_ITERATING, Op::RemoveBound, 0, RV_BOUND_NOT_ACTIVE},
      {"remove bound nV", PHASE_ITERATING, Op::RemoveBound, NV, RV_BOUND_REMOVE_FAILED},
      {"add constraint before set-up", PHASE_START, Op::AddConstraint, 2, RV_ERROR_NOT_KNOWN},
      {"add bound when ready", PHASE_AUXILIARY_READY, Op::AddBound, 3, RV_ERROR_NOT_KNOWN},
      {"remove constraint after a step", PHASE_STEP_DONE, Op::RemoveConstraint, 0,
       RV_ERROR_NOT_KNOWN},
      {"remove bound when solved", PHASE_SOLVED, Op::RemoveBound, 1, RV_ERROR_NOT_KNOWN},
      {"remove inactive constraint, phase first", PHASE_SOLVED, Op::RemoveConstraint, 2,
       RV_ERROR_NOT_KNOWN},
      {"remove free bound, status first", PHASE_SOLVED, Op::RemoveBound, 0, RV_BOUND_NOT_ACTIVE},
  };
  for (const Case& k : cases) {
    // The phase is forced for this one call only and set back right after it, so each case starts
    // from the same iterating object.
    qp.phase = k.phase;
    EXPECT_EQ(apply(qp, {k.op, k.number, STATUS_AT_UPPER, k.name}, BOOL_TRUE), k.code) << k.name;
    qp.phase = PHASE_ITERATING;
    EXPECT_EQ(qp.freeList(), free) << k.name;
    EXPECT_EQ(qp.activeList(), active) << k.name;
    EXPECT_EQ(leadingBlock(qp.choleskyFactor, NV), R) << k.name;
    EXPECT_EQ(leadingBlock(qp.orthonormalBasis, NV), Q) << k.name;
  }

  // Only unbounded elements left to add.
  Data unbounded = randomData(19u, false);
  unbounded.lb.assign(NV, -2e12);
  unbounded.ub.assign(NV, 2e12);
  unbounded.lbA.assign(NC, -2e12);
  unbounded.ubA.assign(NC, 2e12);
  Probe open(NV, NC);
  prepare(open, unbounded, PHASE_ITERATING);
  // Nothing is active here: the code also covers the case where no bounded constraint is left that
  // could be added. The same holds for the bounds in the next check.
  EXPECT_EQ(open.addConstraint(0, STATUS_AT_LOWER, BOOL_TRUE), RV_ALL_CONSTRAINTS_ACTIVE);
  EXPECT_EQ(open.addBound(0, STATUS_AT_LOWER, BOOL_TRUE), RV_ALL_BOUNDS_ACTIVE);
}

TEST(QProblemFactors, BacksolveTSolvesWithTheUsedReverseTriangularBlock) {
  Probe qp(NV, NC);
  prepare(qp, randomData(23u, false), PHASE_ITERATING);
  // Three active rows out of a possible four leave column 0 of T unused, so a solve that counted
  // its columns from 0 instead of from sizeT - n would give wrong results.
  for (int c = 0; c < 3; ++c)
    ASSERT_EQ(qp.addConstraint(c, STATUS_AT_LOWER, BOOL_TRUE), RV_SUCCESS);
  const int n = 3;
  const int sizeT = qp.triangularSize;
  const double b[n] = {0.5, -1.25, 2.0};
  for (BooleanType transposed : {BOOL_FALSE, BOOL_TRUE}) {
    double a[n] = {0.0, 0.0, 0.0};
    ASSERT_EQ(qp.backsolveT(b, transposed, a), RV_SUCCESS);
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int m = 0; m < n; ++m) {
        // The plain system sums along row i of T, the transposed one down column sizeT - n + i. In
        // the plain system with sizeT 4, row 0 has only T(0,3), so a[2] = b[0] / T(0,3) comes
        // first and the other unknowns follow from it.
        s += (transposed == BOOL_TRUE ? qp.T(m, sizeT - n + i) : qp.T(i, sizeT - n + m)) * a[m];
      }
      EXPECT_NEAR(s, b[i], kRoundOff) << "transposed " << transposed << " row " << i;
    }
  }
}

// KKT conditions of the solver's iterate against the original data.
double kktResidual(const Data& d, const double* x, const double* y) {
  double worst = 0.0;
  // Satisfied inequalities arrive as negative numbers and are dropped because the maximum starts
  // at 0. The limits can therefore be passed as signed differences without a test.
  auto bump = [&worst](double v) { worst = std::fmax(worst, v); };
  for (int i = 0; i < NV; ++i) {
    // Stationarity reads H x + g - y_bounds - A'y_constraints = 0, with the bound multipliers in
    // the first NV entries of y and the constraint multipliers after them.
    double r = d.g[i] - y[i];
    for (int j = 0; j < NV; ++j) r += d.H[i * NV + j] * x[j];
    for (int c = 0; c < NC; ++c) r -= d.A[c * NV + i] * y[NV + c];
    bump(std::fabs(r));
    bump(d.lb[i] - x[i]);
    bump(x[i] - d.ub[i]);
    // A positive multiplier requires the lower bound to be met, a negative one the upper. With y =
    // 0.3, x = -1.5 and lb = -2 the residual is 0.5; a multiplier within 1e-9 of zero demands
    // nothing.
    if (y[i] > kKkt) bump(std::fabs(x[i] - d.lb[i]));
    if (y[i] < -kKkt) bump(std::fabs(x[i] - d.ub[i]));
  }
  for (int c = 0; c < NC; ++c) {
    double ax = 0.0;
    for (int j = 0; j < NV; ++j) ax += d.A[c * NV + j] * x[j];
    bump(d.lbA[c] - ax);
    bump(ax - d.ubA[c]);
    if (y[NV + c] > kKkt) bump(std::fabs(ax - d.lbA[c]));
    if (y[NV + c] < -kKkt) bump(std::fabs(ax - d.ubA[c]));
  }
  return worst;
}

// Result codes, phases, getters and nWSR of init, as the result table gives them.
TEST(QProblemFactors, InitResultsAndPhases) {
  constexpr int kLimit = 3 * (NV + NC);
  struct Case {
    const char* name;
    void (*edit)(Data&);
    int nWSR;
    bool nullHessian, nullMatrix;
    returnValue code;
    SolverPhase phase;
    // Tells whether the getters hand out an iterate. They do so from the finished auxiliary QP
    // onward, also after a limit or an infeasible end, but not when init stops in PHASE_START or
    // PHASE_SETUP.
    bool delivers;
    int nWSRAfter;  // -1: not checked
  };
  // nWSR goes in as the limit and comes out as the number of changes made. Where init gives up
  // before the homotopy the limit of 30 is left as it was, while crossing bounds are found before
  // any change and report 0.
  const Case cases[] = {
      {"solvable",
       [](Data& d) {
         // The unconstrained minimiser is proportional to g, so it moves eight times as far from
         // the origin and the limits come into play.
         for (double& g : d.g) g *= 8.0;
       },
       kLimit, false, false, RV_SUCCESS, PHASE_SOLVED, true, -1},
      {"no iterations", [](Data&) {}, 0, false, false, RV_RECALCULATION_LIMIT,
       PHASE_AUXILIARY_READY, true, 0},
      {"null Hessian", [](Data&) {}, kLimit, true, false, RV_INVALID_ARGUMENTS, PHASE_START, false,
       kLimit},
      {"null constraint matrix", [](Data&) {}, kLimit, false, true, RV_INVALID_ARGUMENTS,
       PHASE_START, false, kLimit},
      {"zero Hessian", [](Data& d) { d.H.assign(NV * NV, 0.0); }, kLimit, false, false,
       RV_INIT_CHOLESKY_FAILED, PHASE_SETUP, false, kLimit},
      {"crossing bounds",
       [](Data& d) {
         d.lb[0] = 3.0;
         d.ub[0] = 1.0;
       },
       kLimit, false, false, RV_INIT_INFEASIBLE, PHASE_STEP_DONE, true, 0},
      {"contradicting rows",
       [](Data& d) {
         for (int j = 0; j < NV; ++j) d.A[1 * NV + j] = d.A[0 * NV + j];
         // Rows 0 and 1 are equal, and the same product would have to be at least 0.5 and at most
         // -0.5.
         d.lbA[0] = 0.5;
         d.ubA[0] = INFTY;
         d.lbA[1] = -INFTY;
         d.ubA[1] = -0.5;
       },
       kLimit, false, false, RV_INIT_INFEASIBLE, PHASE_STEP_DONE, true, -1},
      {"equality row at 5",
       [](Data& d) {
         // With x confined to [-2, 2] a row with entries below 1 in size need not reach the value
         // 5; opening the bounds removes that obstacle.
         d.lb.assign(NV, -INFTY);
         d.ub.assign(NV, INFTY);
         d.lbA[2] = 5.0;
         d.ubA[2] = 5.0;
       },
       kLimit, false, false, RV_SUCCESS, PHASE_SOLVED, true, -1},
      {"duplicated equality rows, auxiliary QP",
       [](Data& d) {
         for (int j = 0; j < NV; ++j) d.A[3 * NV + j] = d.A[1 * NV + j];
         // Rows 1 and 3 are now the same equality. The limit of 0 stops init right after the
         // auxiliary QP, where the installed working set can be read before any change.
         d.lbA[1] = d.ubA[1] = 0.25;
         d.lbA[3] = d.ubA[3] = 0.25;
       },
       0, false, false, RV_RECALCULATION_LIMIT, PHASE_AUXILIARY_READY, true, 0},
  };
  for (const Case& k : cases) {
    Data d = randomData(29u, false);
    k.edit(d);
    Probe qp(NV, NC);
    int nWSR = k.nWSR;
    // The 7.0 marks both outputs, so a getter that refuses can be shown to have written nothing.
    std::vector<double> x(NV, 7.0), y(NVC, 7.0);
    // The count is taken after the object and all vectors exist, so only an allocation made during
    // init can change it.
    const long allocations = heap_guard::allocationCount();
    const returnValue r = qp.init(k.nullHessian ? nullptr : d.H.data(), d.g.data(),
                                  k.nullMatrix ? nullptr : d.A.data(), d.lb.data(), d.ub.data(),
                                  d.lbA.data(), d.ubA.data(), nWSR, nullptr, nullptr);
    EXPECT_EQ(heap_guard::allocationCount(), allocations) << k.name;
    EXPECT_EQ(r, k.code) << k.name;
    EXPECT_EQ(qp.phase, k.phase) << k.name;
    if (k.nWSRAfter >= 0) {
      EXPECT_EQ(nWSR, k.nWSRAfter) << k.name;
    }
    EXPECT_EQ(qp.getPrimalSolution(x.data()), k.delivers ? RV_SUCCESS : RV_STANDARD_SOLVER_PROBLEMS)
        << k.name;
    EXPECT_EQ(qp.getDualSolution(y.data()), k.delivers ? RV_SUCCESS : RV_STANDARD_SOLVER_PROBLEMS)
        << k.name;
    if (!k.delivers) {
      EXPECT_EQ(x, std::vector<double>(NV, 7.0)) << k.name;
      EXPECT_EQ(y, std::vector<double>(NVC, 7.0)) << k.name;
    }
    if (k.code == RV_SUCCESS) {
      EXPECT_LT(kktResidual(d, x.data(), y.data()), kKkt) << k.name;
      expectFactorsConsistent(qp, k.name);
    }
    if (k.phase == PHASE_AUXILIARY_READY) {
      // Auxiliary QP: x = 0, active equalities at 0, the other sides 1000 away.
      EXPECT_EQ(x, std::vector<double>(NV, 0.0)) << k.name;
      for (int c = 0; c < NC; ++c) {
        // Equality is judged on the original data, because the auxiliary QP has replaced the
        // stored sides. The duplicate row 3 also gets sides of 0 although it is not in the working
        // set.
        const bool equality = d.lbA[c] == d.ubA[c];
        EXPECT_EQ(qp.lowerConstraintBounds[c], equality ? 0.0 : -BOUNDRELAXATION) << k.name;
        EXPECT_EQ(qp.upperConstraintBounds[c], equality ? 0.0 : BOUNDRELAXATION) << k.name;
      }
      // Of two equal equality rows only the first is installed.
      EXPECT_EQ(qp.activeList(), d.lbA[1] == d.ubA[1] ? std::vector<int>{1} : std::vector<int>{})
          << k.name;
    }
  }
}

// A limit below the changes needed stops with the iterate of the last step; a later hotstart
// continues from there to the solution.
TEST(QProblemFactors, RecalculationLimitLeavesAnIntermediateSolutionToContinueFrom) {
  Data d = randomData(31u, false);
  for (double& g : d.g) g *= 8.0;
  Probe full(NV, NC);
  int needed = 3 * (NV + NC);
  ASSERT_EQ(full.init(d.H.data(), d.g.data(), d.A.data(), d.lb.data(), d.ub.data(), d.lbA.data(),
                      d.ubA.data(), needed, nullptr, nullptr),
            RV_SUCCESS);
  // With only one change needed the reduced limit would be 0, and init would stop at the auxiliary
  // QP without taking a step. At least two changes make sure that the limit strikes in the middle
  // of the homotopy.
  ASSERT_GE(needed, 2);

  Probe qp(NV, NC);
  int limit = needed - 1;
  EXPECT_EQ(qp.init(d.H.data(), d.g.data(), d.A.data(), d.lb.data(), d.ub.data(), d.lbA.data(),
                    d.ubA.data(), limit, nullptr, nullptr),
            RV_RECALCULATION_LIMIT);
  EXPECT_EQ(limit, needed - 1);
  EXPECT_EQ(qp.phase, PHASE_STEP_DONE);
  // The limit may interrupt the iteration but not an update, so the factors must match the working
  // set at this point. The hotstart builds on them.
  expectFactorsConsistent(qp, "after the limit");

  int more = 3 * (NV + NC);
  EXPECT_EQ(
      qp.hotstart(d.g.data(), d.lb.data(), d.ub.data(), d.lbA.data(), d.ubA.data(), more, nullptr),
      RV_SUCCESS);
  std::vector<double> x(NV), y(NVC);
  ASSERT_EQ(qp.getPrimalSolution(x.data()), RV_SUCCESS);
  ASSERT_EQ(qp.getDualSolution(y.data()), RV_SUCCESS);
  EXPECT_LT(kktResidual(d, x.data(), y.data()), kKkt);
}

TEST(QProblemFactors, HotstartRefusesUnsolvedObjectsAndNullGradient) {
  Data d = randomData(37u, false);
  Probe fresh(NV, NC);
  int nWSR = 10;
  EXPECT_EQ(fresh.hotstart(d.g.data(), nullptr, nullptr, nullptr, nullptr, nWSR, nullptr),
            RV_PREVIOUS_QP_UNSOLVED);
  // A refused call does not count as a hotstart.
  EXPECT_EQ(fresh.hotstartCount, 0);

  Probe qp(NV, NC);
  ASSERT_EQ(qp.init(d.H.data(), d.g.data(), d.A.data(), d.lb.data(), d.ub.data(), d.lbA.data(),
                    d.ubA.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
  const int count = qp.hotstartCount;
  int limit = 10;
  EXPECT_EQ(
      qp.hotstart(nullptr, d.lb.data(), d.ub.data(), d.lbA.data(), d.ubA.data(), limit, nullptr),
      RV_INVALID_ARGUMENTS);
  // The refusal leaves the limit, the counter and PHASE_SOLVED as they were, so the solved object
  // keeps its state.
  EXPECT_EQ(limit, 10);
  EXPECT_EQ(qp.hotstartCount, count);
  EXPECT_EQ(qp.phase, PHASE_SOLVED);
}

TEST(QProblemFactors, ConstructionSizesAreClampedToValidRanges) {
  struct Case {
    int nV, nC;
    int variables, constraints, sizeT;
  };
  // Variables are clamped to 1..NV and constraints to 0..NC, and the size of T is the smaller of
  // the two results. So 0 x 3 becomes 1 x 3 with size 1, and 4 x -2 becomes 4 x 0 with size 0.
  const Case cases[] = {{NV, NC, NV, NC, NV < NC ? NV : NC},
                        {0, 3, 1, 3, 1},
                        {4, -2, 4, 0, 0},
                        {NV + 1, NC + 5, NV, NC, NV < NC ? NV : NC}};
  for (const Case& k : cases) {
    Probe qp(k.nV, k.nC);
    EXPECT_EQ(qp.bounds.getVariableCount(), k.variables) << k.nV << " x " << k.nC;
    EXPECT_EQ(qp.constraints.getConstraintCount(), k.constraints) << k.nV << " x " << k.nC;
    EXPECT_EQ(qp.triangularSize, k.sizeT) << k.nV << " x " << k.nC;
    EXPECT_EQ(qp.phase, PHASE_START);
  }
  // A clamped object would solve another problem than the one asked for: it refuses to solve.
  Data d = randomData(41u, false);
  for (const Case& k : {cases[1], cases[2], cases[3]}) {
    Probe qp(k.nV, k.nC);
    int nWSR = 3 * (NV + NC);
    EXPECT_EQ(qp.init(d.H.data(), d.g.data(), d.A.data(), d.lb.data(), d.ub.data(), d.lbA.data(),
                      d.ubA.data(), nWSR, nullptr, nullptr),
              RV_INVALID_ARGUMENTS)
        << k.nV << " x " << k.nC;
    EXPECT_EQ(nWSR, 3 * (NV + NC));
    EXPECT_EQ(qp.phase, PHASE_START);
    // The clamped size is reported before the missing solution: an unsolved object of valid size
    // answers the same call with RV_PREVIOUS_QP_UNSOLVED, as the hotstart test above shows.
    EXPECT_EQ(qp.hotstart(d.g.data(), d.lb.data(), d.ub.data(), d.lbA.data(), d.ubA.data(), nWSR,
                          nullptr),
              RV_INVALID_ARGUMENTS);
  }
  // The full capacity is a valid size and solves.
  Probe qp(NV, NC);
  int nWSR = 3 * (NV + NC);
  ASSERT_EQ(qp.init(d.H.data(), d.g.data(), d.A.data(), d.lb.data(), d.ub.data(), d.lbA.data(),
                    d.ubA.data(), nWSR, nullptr, nullptr),
            RV_SUCCESS);
  std::vector<double> x(NV), y(NVC);
  qp.getPrimalSolution(x.data());
  qp.getDualSolution(y.data());
  // This also covers the two getters: had they written nothing, x and y would still be 0 and the
  // residual would be the largest entry of g in size.
  EXPECT_LT(kktResidual(d, x.data(), y.data()), kKkt);
}

}  // namespace
