#include "QProblem.hpp"

#include <cmath>
#include <cstdio>

#include "Utils.hpp"

namespace {

const char* const kSourceFile = "pelorix/SRC/QProblem";

// Passes the code through the global handler and returns it, so that a caller can report and leave
// in one statement. The line is a parameter because __LINE__ written in here would name this
// helper instead of the place that failed.
returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

// Counterpart for messages that are not failures. The visibility is left to the caller because
// RV_LI_RESTORED is raised hidden while the other infos are shown.
returnValue raiseInfo(returnValue code, unsigned long line, VisibilityStatus visibility) {
  return getGlobalMessageHandler()->throwInfo(code, nullptr, nullptr, kSourceFile, line,
                                              visibility);
}

// Phases in which the primal and dual vectors belong to a completed step: the auxiliary QP is
// solved by construction, and after a finished step the iterate belongs to the data reached so
// far. During PHASE_ITERATING the vectors may be half updated, so getDualSolution() refuses.
bool hasSolution(SolverPhase phase) {
  return phase == PHASE_AUXILIARY_READY || phase == PHASE_STEP_DONE || phase == PHASE_SOLVED;
}

// The working set may change only while the auxiliary QP is built or inside a homotopy step.
bool allowsWorkingSetChange(SolverPhase phase) {
  return phase == PHASE_SETUP || phase == PHASE_ITERATING;
}

// STATUS_UNDEFINED counts as not active, just like STATUS_INACTIVE.
bool isActiveStatus(SubjectToStatus status) {
  return status == STATUS_AT_LOWER || status == STATUS_AT_UPPER;
}

// Bounds of one auxiliary element around its value v. False for a status that is not placed.
bool placeAuxiliaryBounds(SubjectToStatus status, SubjectToType type,
                          SubjectToStatus auxiliaryStatus, BooleanType useRelaxation, double v,
                          double& lower, double& upper) {
  const bool relax = (useRelaxation == BOOL_TRUE);
  // The limits are laid around v so that the current point fits the given status. With v = 2 and
  // relaxation on, a bounded element at its lower limit gets the interval from 2 to 2 +
  // BOUNDRELAXATION, and an equality gets 2 on both sides. Without relaxation the limit on the far
  // side keeps the value it had.
  switch (status) {
    case STATUS_AT_LOWER:
      lower = v;
      if (type == TYPE_EQUALITY) {
        upper = v;
      } else if (relax) {
        upper = v + BOUNDRELAXATION;
      }
      return true;
    case STATUS_AT_UPPER:
      upper = v;
      if (type == TYPE_EQUALITY) {
        lower = v;
      } else if (relax) {
        lower = v - BOUNDRELAXATION;
      }
      return true;
    case STATUS_INACTIVE:
      // Without relaxation an inactive element keeps its present limits, so the caller has to know
      // that v lies between them.
      if (!relax) return true;
      if (type == TYPE_EQUALITY) {
        lower = v;
        upper = v;
      } else if (auxiliaryStatus == STATUS_AT_LOWER) {
        // The element was meant to be active but was left out, for instance as linearly dependent.
        // Its limit is put right at v, so it starts out touching that limit although it is not in
        // the working set.
        lower = v;
        upper = v + BOUNDRELAXATION;
      } else if (auxiliaryStatus == STATUS_AT_UPPER) {
        lower = v - BOUNDRELAXATION;
        upper = v;
      } else {
        lower = v - BOUNDRELAXATION;
        upper = v + BOUNDRELAXATION;
      }
      return true;
    default:
      // STATUS_UNDEFINED ends up here with both limits untouched; the caller turns the false into
      // an error.
      return false;
  }
}

// Plane rotation written crossed: the first result goes to y's place, the second to x's place.
inline void applyPlaneRotationCrossed(double& x, double& y, double c, double s) {
  // Both results are computed before either is stored, since each needs the old x and y. With c =
  // 0.6, s = 0.8, x = 3 and y = 4 the first result is 5 and the second 0, so afterwards y holds 5
  // and x holds 0.
  const double first = c * x + s * y;
  const double second = -s * x + c * y;
  y = first;
  x = second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, copy, reset, accessors
// ---------------------------------------------------------------------------------------------

QProblem::QProblem() : QProblemB(), constraints(), cyclingManager() {
  constraints.init(0);
  triangularSize = 0;
  cyclingManager.init(0, 0);
}

QProblem::QProblem(int nV, int nC) : QProblemB(nV), constraints(), cyclingManager() {
  if (nC < 0) {
    raiseError(RV_INVALID_ARGUMENTS, __LINE__);
    nC = 0;
    sizeRefused = BOOL_TRUE;
  } else if (nC > NC) {
    // Every constraint array holds NC entries: refuse a larger size, stay consistent at capacity.
    raiseError(RV_INVALID_ARGUMENTS, __LINE__);
    nC = NC;
    sizeRefused = BOOL_TRUE;
  }
  constraints.init(nC);
  // The base has already replaced an invalid nV by 1 or NV.
  const int variables = bounds.getVariableCount();
  triangularSize = variables < nC ? variables : nC;
  cyclingManager.init(variables, nC);
}

QProblem::QProblem(const QProblem& rhs) : QProblemB(rhs), constraints(), cyclingManager() {
  copyConstrainedPart(rhs);
}

QProblem::~QProblem() {}

// copyConstrainedPart() takes its sizes from rhs, so the former dimensions of the target do not
// matter.
QProblem& QProblem::operator=(const QProblem& rhs) {
  if (this != &rhs) {
    QProblemB::operator=(rhs);
    copyConstrainedPart(rhs);
  }
  return *this;
}

void QProblem::copyConstrainedPart(const QProblem& rhs) {
  const int nV = rhs.bounds.getVariableCount();
  const int nC = rhs.constraints.getConstraintCount();
  for (int i = 0; i < nC; ++i) {
    for (int j = 0; j < nV; ++j) constraintMatrix[i * NV + j] = rhs.constraintMatrix[i * NV + j];
  }
  for (int i = 0; i < nC; ++i) lowerConstraintBounds[i] = rhs.lowerConstraintBounds[i];
  for (int i = 0; i < nC; ++i) upperConstraintBounds[i] = rhs.upperConstraintBounds[i];
  constraints = rhs.constraints;
  for (int i = 0; i < nV + nC; ++i) dualSolution[i] = rhs.dualSolution[i];
  triangularSize = rhs.triangularSize;
  for (int i = 0; i < triangularSize; ++i) {
    for (int j = 0; j < triangularSize; ++j) {
      reverseTriangularFactor[i * NV + j] = rhs.reverseTriangularFactor[i * NV + j];
    }
  }
  for (int j = 0; j < nV; ++j) {
    for (int i = 0; i < nV; ++i) orthonormalBasis[j * NV + i] = rhs.orthonormalBasis[j * NV + i];
  }
  for (int i = 0; i < nC; ++i) constraintProducts[i] = rhs.constraintProducts[i];
  cyclingManager = rhs.cyclingManager;
}

returnValue QProblem::reset() {
  const returnValue baseResult = QProblemB::reset();
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  constraints.init(nC);
  for (int i = 0; i < triangularSize; ++i) {
    for (int j = 0; j < triangularSize; ++j) matT(i, j) = 0.0;
  }
  for (int i = 0; i < nV; ++i) {
    for (int j = 0; j < nV; ++j) matQ(i, j) = 0.0;
  }
  const returnValue cyclingResult = cyclingManager.clearCyclingData();
  if (baseResult != RV_SUCCESS || cyclingResult != RV_SUCCESS) {
    return raiseError(RV_RESET_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

// Empty means never set up, not without active elements: a constraint with STATUS_INACTIVE already
// counts as occupied. init() relies on this to refuse a second set-up.
BooleanType QProblem::isWorkingSetEmpty() const {
  if (QProblemB::isWorkingSetEmpty() == BOOL_FALSE) return BOOL_FALSE;
  const int nC = constraints.getConstraintCount();
  for (int i = 0; i < nC; ++i) {
    if (constraints.getStatus(i) != STATUS_UNDEFINED) return BOOL_FALSE;
  }
  return BOOL_TRUE;
}

void QProblem::clearInactiveMultipliers() {
  QProblemB::clearInactiveMultipliers();
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  for (int i = 0; i < nC; ++i) {
    if (constraints.getStatus(i) == STATUS_INACTIVE && std::fabs(dualSolution[nV + i]) > ZERO) {
      dualSolution[nV + i] = 0.0;
    }
  }
}

// Dimension of the null space of the active constraints within the free variables: 5 free
// variables and 2 active constraints leave 3. The value follows the index lists, so during a
// working-set change it depends on whether the move between the lists has already happened.
int QProblem::getNZ() { return bounds.getFreeCount() - constraints.getActiveCount(); }

// A column of Q is contiguous, with stride NV between columns, so one call rotates it whole. Rows
// of fixed variables are rotated along, but results are taken from rows of free variables only,
// and removeBound() rewrites a row when its variable becomes free.
void QProblem::rotateQColumns(int xColumn, int yColumn, double c, double s) {
  applyPlaneRotations(&orthonormalBasis[xColumn * NV], &orthonormalBasis[yColumn * NV],
                      bounds.getVariableCount(), c, s);
}

// Keeps H(FR, FR) as a dense block, column j starting at C[j * NV], in the order of the free list.
// A list that changed by one index is patched in linear time; other changes rebuild the block. It
// has to be called before freeHessian is read, and the Hessian must not change while the count is
// valid.
void QProblem::updateFreeHessian(const int* FR, int nFR) {
  double* C = freeHessian;
  int* order = freeHessianOrder;
  const int count = freeHessianCount;
  int p = 0;  // first place where FR and the followed list differ
  const int common = (count < nFR) ? count : nFR;
  while (p < common && FR[p] == order[p]) ++p;

  // The order matters as much as the set, because row and column i of the block belong to FR[i].
  if (count >= 0 && count == nFR && p == nFR) return;
  // A variable freed by removeBound() stands at the end of the list, which leads here. The new row
  // and the new column are both read from H, so this patch does not rely on H being symmetric.
  if (count >= 0 && count == nFR - 1 && p == count) {
    // FR[count] appended.
    const int added = FR[count];
    for (int i = 0; i < count; ++i) {
      C[count * NV + i] = matH(FR[i], added);
      C[i * NV + count] = matH(added, FR[i]);
    }
    C[count * NV + count] = matH(added, added);
    order[count] = added;
    freeHessianCount = nFR;
    return;
  }
  // addBound() swaps the variable to be fixed with the last free one before it leaves, so the list
  // shrinks either by its last entry or by the last entry moving into the gap. A followed order
  // {0, 1, 2, 3} and a new list {0, 3, 2} give p = 1 and FR[1] = order[3], the second case.
  if (count >= 1 && count == nFR + 1) {
    const int last = count - 1;
    if (p == nFR) {  // the last one dropped
      // The block of the remaining indices is the leading part of the old one, so lowering the
      // count is enough.
      freeHessianCount = nFR;
      return;
    }
    bool movedLast = (FR[p] == order[last]);
    // The entries behind the gap must be unchanged as well; otherwise more than one place differs
    // and the patch would leave wrong rows behind.
    for (int i = p + 1; movedLast && i < nFR; ++i) movedLast = (FR[i] == order[i]);
    if (movedLast) {  // the last one took the place p of the dropped one
      for (int i = 0; i < nFR; ++i) {
        // Row and column p are overwritten from row and column last. The diagonal is left out and
        // set after the loop, because its value comes from place (last, last) and not from a mixed
        // entry.
        if (i == p) continue;
        C[p * NV + i] = C[last * NV + i];
        C[i * NV + p] = C[i * NV + last];
      }
      C[p * NV + p] = C[last * NV + last];
      order[p] = order[last];
      freeHessianCount = nFR;
      return;
    }
  }
  // Full rebuild, taken when the copy was marked stale or the list differs in more than the
  // patched ways.
  for (int j = 0; j < nFR; ++j) {
    for (int i = 0; i < nFR; ++i) C[j * NV + i] = matH(FR[i], FR[j]);
    order[j] = FR[j];
  }
  freeHessianCount = nFR;
}

bool QProblem::freeHessianFollows(const int* FR, int nFR) const {
  if (freeHessianCount != nFR) return false;
  for (int i = 0; i < nFR; ++i) {
    if (freeHessianOrder[i] != FR[i]) return false;
  }
  return true;
}

inline void QProblem::multiplyFreeHessian(const int* FR, int nFR, const double* x,
                                          const double* start, double* out) const {
  if (freeHessianFollows(FR, nFR)) {
    columnSums<false>(freeHessian, ContiguousIndices{0}, nFR, ContiguousIndices{0}, nFR, x, start,
                      out);
  } else {
    rowDots<false>(hessian, ListedIndices{FR}, nFR, ListedIndices{FR}, nFR, x, start, out);
  }
}

inline void QProblem::multiplyFreeHessianTransposed(const int* FR, int nFR, const double* x,
                                                    double* out) const {
  if (freeHessianFollows(FR, nFR)) {
    rowDots<false>(freeHessian, ContiguousIndices{0}, nFR, ContiguousIndices{0}, nFR, x, nullptr,
                   out);
  } else {
    columnSums<false>(hessian, ListedIndices{FR}, nFR, ListedIndices{FR}, nFR, x, nullptr, out);
  }
}

// dualOut needs room for nV + nC values, bounds first. Nothing is written when no solution is
// available, and that refusal is returned without being raised through the handler.
returnValue QProblem::getDualSolution(double* dualOut) const {
  if (!hasSolution(phase)) return RV_STANDARD_SOLVER_PROBLEMS;
  const int count = bounds.getVariableCount() + constraints.getConstraintCount();
  for (int i = 0; i < count; ++i) dualOut[i] = dualSolution[i];
  return RV_SUCCESS;
}

returnValue QProblem::checkKKTconditions() { return RV_SUCCESS; }

// ---------------------------------------------------------------------------------------------
// Data set-up and factorisations
// ---------------------------------------------------------------------------------------------

returnValue QProblem::setupQPdata(const double* hessian_, const double* gradient_,
                                  const double* constraintMatrix_, const double* lowerBounds_,
                                  const double* upperBounds_, const double* lowerConstraintBounds_,
                                  const double* upperConstraintBounds_) {
  if (QProblemB::setupQPdata(hessian_, gradient_, lowerBounds_, upperBounds_) != RV_SUCCESS) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  if (nC <= 0) return RV_SUCCESS;
  if (constraintMatrix_ == nullptr) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);

  for (int i = 0; i < nC; ++i) {
    for (int j = 0; j < nV; ++j) matA(i, j) = constraintMatrix_[i * nV + j];
  }
  for (int i = 0; i < nC; ++i) {
    lowerConstraintBounds[i] =
        (lowerConstraintBounds_ != nullptr) ? lowerConstraintBounds_[i] : -INFTY;
  }
  for (int i = 0; i < nC; ++i) {
    upperConstraintBounds[i] =
        (upperConstraintBounds_ != nullptr) ? upperConstraintBounds_[i] : INFTY;
  }
  return RV_SUCCESS;
}

returnValue QProblem::setupSubjectToType() {
  if (QProblemB::setupSubjectToType() != RV_SUCCESS) {
    return raiseError(RV_TYPE_SETUP_FAILED, __LINE__);
  }
  const int nC = constraints.getConstraintCount();

  // Assumes that no lower limit exists and withdraws this at the first one found.
  // hotstart_determineStepLength() uses the flag to leave the whole side out of its ratio test.
  constraints.setNoLowerBounds(BOOL_TRUE);
  for (int i = 0; i < nC; ++i) {
    if (lowerConstraintBounds[i] > -INFTY) {
      constraints.setNoLowerBounds(BOOL_FALSE);
      break;
    }
  }
  constraints.setNoUpperBounds(BOOL_TRUE);
  for (int i = 0; i < nC; ++i) {
    if (upperConstraintBounds[i] < INFTY) {
      constraints.setNoUpperBounds(BOOL_FALSE);
      break;
    }
  }

  int equalities = 0;
  int unbounded = 0;
  for (int i = 0; i < nC; ++i) {
    const double lower = lowerConstraintBounds[i];
    const double upper = upperConstraintBounds[i];
    if (lower < -INFTY && upper > INFTY) {
      constraints.setType(i, TYPE_UNBOUNDED);
      ++unbounded;
    } else if (lower > upper - BOUNDTOL) {
      // Limits closer together than BOUNDTOL are treated as one value. Such a constraint is
      // proposed for the working set even without a guess, and hotstart_determineStepLength() does
      // not let it leave, whatever the sign of its multiplier.
      constraints.setType(i, TYPE_EQUALITY);
      ++equalities;
    } else {
      constraints.setType(i, TYPE_BOUNDED);
    }
  }
  // The three counts add up to nC. addConstraint() compares the unbounded count with the number of
  // constraints that are not active to see whether anything is left to add.
  constraints.setEqualityCount(equalities);
  constraints.setUnboundedCount(unbounded);
  constraints.setBoundedCount(nC - equalities - unbounded);
  return RV_SUCCESS;
}

// Fits only a working set without active constraints: Z is then the whole free space and T is
// empty. setupAuxiliaryWorkingSet() starts from here and updates the factors element by element.
returnValue QProblem::setupTQfactorisation() {
  int freeIndexArray[NV];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }
  const int nV = bounds.getVariableCount();
  const int nFR = bounds.getFreeCount();

  for (int i = 0; i < nV; ++i) {
    for (int j = 0; j < nV; ++j) matQ(i, j) = 0.0;
  }
  // Column k of Q is the unit vector of the k-th free variable: a free list {2, 0} sets the
  // entries (2, 0) and (0, 1).
  for (int k = 0; k < nFR; ++k) matQ(freeIndexArray[k], k) = 1.0;

  for (int i = 0; i < triangularSize; ++i) {
    for (int j = 0; j < triangularSize; ++j) matT(i, j) = 0.0;
  }
  return RV_SUCCESS;
}

returnValue QProblem::setupCholeskyDecompositionProjected() {
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) {
    for (int j = 0; j < nV; ++j) matR(i, j) = 0.0;
  }
  if (hessianKind == HESSIAN_IDENTITY) {
    for (int i = 0; i < nV; ++i) matR(i, i) = 1.0;
    return RV_SUCCESS;
  }
  const int nZ = getNZ();
  if (nZ < 1) return RV_SUCCESS;

  int freeIndexArray[NV];
  int activeIndexArray[NC];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS ||
      constraints.getActiveIndices()->getNumberArray(activeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }
  const int nFR = bounds.getFreeCount();
  const int* FR = freeIndexArray;

  // HZ = H(FR, FR) Z and M = Z'HZ, both with row stride NV.
  double HZ[NV * NV];
  double M[NV * NV];
  for (int k = 0; k < nFR; ++k) {
    for (int j = 0; j < nZ; ++j) {
      double sum = 0.0;
      for (int m = 0; m < nFR; ++m) sum += matH(FR[k], FR[m]) * matQ(FR[m], j);
      HZ[k * NV + j] = sum;
    }
  }
  for (int i = 0; i < nZ; ++i) {
    for (int j = 0; j < nZ; ++j) {
      double sum = 0.0;
      for (int k = 0; k < nFR; ++k) sum += matQ(FR[k], i) * HZ[k * NV + j];
      M[i * NV + j] = sum;
    }
  }

  if (factorizeCholesky(choleskyFactor, nZ, [&](int j, int i) { return M[j * NV + i]; }) >= 0) {
    hessianKind = HESSIAN_NOT_POSITIVE_DEFINITE;
    return raiseError(RV_HESSIAN_NOT_POSITIVE_DEFINITE, __LINE__);
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Initial homotopy and init
// ---------------------------------------------------------------------------------------------

returnValue QProblem::init(const double* hessian_, const double* gradient_,
                           const double* constraintMatrix_, const double* lowerBounds_,
                           const double* upperBounds_, const double* lowerConstraintBounds_,
                           const double* upperConstraintBounds_, int& nWSR, const double* dualGuess,
                           double* cpuTimeOut) {
  if (sizeRefused == BOOL_TRUE) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  // Without constraints the count passed to the check is zero, so the matrix does not have to hold
  // anything.
  const int rowValues = (nC > 0) ? nC * nV : 0;
  // Checked before anything is stored, so a rejected call leaves the loaded data as they were. The
  // limits get the weaker NaN test, which lets infinite values through.
  if (!areAllFinite(hessian_, nV * nV) || !areAllFinite(gradient_, nV) ||
      !areAllFinite(constraintMatrix_, rowValues) || containsNaN(lowerBounds_, nV) ||
      containsNaN(upperBounds_, nV) || containsNaN(lowerConstraintBounds_, nC) ||
      containsNaN(upperConstraintBounds_, nC) || !areAllFinite(dualGuess, nV + nC)) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  // A second solve on placed working sets would put elements into two index lists at once.
  if (isWorkingSetEmpty() == BOOL_FALSE) return raiseError(RV_INIT_FAILED, __LINE__);
  if (setupQPdata(hessian_, gradient_, constraintMatrix_, lowerBounds_, upperBounds_,
                  lowerConstraintBounds_, upperConstraintBounds_) != RV_SUCCESS) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  // No primal guess and no guessed working set are passed on: the start point is x = 0, and a
  // given dualGuess decides by its signs which inequality constraints are proposed as active.
  return solveInitialQP(nullptr, dualGuess, nullptr, nullptr, nWSR, cpuTimeOut);
}

returnValue QProblem::solveInitialQP(const double* primalGuess, const double* dualGuess,
                                     const Bounds* boundsGuess, const Constraints* constraintsGuess,
                                     int& nWSR, double* cpuTimeOut) {
  // Shared by every QProblem of the process: one initial solve at a time.
  static Bounds auxiliaryBounds;
  static Constraints auxiliaryConstraints;

  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  const double startTime = (cpuTimeOut != nullptr) ? getCPUtime() : 0.0;

  phase = PHASE_START;
  if (checkForIdentityHessian() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);
  if (setupSubjectToType() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);
  cyclingManager.clearCyclingData();

  phase = PHASE_SETUP;
  if (bounds.setupAllFree() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);
  if (constraints.setupAllInactive() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);
  if (setupAuxiliaryQPsolution(primalGuess, dualGuess) != RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }

  auxiliaryBounds.init(nV);
  auxiliaryConstraints.init(nC);
  if (obtainAuxiliaryWorkingSet(primalGuess, dualGuess, boundsGuess, constraintsGuess,
                                &auxiliaryBounds, &auxiliaryConstraints) != RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }
  if (setupTQfactorisation() != RV_SUCCESS) return raiseError(RV_INIT_TQ_FAILED, __LINE__);
  if (setupAuxiliaryWorkingSet(&auxiliaryBounds, &auxiliaryConstraints, BOOL_TRUE) != RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }
  // Guessed elements that were skipped as dependent stay inactive: their guessed multipliers
  // would act through no element of the working set and survive the homotopy unchanged.
  clearInactiveMultipliers();

  const returnValue factorResult = (constraints.getActiveCount() + bounds.getFixedCount() > 0)
                                       ? setupCholeskyDecompositionProjected()
                                       : QProblemB::setupCholeskyDecomposition();
  if (factorResult != RV_SUCCESS) return raiseError(RV_INIT_CHOLESKY_FAILED, __LINE__);

  // The data given to init are the target of the homotopy.
  double targetGradient[NV];
  double targetLowerBounds[NV];
  double targetUpperBounds[NV];
  double targetLowerConstraintBounds[NC];
  double targetUpperConstraintBounds[NC];
  for (int i = 0; i < nV; ++i) {
    targetGradient[i] = gradient[i];
    targetLowerBounds[i] = lowerBounds[i];
    targetUpperBounds[i] = upperBounds[i];
  }
  for (int i = 0; i < nC; ++i) {
    targetLowerConstraintBounds[i] = lowerConstraintBounds[i];
    targetUpperConstraintBounds[i] = upperConstraintBounds[i];
  }

  setupAuxiliaryQPgradient();
  if (setupAuxiliaryQPbounds(&auxiliaryBounds, &auxiliaryConstraints, BOOL_TRUE) != RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }
  phase = PHASE_AUXILIARY_READY;

  // The homotopy certifies its end against these targets (RV_KKT_NOT_SATISFIED when it fails).
  homotopyPath.clear();  // the homotopy raises it from its start on
  const returnValue result =
      hotstart(targetGradient, targetLowerBounds, targetUpperBounds, targetLowerConstraintBounds,
               targetUpperConstraintBounds, nWSR, nullptr);

  if (isInfeasible == BOOL_TRUE) return raiseError(RV_INIT_INFEASIBLE, __LINE__);
  if (result == RV_SUCCESS || result == RV_RECALCULATION_LIMIT || result == RV_KKT_NOT_SATISFIED ||
      result == RV_KKT_INACCURATE) {
    if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
    if (printLevel == PRINT_VERBOSE) raiseInfo(RV_INIT_DONE, __LINE__, VISIBILITY_SHOWN);
    return result;
  }
  return raiseError(RV_INIT_NOT_SOLVED, __LINE__);
}

// Proposes a status per constraint without touching the real working set;
// setupAuxiliaryWorkingSet() later applies the proposals that are linearly independent. The
// sources are ranked: a guessed set of constraints, then a primal guess, then a dual guess. With
// none of them just the equalities are proposed.
returnValue QProblem::obtainAuxiliaryWorkingSet(const double* primalGuess, const double* dualGuess,
                                                const Bounds* boundsGuess,
                                                const Constraints* constraintsGuess,
                                                Bounds* auxiliaryBounds,
                                                Constraints* auxiliaryConstraints) const {
  // The output may not be the guess itself, because the guess is read while the output is being
  // filled.
  if (auxiliaryBounds == nullptr || auxiliaryBounds == boundsGuess) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  if (auxiliaryConstraints == nullptr || auxiliaryConstraints == constraintsGuess) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  if (QProblemB::obtainAuxiliaryWorkingSet(primalGuess, dualGuess, boundsGuess, auxiliaryBounds) !=
      RV_SUCCESS) {
    return raiseError(RV_AUX_WORKING_SET_OBTAIN_FAILED, __LINE__);
  }

  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  // Both guesses together place nothing (as for the bounds).
  if (constraintsGuess == nullptr && primalGuess != nullptr && dualGuess != nullptr) {
    return RV_SUCCESS;
  }
  for (int i = 0; i < nC; ++i) {
    const bool equality = (constraints.getType(i) == TYPE_EQUALITY);
    SubjectToStatus status = STATUS_INACTIVE;
    if (constraintsGuess != nullptr) {
      // Both limits of an equality have practically the same value, so the side makes no
      // difference and the lower one is used.
      status = equality ? STATUS_AT_LOWER : constraintsGuess->getStatus(i);
    } else if (primalGuess != nullptr) {
      // The lower side is tried first and wins when both limits lie within BOUNDTOL of the
      // product. With limits 1 and 4 and a small BOUNDTOL, a product of 1 gives STATUS_AT_LOWER, 4
      // gives STATUS_AT_UPPER and 2.5 stays inactive.
      if (constraintProducts[i] <= lowerConstraintBounds[i] + BOUNDTOL) {
        status = STATUS_AT_LOWER;
      } else if (constraintProducts[i] >= upperConstraintBounds[i] - BOUNDTOL) {
        status = STATUS_AT_UPPER;
      } else if (equality) {
        status = STATUS_AT_LOWER;
      }
    } else if (dualGuess != nullptr) {
      // Sign convention of the solver: a positive multiplier belongs to the lower limit, a
      // negative one to the upper limit. Values within ZERO of zero count as no multiplier.
      if (dualGuess[nV + i] > ZERO) {
        status = STATUS_AT_LOWER;
      } else if (dualGuess[nV + i] < -ZERO) {
        status = STATUS_AT_UPPER;
      } else if (equality) {
        status = STATUS_AT_LOWER;
      }
    } else if (equality) {
      status = STATUS_AT_LOWER;
    }
    if (auxiliaryConstraints->setupConstraint(i, status) != RV_SUCCESS) {
      return raiseError(RV_AUX_WORKING_SET_OBTAIN_FAILED, __LINE__);
    }
  }
  return RV_SUCCESS;
}

// Missing guesses become zero vectors. constraintProducts must equal A x for whichever x is
// chosen, since the ratio test reads it instead of multiplying the rows again.
returnValue QProblem::setupAuxiliaryQPsolution(const double* primalGuess, const double* dualGuess) {
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  if (primalGuess != nullptr) {
    // The guess may be the member array itself; the copy is then left out, but the products are
    // still formed.
    if (primalGuess != primalSolution) {
      for (int i = 0; i < nV; ++i) primalSolution[i] = primalGuess[i];
    }
    for (int i = 0; i < nC; ++i) {
      double sum = 0.0;
      for (int j = 0; j < nV; ++j) sum += matA(i, j) * primalSolution[j];
      constraintProducts[i] = sum;
    }
  } else {
    for (int i = 0; i < nV; ++i) primalSolution[i] = 0.0;
    for (int i = 0; i < nC; ++i) constraintProducts[i] = 0.0;
  }
  if (dualGuess != nullptr) {
    if (dualGuess != dualSolution) {
      for (int i = 0; i < nV + nC; ++i) dualSolution[i] = dualGuess[i];
    }
  } else {
    for (int i = 0; i < nV + nC; ++i) dualSolution[i] = 0.0;
  }
  return RV_SUCCESS;
}

// Solves the stationarity condition H x + g = y_bounds + A' y_constraints for g. With one
// variable, H = 2, x = 3, y = 1 and no constraints the result is 1 - 6 = -5, and H x + g is 1
// again. Multipliers of inactive elements have to be zero by now, because they would enter g
// without standing for an active limit.
returnValue QProblem::setupAuxiliaryQPgradient() {
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  for (int i = 0; i < nV; ++i) {
    double value = dualSolution[i];
    for (int j = 0; j < nC; ++j) value += matA(j, i) * dualSolution[nV + j];
    for (int k = 0; k < nV; ++k) value -= matH(i, k) * primalSolution[k];
    gradient[i] = value;
  }
  return RV_SUCCESS;
}

// Moves the limits to the current point so that it satisfies them with the working set as it now
// is. The proposed status matters for inactive elements only, to tell a skipped element from one
// that was meant to be inactive. A null proposal counts as STATUS_UNDEFINED, which relaxes both
// sides alike.
returnValue QProblem::setupAuxiliaryQPbounds(const Bounds* auxiliaryBounds,
                                             const Constraints* auxiliaryConstraints,
                                             BooleanType useRelaxation) {
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  for (int i = 0; i < nV; ++i) {
    const SubjectToStatus auxiliaryStatus =
        (auxiliaryBounds != nullptr) ? auxiliaryBounds->getStatus(i) : STATUS_UNDEFINED;
    if (!placeAuxiliaryBounds(bounds.getStatus(i), bounds.getType(i), auxiliaryStatus,
                              useRelaxation, primalSolution[i], lowerBounds[i], upperBounds[i])) {
      return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
    }
  }
  for (int i = 0; i < nC; ++i) {
    const SubjectToStatus auxiliaryStatus =
        (auxiliaryConstraints != nullptr) ? auxiliaryConstraints->getStatus(i) : STATUS_UNDEFINED;
    if (!placeAuxiliaryBounds(constraints.getStatus(i), constraints.getType(i), auxiliaryStatus,
                              useRelaxation, constraintProducts[i], lowerConstraintBounds[i],
                              upperConstraintBounds[i])) {
      return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
    }
  }
  return RV_SUCCESS;
}

// Brings the real working set to the proposed one through the ordinary add and remove methods, so
// that Q and T follow each change. Removals come before additions: a constraint that has to change
// from lower to upper is first taken out and then added again on the other side.
returnValue QProblem::setupAuxiliaryWorkingSet(const Bounds* auxiliaryBounds,
                                               const Constraints* auxiliaryConstraints,
                                               BooleanType setupAfresh) {
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();

  // Both proposals are checked completely before the first change, so an undefined status cannot
  // leave the set half converted.
  if (auxiliaryBounds == nullptr) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  for (int i = 0; i < nV; ++i) {
    if (bounds.getStatus(i) == STATUS_UNDEFINED ||
        auxiliaryBounds->getStatus(i) == STATUS_UNDEFINED) {
      return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
    }
  }
  if (auxiliaryConstraints == nullptr) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  for (int i = 0; i < nC; ++i) {
    if (constraints.getStatus(i) == STATUS_UNDEFINED ||
        auxiliaryConstraints->getStatus(i) == STATUS_UNDEFINED) {
      return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
    }
  }

  // The flag also selects how addBound() and addConstraint() treat dependence: with BOOL_TRUE they
  // repair it by removing another element, with BOOL_FALSE they fail. The independence tests below
  // keep dependent elements away from them.
  const BooleanType updateCholesky = (setupAfresh == BOOL_TRUE) ? BOOL_FALSE : BOOL_TRUE;

  if (setupAfresh == BOOL_FALSE) {
    for (int i = 0; i < nC; ++i) {
      const SubjectToStatus current = constraints.getStatus(i);
      const SubjectToStatus wanted = auxiliaryConstraints->getStatus(i);
      if ((current == STATUS_AT_LOWER && wanted != STATUS_AT_LOWER) ||
          (current == STATUS_AT_UPPER && wanted != STATUS_AT_UPPER)) {
        if (removeConstraint(i, BOOL_TRUE) != RV_SUCCESS) {
          return raiseError(RV_AUX_WORKING_SET_SETUP_FAILED, __LINE__);
        }
      }
    }
    for (int i = 0; i < nV; ++i) {
      const SubjectToStatus current = bounds.getStatus(i);
      const SubjectToStatus wanted = auxiliaryBounds->getStatus(i);
      if ((current == STATUS_AT_LOWER && wanted != STATUS_AT_LOWER) ||
          (current == STATUS_AT_UPPER && wanted != STATUS_AT_UPPER)) {
        if (removeBound(i, BOOL_TRUE) != RV_SUCCESS) {
          return raiseError(RV_AUX_WORKING_SET_SETUP_FAILED, __LINE__);
        }
      }
    }
  }

  // A dependent element is skipped; its auxiliary bounds make it inactive at its limit.
  for (int i = 0; i < nV; ++i) {
    const SubjectToStatus wanted = auxiliaryBounds->getStatus(i);
    // The test sees Q as the earlier additions left it, so the outcome depends on the order: of
    // two bounds or two constraints that exclude each other the lower index gets in, and bounds go
    // before constraints.
    if (bounds.getStatus(i) == STATUS_INACTIVE && wanted != STATUS_INACTIVE &&
        addBound_checkLI(i) == RV_LINEARLY_INDEPENDENT) {
      if (addBound(i, wanted, updateCholesky) != RV_SUCCESS) {
        return raiseError(RV_AUX_WORKING_SET_SETUP_FAILED, __LINE__);
      }
    }
  }
  for (int i = 0; i < nC; ++i) {
    const SubjectToStatus wanted = auxiliaryConstraints->getStatus(i);
    if (isActiveStatus(wanted) && constraints.getStatus(i) == STATUS_INACTIVE &&
        addConstraint_checkLI(i) == RV_LINEARLY_INDEPENDENT) {
      if (addConstraint(i, wanted, updateCholesky) != RV_SUCCESS) {
        return raiseError(RV_AUX_WORKING_SET_SETUP_FAILED, __LINE__);
      }
    }
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Triangular solves
// ---------------------------------------------------------------------------------------------

returnValue QProblem::backsolveR(const double* rhs, BooleanType transposed,
                                 BooleanType removingBound, double* solution) {
  // The order of the system follows the index lists. removeBound() has already moved its variable
  // to the free list when it gets here, so getNZ() is one larger than the part of R that exists,
  // and removingBound takes that one off. With nothing to solve, solution is left unwritten.
  int n = getNZ();
  if (removingBound == BOOL_TRUE) --n;
  if (n <= 0) return RV_SUCCESS;

  if (transposed != BOOL_FALSE) {
    // Each solved entry is taken off all later sums at once; every sum still runs over j
    // ascending: rhs_i - R(0, i) r_0 - R(1, i) r_1 - ...
    double sum[NV];
    for (int i = 0; i < n; ++i) sum[i] = rhs[i];
    // Forward substitution with R'. For R = {2, 1; 0, 2} and rhs = {4, 6} the first value is 2,
    // the second sum becomes 6 - 1 * 2 = 4 and the second value is 2.
    for (int i = 0; i < n; ++i) {
      // Written as a negated comparison so that a NaN on the diagonal is refused too. Entries
      // solved before the failure have already been written to solution.
      if (!(std::fabs(matR(i, i)) > ZERO)) return raiseError(RV_DIVISION_BY_ZERO, __LINE__);
      const double value = sum[i] / matR(i, i);
      solution[i] = value;
      const double* row = &matR(i, 0);
      for (int k = i + 1; k < n; ++k) sum[k] -= row[k] * value;
    }
  } else {
    // Back substitution with R, from the last row up. The same R and rhs = {4, 6} give 3 for the
    // last entry and then (4 - 1 * 3) / 2 = 0.5.
    for (int i = n - 1; i >= 0; --i) {
      double sum = rhs[i];
      for (int j = i + 1; j < n; ++j) sum -= matR(i, j) * solution[j];
      if (!(std::fabs(matR(i, i)) > ZERO)) return raiseError(RV_DIVISION_BY_ZERO, __LINE__);
      solution[i] = sum / matR(i, i);
    }
  }
  return RV_SUCCESS;
}

returnValue QProblem::backsolveR(const double* rhs, BooleanType transposed, double* solution) {
  return backsolveR(rhs, transposed, BOOL_FALSE, solution);
}

// T is triangular from the opposite corner: row i is filled from column sizeT - 1 - i to the last
// one, and the n active rows use the last n columns. Row 0 has a single entry, which settles the
// last unknown first. In the plain solve solution[k] goes with column sizeT - n + k; in the
// transposed one it goes with row k.
returnValue QProblem::backsolveT(const double* rhs, BooleanType transposed, double* solution) {
  const int n = constraints.getActiveCount();
  const int sizeT = triangularSize;
  if (n < 1) return RV_SUCCESS;

  // Each solved entry is taken off all later sums at once; every sum still runs over j
  // ascending, i.e. over solution[n - 1], solution[n - 2], ... in that order.
  double sum[NC];
  for (int i = 0; i < n; ++i) sum[i] = rhs[i];
  if (transposed == BOOL_FALSE) {
    // Take row 0 = {0, 2}, row 1 = {4, 1} and rhs = {6, 11}. Row 0 gives solution[1] = 3, the
    // second sum becomes 11 - 1 * 3 = 8, and row 1 gives solution[0] = 8 / 4 = 2.
    for (int j = 0; j < n; ++j) {
      const double divisor = matT(j, sizeT - 1 - j);
      if (!(std::fabs(divisor) > ZERO)) return raiseError(RV_DIVISION_BY_ZERO, __LINE__);
      const double value = sum[j] / divisor;
      solution[n - 1 - j] = value;
      for (int i = j + 1; i < n; ++i) sum[i] -= matT(i, sizeT - 1 - j) * value;
    }
  } else {
    // The transposed system runs through T from the last row up, because column sizeT - n has its
    // only entry there. The same T with rhs = {4, 5} gives solution[1] = 4 / 4 = 1 and then
    // solution[0] = (5 - 1 * 1) / 2 = 2.
    for (int j = 0; j < n; ++j) {
      const double divisor = matT(n - 1 - j, sizeT - n + j);
      if (!(std::fabs(divisor) > ZERO)) return raiseError(RV_DIVISION_BY_ZERO, __LINE__);
      const double value = sum[j] / divisor;
      solution[n - 1 - j] = value;
      const double* row = &matT(n - 1 - j, sizeT - n);
      for (int i = j + 1; i < n; ++i) sum[i] -= row[i] * value;
    }
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Independence tests and repairs
// ---------------------------------------------------------------------------------------------

returnValue QProblem::addBound_checkLI(int number) {
  // A bound fixes one coordinate. It is independent of the working set when some null-space
  // direction still moves that coordinate, that is when its row in Z has an entry above EPS. With
  // nZ = 0 nothing can move and the answer is dependent. The variable has to be free, since rows
  // of fixed variables hold no meaningful values.
  const int nZ = getNZ();
  for (int j = 0; j < nZ; ++j) {
    if (std::fabs(matQ(number, j)) > EPS) return RV_LINEARLY_INDEPENDENT;
  }
  return RV_LINEARLY_DEPENDENT;
}

// A row is independent when its free part a is not orthogonal to the whole null space, so one
// entry of Z'a above the tolerance decides. A corrupted free list comes back as an error code that
// is neither of the two answers, so callers have to compare for the answer they need.
returnValue QProblem::addConstraint_checkLI(int number) {
  int freeIndexArray[NV];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }
  const int nFR = bounds.getFreeCount();
  const int nZ = getNZ();
  double a[NV];
  for (int k = 0; k < nFR; ++k) a[k] = matA(number, freeIndexArray[k]);
  // Z' a in chunks of columns, each sum over k ascending; stops at the first chunk that shows
  // independence.
  constexpr int kChunk = 16;
  for (int j0 = 0; j0 < nZ; j0 += kChunk) {
    // For nZ = 40 the widths are 16, 16 and 8.
    const int width = (nZ - j0 < kChunk) ? nZ - j0 : kChunk;
    double sums[kChunk];
    rowDots<false>(orthonormalBasis, ContiguousIndices{j0}, width, ListedIndices{freeIndexArray},
                   nFR, a, nullptr, sums);
    for (int j = 0; j < width; ++j) {
      if (std::fabs(sums[j]) > CONSTRAINT_INDEPENDENCE_TOL) return RV_LINEARLY_INDEPENDENT;
    }
  }
  return RV_LINEARLY_DEPENDENT;
}

// Returns RV_SUCCESS when the row is independent already. Otherwise it writes the row as a
// combination of the active constraints (xiC) and the fixed bounds (xiB) and has
// ensureLI_removeBlocking() take one of those out, which makes the row independent. On that path
// factors, index lists and multipliers change before the row itself is added.
returnValue QProblem::addConstraint_ensureLI(int number, SubjectToStatus status) {
  const returnValue test = addConstraint_checkLI(number);
  if (test == RV_INDEX_LIST_CORRUPTED) return raiseError(RV_LI_NOT_ENSURED, __LINE__);
  if (test == RV_LINEARLY_INDEPENDENT) return RV_SUCCESS;

  int freeIndexArray[NV];
  int fixedIndexArray[NV];
  int activeIndexArray[NC];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS ||
      bounds.getFixedIndices()->getNumberArray(fixedIndexArray) != RV_SUCCESS) {
    return raiseError(RV_LI_NOT_ENSURED, __LINE__);
  }
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  const int nZ = nFR - nAC;
  const int* FR = freeIndexArray;
  const int* FX = fixedIndexArray;
  // Lets the ratio test treat both sides alike: at the upper limit the row is negated, matching
  // the sign its multiplier will have.
  const double sigma = (status == STATUS_AT_LOWER) ? 1.0 : -1.0;

  // xiC: the new row (times sigma) expressed through the active constraints.
  double xiC[NC];
  // On the free variables the active rows equal T Y', with Y the last nAC columns of Q, so T' xiC
  // = sigma Y'a yields the coefficients. Without active constraints xiC has no entries and is not
  // read.
  if (nAC > 0) {
    double rhs[NC];
    for (int i = 0; i < nAC; ++i) {
      double sum = 0.0;
      for (int k = 0; k < nFR; ++k) {
        const double term = matQ(FR[k], nZ + i) * matA(number, FR[k]);
        if (sigma > 0.0) {
          sum += term;
        } else {
          sum -= term;
        }
      }
      rhs[i] = sum;
    }
    if (backsolveT(rhs, BOOL_TRUE, xiC) != RV_SUCCESS) {
      return raiseError(RV_LI_TQ_ABORTED, __LINE__);
    }
  }
  if (constraints.getActiveIndices()->getNumberArray(activeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_LI_NOT_ENSURED, __LINE__);
  }
  const int* AC = activeIndexArray;

  double xiB[NV];
  for (int i = 0; i < nFX; ++i) {
    // What the active constraints do not reproduce on a fixed variable has to come from that
    // variable's bound, whose row is a unit vector.
    double value = sigma * matA(number, FX[i]);
    for (int j = 0; j < nAC; ++j) value -= matA(AC[j], FX[i]) * xiC[j];
    xiB[i] = value;
  }
  return ensureLI_removeBlocking(number, BOOL_FALSE, sigma, FX, AC, xiC, xiB);
}

// The same repair for a bound. Its row is a unit vector, so Y'a reduces to one row of Q, and the
// row contributes nothing on the fixed variables because number itself is still free.
returnValue QProblem::addBound_ensureLI(int number, SubjectToStatus status) {
  if (addBound_checkLI(number) == RV_LINEARLY_INDEPENDENT) return RV_SUCCESS;

  int freeIndexArray[NV];
  int fixedIndexArray[NV];
  int activeIndexArray[NC];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS ||
      bounds.getFixedIndices()->getNumberArray(fixedIndexArray) != RV_SUCCESS ||
      constraints.getActiveIndices()->getNumberArray(activeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_LI_NOT_ENSURED, __LINE__);
  }
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  const int nZ = nFR - nAC;
  const int* FX = fixedIndexArray;
  const int* AC = activeIndexArray;
  const double sigma = (status == STATUS_AT_LOWER) ? 1.0 : -1.0;

  double xiC[NC];
  if (nAC > 0) {
    double rhs[NC];
    for (int i = 0; i < nAC; ++i) rhs[i] = sigma * matQ(number, nZ + i);
    if (backsolveT(rhs, BOOL_TRUE, xiC) != RV_SUCCESS) {
      return raiseError(RV_LI_TQ_ABORTED, __LINE__);
    }
  }
  double xiB[NV];
  for (int i = 0; i < nFX; ++i) {
    double value = 0.0;
    for (int j = 0; j < nAC; ++j) value -= matA(AC[j], FX[i]) * xiC[j];
    xiB[i] = value;
  }
  return ensureLI_removeBlocking(number, BOOL_TRUE, sigma, FX, AC, xiC, xiB);
}

// Makes room for a dependent element by removing the active one whose multiplier reaches zero
// first while the new element takes over its share. Two constraints at their lower limits with y =
// {4, 3} and xiC = {2, 1} have the ratios 2 and 3: the first leaves, the multipliers become {0,
// 1}, and the new element gets sigma * 2.
returnValue QProblem::ensureLI_removeBlocking(int number, BooleanType addingBound, double sigma,
                                              const int* fixedIndexArray,
                                              const int* activeIndexArray, const double* xiC,
                                              const double* xiB) {
  const int nV = bounds.getVariableCount();
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  const int* FX = fixedIndexArray;
  const int* AC = activeIndexArray;

  // Ratio test: the first smallest ratio wins, active constraints before fixed bounds.
  double bestRatio = LI_RATIO_START;
  int chosen = -1;
  BooleanType chosenIsBound = BOOL_FALSE;
  for (int i = 0; i < nAC; ++i) {
    const double y = dualSolution[nV + AC[i]];
    // A multiplier shrinks towards zero only when its coefficient has the sign that belongs to its
    // side. Elements that fail this impose no limit; the ratios of the others are not negative.
    const bool eligible = (constraints.getStatus(AC[i]) == STATUS_AT_LOWER)
                              ? (xiC[i] > ZERO && y >= 0.0)
                              : (xiC[i] < -ZERO && y <= 0.0);
    if (eligible) {
      const double ratio = y / xiC[i];
      if (ratio < bestRatio) {
        bestRatio = ratio;
        chosen = AC[i];
        chosenIsBound = BOOL_FALSE;
      }
    }
  }
  for (int i = 0; i < nFX; ++i) {
    const double y = dualSolution[FX[i]];
    const bool eligible = (bounds.getStatus(FX[i]) == STATUS_AT_LOWER)
                              ? (xiB[i] > ZERO && y >= 0.0)
                              : (xiB[i] < -ZERO && y <= 0.0);
    if (eligible) {
      const double ratio = y / xiB[i];
      if (ratio < bestRatio) {
        bestRatio = ratio;
        chosen = FX[i];
        chosenIsBound = BOOL_TRUE;
      }
    }
  }
  // No active element can give way, so the new one contradicts the working set. The QP is marked
  // infeasible before any multiplier or factor is changed.
  if (chosen < 0) {
    isInfeasible = BOOL_TRUE;
    return raiseError(RV_LI_NO_INDEX, __LINE__);
  }

  // A repair that undoes the previous one would cycle.
  if (cyclingManager.getCyclingStatus(number, addingBound) == CYCLING_REMOVED &&
      cyclingManager.getCyclingStatus(chosen, chosenIsBound) == CYCLING_ADDED) {
    isInfeasible = BOOL_TRUE;
    return raiseError(RV_LI_CYCLING, __LINE__);
  }
  // Only the latest repair is remembered. If element 3 was added in exchange for element 7, a
  // request to add 7 by removing 3 is caught above; hotstart_determineStepLength() forgets the
  // pair once a step longer than EPS has been found.
  cyclingManager.clearCyclingData();
  cyclingManager.setCyclingStatus(number, addingBound, CYCLING_ADDED);
  cyclingManager.setCyclingStatus(chosen, chosenIsBound, CYCLING_REMOVED);

  // Keeps y_bounds + A' y_constraints while the chosen multiplier reaches 0.
  for (int i = 0; i < nAC; ++i) dualSolution[nV + AC[i]] -= xiC[i] * bestRatio;
  for (int i = 0; i < nFX; ++i) dualSolution[FX[i]] -= xiB[i] * bestRatio;
  if (addingBound == BOOL_TRUE) {
    // sigma gives the new multiplier the sign of its side: not negative at the lower limit, not
    // positive at the upper one.
    dualSolution[number] = sigma * bestRatio;
  } else {
    dualSolution[nV + number] = sigma * bestRatio;
  }

  // R is updated along with the removal, since the caller goes on at once to add the new element
  // to the same factors.
  const returnValue removal = (chosenIsBound == BOOL_TRUE) ? removeBound(chosen, BOOL_TRUE)
                                                           : removeConstraint(chosen, BOOL_TRUE);
  if (removal != RV_SUCCESS) return raiseError(RV_ACTIVE_SET_REMOVE_FAILED, __LINE__);
  if (chosenIsBound == BOOL_TRUE) {
    // The subtraction above reaches zero only up to rounding. An inactive element needs exactly
    // zero, because steps do not touch its multiplier any more.
    dualSolution[chosen] = 0.0;
  } else {
    dualSolution[nV + chosen] = 0.0;
  }
  // RV_LI_RESTORED differs from RV_SUCCESS, so callers have to accept both as a good outcome.
  return raiseInfo(RV_LI_RESTORED, __LINE__, VISIBILITY_HIDDEN);
}

// ---------------------------------------------------------------------------------------------
// Working-set changes
// ---------------------------------------------------------------------------------------------

returnValue QProblem::addConstraint(int number, SubjectToStatus status,
                                    BooleanType updateCholesky) {
  if (number < 0 || number >= constraints.getSize() ||
      constraints.getStatus(number) != STATUS_INACTIVE) {
    return raiseError(RV_CONSTRAINT_ALREADY_ACTIVE, __LINE__);
  }
  // The constraints that are not active are then just the unbounded ones, which have no limit to
  // sit on: with 5 constraints, 3 active and 2 unbounded, nothing is left to add.
  if (constraints.getConstraintCount() - constraints.getActiveCount() ==
      constraints.getUnboundedCount()) {
    return raiseError(RV_ALL_CONSTRAINTS_ACTIVE, __LINE__);
  }
  if (!allowsWorkingSetChange(phase)) return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);

  if (updateCholesky == BOOL_TRUE) {
    const returnValue repair = addConstraint_ensureLI(number, status);
    // Both codes mean that no element could be exchanged. They are merged into one here;
    // hotstart() learns of the infeasibility from isInfeasible, which the repair has set.
    if (repair == RV_LI_NO_INDEX || repair == RV_LI_CYCLING) {
      return raiseError(RV_CONSTRAINT_ADD_INFEASIBLE, __LINE__);
    }
    if (repair != RV_SUCCESS && repair != RV_LI_RESTORED) {
      return raiseError(RV_LI_NOT_ENSURED, __LINE__);
    }
  } else if (addConstraint_checkLI(number) != RV_LINEARLY_INDEPENDENT) {
    // Without the repair a dependent row leaves no null-space direction for it.
    return raiseError(RV_CONSTRAINT_ADD_FAILED, __LINE__);
  }

  int freeIndexArray[NV];
  // Read after the repair, which may have freed a variable or dropped a constraint. A list or
  // count taken earlier would no longer fit Q.
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_ADD_FAILED, __LINE__);
  }
  const int* FR = freeIndexArray;
  const int nFR = bounds.getFreeCount();
  const int nAC = constraints.getActiveCount();
  const int nZ = nFR - nAC;
  const int sizeT = triangularSize;

  double a[NV];
  for (int k = 0; k < nFR; ++k) a[k] = matA(number, FR[k]);
  // Q(FR, .)' a: the null-space part wZ, then the new row nAC of T (the constraint in the range
  // space); each sum over k ascending.
  double wZ[NV];
  rowDots<false>(orthonormalBasis, ContiguousIndices{0}, nFR, ListedIndices{FR}, nFR, a, nullptr,
                 wZ);
  // This is the part of the new row that the existing range-space columns see. Rows of T follow
  // the order of the active list, which is why the new row is the last one.
  for (int j = 0; j < nAC; ++j) matT(nAC, sizeT - nAC + j) = wZ[nZ + j];

  if (nZ > 0) {
    const bool updateR = (updateCholesky == BOOL_TRUE && hessianKind != HESSIAN_IDENTITY);
    double c = 0.0;
    double s = 0.0;
    // Gather the null-space part of the row into column nZ-1; R becomes upper Hessenberg.
    for (int j = 0; j < nZ - 1; ++j) {
      // The rotation moves entry j of the row into entry j + 1, so after the loop only wZ[nZ - 1]
      // is left. Applied to Q, it makes the first nZ - 1 columns orthogonal to the new row; they
      // are the new null space.
      computePlaneRotation(wZ[j + 1], wZ[j], c, s);
      rotateQColumns(j + 1, j, c, s);
      if (updateR) {
        for (int i = 0; i <= j + 1; ++i) applyPlaneRotation(matR(i, j + 1), matR(i, j), c, s);
      }
    }
    // The gathered entry becomes the anti-diagonal of the new row, and column nZ - 1 of Q thereby
    // passes from the null space to the range space. An independent row has a nonzero part here,
    // which keeps T invertible.
    matT(nAC, sizeT - nAC - 1) = wZ[nZ - 1];

    if (updateR) {
      // Each column rotation left one entry below the diagonal, at (j + 1, j). Rotating rows j and
      // j + 1 removes it. The last column is left out of the rotations, since it drops out of R
      // and is zeroed next.
      for (int j = 0; j < nZ - 1; ++j) {
        computePlaneRotation(matR(j, j), matR(j + 1, j), c, s);
        applyPlaneRotations(&matR(j, j + 1), &matR(j + 1, j + 1), nZ - 2 - j, c, s);
      }
      for (int i = 0; i < nZ; ++i) matR(i, nZ - 1) = 0.0;
    }
  }

  // Comes last, because the counts and the columns of T used above are derived from the lists as
  // they were before the change.
  if (constraints.moveInactiveToActive(number, status) != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_ADD_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue QProblem::addBound(int number, SubjectToStatus status, BooleanType updateCholesky) {
  if (number < 0 || number >= bounds.getSize() || bounds.getStatus(number) != STATUS_INACTIVE) {
    return raiseError(RV_BOUND_ALREADY_ACTIVE, __LINE__);
  }
  // The free variables are then just the ones without limits, so none is left that could be fixed.
  if (bounds.getFreeCount() == bounds.getUnboundedCount()) {
    return raiseError(RV_ALL_BOUNDS_ACTIVE, __LINE__);
  }
  if (!allowsWorkingSetChange(phase)) return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);

  if (updateCholesky == BOOL_TRUE) {
    const returnValue repair = addBound_ensureLI(number, status);
    if (repair == RV_LI_NO_INDEX || repair == RV_LI_CYCLING) {
      return raiseError(RV_BOUND_ADD_INFEASIBLE, __LINE__);
    }
    if (repair != RV_SUCCESS && repair != RV_LI_RESTORED) {
      return raiseError(RV_LI_NOT_ENSURED, __LINE__);
    }
  } else if (addBound_checkLI(number) != RV_LINEARLY_INDEPENDENT) {
    // Without the repair a dependent bound leaves no null-space direction for it.
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }

  // The variable goes to the end of the free list, so that its row of Q is the last free one.
  int freeIndexArray[NV];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }
  // The swap also suits updateFreeHessian(): when the variable leaves, the former last one has
  // taken its place, which is one of the cases it patches.
  const int last = freeIndexArray[bounds.getFreeCount() - 1];
  if (last != number && bounds.swapFree(number, last) != RV_SUCCESS) {
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }

  // Has to run before moveFreeToFixed(), because it needs counts and a row of Q that still include
  // the variable.
  addBound_updateFactors(number, updateCholesky);

  if (bounds.moveFreeToFixed(number, status) != RV_SUCCESS) {
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

// Turns column nFR - 1 of Q into plus or minus the unit vector of the variable, so that this
// column and the variable's row can be dropped together. With 5 free variables and 2 active
// constraints the row is first gathered in column 2 and then carried over columns 3 and 4; the
// null space shrinks from 3 to 2, and T keeps its order.
void QProblem::addBound_updateFactors(int number, BooleanType updateCholesky) {
  const int nFR = bounds.getFreeCount();
  const int nAC = constraints.getActiveCount();
  const int nZ = nFR - nAC;
  const int sizeT = triangularSize;
  const bool updateR = (updateCholesky == BOOL_TRUE && hessianKind != HESSIAN_IDENTITY);

  double w[NV];
  for (int j = 0; j < nFR; ++j) w[j] = matQ(number, j);
  double c = 0.0;
  double s = 0.0;

  // Null space: gather row number into column nZ-1; R becomes upper Hessenberg.
  for (int j = 0; j < nZ - 1; ++j) {
    computePlaneRotation(w[j + 1], w[j], c, s);
    rotateQColumns(j + 1, j, c, s);
    if (updateR) {
      for (int i = 0; i <= j + 1; ++i) applyPlaneRotation(matR(i, j + 1), matR(i, j), c, s);
    }
  }

  // Range space: carry the gathered entry to column nFR-1; every T column moves one place right
  // relative to Q, the spare column t holding the part along the Q column being passed.
  if (nAC > 0 && nZ > 0) {
    double t[NC];
    for (int i = 0; i < nAC; ++i) t[i] = 0.0;

    // Column nZ - 1 of Q is orthogonal to the active rows, so its part t is zero, and the first
    // column of T has an entry in row nAC - 1 only. A single pair is all there is to rotate.
    computePlaneRotation(w[nZ], w[nZ - 1], c, s);
    rotateQColumns(nZ, nZ - 1, c, s);
    applyPlaneRotationCrossed(matT(nAC - 1, sizeT - nAC), t[nAC - 1], c, s);

    for (int j = nZ + 1; j < nFR; ++j) {
      computePlaneRotation(w[j], w[j - 1], c, s);
      rotateQColumns(j, j - 1, c, s);
      const int column = sizeT - nAC + (j - nZ);
      // Starts at the first row with an entry in this column; above it both the column and t are
      // zero. After the last pass t belongs to the column of Q that is dropped, so it is not
      // stored.
      for (int i = nFR - 1 - j; i < nAC; ++i)
        applyPlaneRotationCrossed(matT(i, column), t[i], c, s);
    }
  }

  // R back to upper triangular of order nZ-1.
  if (updateR) {
    if (nZ - 1 > 0) {
      for (int j = 0; j < nZ - 1; ++j) {
        // As in addConstraint(), the column rotations left entries at (j + 1, j), and rotating
        // neighbouring rows clears them.
        computePlaneRotation(matR(j, j), matR(j + 1, j), c, s);
        applyPlaneRotations(&matR(j, j + 1), &matR(j + 1, j + 1), nZ - 2 - j, c, s);
      }
    }
    if (nZ > 0) {
      for (int i = 0; i < nZ; ++i) matR(i, nZ - 1) = 0.0;
    }
  }
}

// Takes row p out of T, restores its shape by rotations that are applied to Q as well, and extends
// R by one column, because the null space grows by one. The move between the index lists comes
// last, since the steps before it count on the constraint still being active.
returnValue QProblem::removeConstraint(int number, BooleanType updateCholesky) {
  if (!allowsWorkingSetChange(phase)) return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
  if (number >= 0 && number < constraints.getSize() &&
      constraints.getStatus(number) == STATUS_INACTIVE) {
    return raiseError(RV_CONSTRAINT_NOT_ACTIVE, __LINE__);
  }
  const int nAC = constraints.getActiveCount();
  // The position in the active list is also the row number in T. An index out of range is not in
  // the list, yields -1 and is refused here.
  const int p = constraints.getActiveIndices()->getIndex(number);
  if (p < 0 || p >= nAC) return raiseError(RV_CONSTRAINT_NOT_ACTIVE, __LINE__);

  int freeIndexArray[NV];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_REMOVE_FAILED, __LINE__);
  }
  const int* FR = freeIndexArray;
  const int nFR = bounds.getFreeCount();
  const int nZ = nFR - nAC;
  const int sizeT = triangularSize;

  // Delete row p of T.
  for (int i = p + 1; i < nAC; ++i) {
    // Row i starts at column sizeT - 1 - i. Moved up by one row, it reaches one column too far to
    // the left, which the rotations below put right.
    for (int k = sizeT - 1 - i; k < sizeT; ++k) matT(i - 1, k) = matT(i, k);
  }
  for (int k = sizeT - nAC; k < sizeT; ++k) matT(nAC - 1, k) = 0.0;

  // Restore the reverse-triangular form; Q column nZ then joins the null space.
  double c = 0.0;
  double s = 0.0;
  // Starts at the first shifted row and works down. With 3 active constraints and p = 0, j = 1
  // clears (0, sizeT - 2) and j = 0 clears (1, sizeT - 3). Removing the last row, p = nAC - 1,
  // needs no rotation.
  for (int j = nAC - 2 - p; j >= 0; --j) {
    const int row = nAC - 2 - j;
    const int column = sizeT - nAC + j;
    computePlaneRotation(matT(row, column + 1), matT(row, column), c, s);
    for (int i = row + 1; i <= nAC - 2; ++i) {
      applyPlaneRotation(matT(i, column + 1), matT(i, column), c, s);
    }
    // Column sizeT - nAC + j of T goes with column nZ + j of Q. Both need the same c and s, or the
    // active rows times Q would no longer give (0 T).
    rotateQColumns(nZ + j + 1, nZ + j, c, s);
  }

  if (updateCholesky == BOOL_TRUE && hessianKind != HESSIAN_IDENTITY) {
    // Called before the constraint leaves the active list, because the update takes the old order
    // of R from getNZ().
    const returnValue update = removeConstraint_updateCholesky(FR);
    if (update != RV_SUCCESS) return update;
  }

  if (constraints.moveActiveToInactive(number) != RV_SUCCESS) {
    return raiseError(RV_CONSTRAINT_REMOVE_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue QProblem::removeConstraint_updateCholesky(const int* freeIndexArray) {
  const int* FR = freeIndexArray;
  const int nFR = bounds.getFreeCount();
  const int nZ = getNZ();  // the constraint is still active

  // z = Q(FR, nZ); Hz_l = sum over k ascending of H(FR[k], FR[l]) z_k.
  double z[NV] = {};  // zeroed: some compilers cannot see that the loop fills what is read
  for (int k = 0; k < nFR; ++k) z[k] = matQ(FR[k], nZ);
  double Hz[NV];
  multiplyFreeHessianTransposed(FR, nFR, z, Hz);
  // rho2 = z'Hz - r'r, the r'r part first.
  double rho2 = 0.0;
  if (nZ > 0) {
    // ZHz_i = sum over l ascending of Q(FR[l], i) Hz_l.
    double ZHz[NV];
    rowDots<false>(orthonormalBasis, ContiguousIndices{0}, nZ, ListedIndices{FR}, nFR, Hz, nullptr,
                   ZHz);
    double r[NV];
    for (int i = 0; i < nZ; ++i) r[i] = 0.0;
    if (backsolveR(ZHz, BOOL_TRUE, BOOL_FALSE, r) != RV_SUCCESS) {
      return raiseError(RV_CONSTRAINT_REMOVE_FAILED, __LINE__);
    }
    for (int i = 0; i < nZ; ++i) matR(i, nZ) = r[i];
    for (int i = 0; i < nZ; ++i) rho2 -= r[i] * r[i];
  }
  for (int l = 0; l < nFR; ++l) rho2 += z[l] * Hz[l];

  if (rho2 > 0.0) {
    matR(nZ, nZ) = std::sqrt(rho2);
    return RV_SUCCESS;
  }
  hessianKind = HESSIAN_NOT_POSITIVE_DEFINITE;
  return raiseError(RV_HESSIAN_NOT_POSITIVE_DEFINITE, __LINE__);
}

// Unlike removeConstraint(), this moves the variable between the lists first, so getNZ() and the
// free count include it from then on. Q gains a row and a column, T keeps its order, and the null
// space grows by one.
returnValue QProblem::removeBound(int number, BooleanType updateCholesky) {
  if (number >= 0 && number < bounds.getSize() && bounds.getStatus(number) == STATUS_INACTIVE) {
    return raiseError(RV_BOUND_NOT_ACTIVE, __LINE__);
  }
  if (!allowsWorkingSetChange(phase)) return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);

  const int nFR = bounds.getFreeCount();  // before the move
  const int nAC = constraints.getActiveCount();
  const int sizeT = triangularSize;

  if (bounds.moveFixedToFree(number) != RV_SUCCESS) {
    return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
  }
  int freeIndexArray[NV];
  if (bounds.getFreeIndices()->getNumberArray(freeIndexArray) != RV_SUCCESS) {
    return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
  }
  const int* FR = freeIndexArray;  // nFR + 1 entries, FR[nFR] = number

  // Column nFR of Q is the unit vector of the freed variable.
  for (int k = 0; k < nFR; ++k) {
    // The new row and column may hold leftovers from earlier working sets, and rotateQColumns()
    // also stirs the rows of fixed variables, so both are written in full.
    matQ(FR[k], nFR) = 0.0;
    matQ(number, k) = 0.0;
  }
  matQ(number, nFR) = 1.0;

  if (nAC > 0) {
    int activeIndexArray[NC];
    if (constraints.getActiveIndices()->getNumberArray(activeIndexArray) != RV_SUCCESS) {
      return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
    }
    double t[NC];
    // These coefficients are what the active rows see along the new column of Q. They have to be
    // rotated to zero, because the null-space columns must be orthogonal to the active rows.
    for (int i = 0; i < nAC; ++i) t[i] = matA(activeIndexArray[i], number);

    double c = 0.0;
    double s = 0.0;
    for (int i = 0; i < nAC; ++i) {
      // Begins with row 0, whose only entry is in the last column, and goes on to the longer rows.
      // After pass i the spare column t goes with column nFR - 1 - i of Q. At the end it is zero
      // and goes with column nFR - nAC, the new null-space direction.
      const int column = sizeT - 1 - i;
      // Crossed: the anti-diagonal receives nu, t[i] receives 0.
      double x = t[i];
      double y = matT(i, column);
      computePlaneRotation(x, y, c, s);
      matT(i, column) = x;
      t[i] = y;
      for (int j = i + 1; j < nAC; ++j) applyPlaneRotationCrossed(t[j], matT(j, column), c, s);
      rotateQColumns(nFR - i, nFR - 1 - i, c, s);
    }
  }

  if (updateCholesky == BOOL_TRUE && hessianKind != HESSIAN_IDENTITY) {
    return removeBound_updateCholesky(number, FR);
  }
  return RV_SUCCESS;
}

returnValue QProblem::removeBound_updateCholesky(int number, const int* freeIndexArray) {
  const int* FR = freeIndexArray;
  const int nFR = bounds.getFreeCount() - 1;  // the free variables before the removal
  const int nZ = nFR - constraints.getActiveCount();
  const double zn = matQ(number, nZ);

  double rho2 = matH(number, number) * zn * zn;
  // z = Q(FR, nZ) on the former free rows; Hz_k = sum over j ascending of H(FR[j], FR[k]) z_j.
  double z[NV] = {};  // zeroed: some compilers cannot see that the loop fills what is read
  for (int j = 0; j < nFR; ++j) z[j] = matQ(FR[j], nZ);
  double Hz[NV];
  multiplyFreeHessianTransposed(FR, nFR, z, Hz);
  if (nZ > 0) {
    // ZHz_i = sum over k ascending of Q(FR[k], i) (H(number, FR[k]) zn + Hz_k).
    double u[NV];
    for (int k = 0; k < nFR; ++k) u[k] = matH(number, FR[k]) * zn + Hz[k];
    double ZHz[NV];
    rowDots<false>(orthonormalBasis, ContiguousIndices{0}, nZ, ListedIndices{FR}, nFR, u, nullptr,
                   ZHz);
    double r[NV];
    if (backsolveR(ZHz, BOOL_TRUE, BOOL_TRUE, r) != RV_SUCCESS) {
      return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
    }
    for (int i = 0; i < nZ; ++i) {
      matR(i, nZ) = r[i];
      rho2 -= r[i] * r[i];
    }
  }
  for (int k = 0; k < nFR; ++k) {
    rho2 += (matH(number, FR[k]) * (2.0 * zn) + Hz[k]) * z[k];
  }

  if (rho2 > 0.0) {
    matR(nZ, nZ) = std::sqrt(rho2);
    return RV_SUCCESS;
  }
  hessianKind = HESSIAN_NOT_POSITIVE_DEFINITE;
  return raiseError(RV_HESSIAN_NOT_POSITIVE_DEFINITE, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Homotopy
// ---------------------------------------------------------------------------------------------

returnValue QProblem::hotstart(const double* newGradient, const double* newLowerBounds,
                               const double* newUpperBounds, const double* newLowerConstraintBounds,
                               const double* newUpperConstraintBounds, int& nWSR,
                               double* cpuTimeOut) {
  const returnValue refusal = hotstart_checkStart(newGradient, newLowerBounds, newUpperBounds);
  if (refusal != RV_SUCCESS) return raiseError(refusal, __LINE__);
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  if (containsNaN(newLowerConstraintBounds, nC) || containsNaN(newUpperConstraintBounds, nC)) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }

  const double startTime = (cpuTimeOut != nullptr) ? getCPUtime() : 0.0;
  cyclingManager.clearCyclingData();
  const FreeHessianLifetime freeHessianLifetime(*this);  // H(FR, FR) kept for this call only
  ++hotstartCount;
  isInfeasible = BOOL_FALSE;
  isUnbounded = BOOL_FALSE;

  // No point on the path meets a target whose bounds cross.
  if (findCrossingTarget(lowerBounds, upperBounds, newLowerBounds, newUpperBounds, nV) >= 0 ||
      findCrossingTarget(lowerConstraintBounds, upperConstraintBounds, newLowerConstraintBounds,
                         newUpperConstraintBounds, nC) >= 0) {
    stopInfeasible(nWSR);
    raiseError(RV_QP_INFEASIBLE, __LINE__);
    if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
    return raiseError(RV_HOMOTOPY_INFEASIBLE, __LINE__);
  }

  int FR[NV];
  int FX[NV];
  int AC[NC];
  int IAC[NC];
  double gradientShift[NV];
  double lowerBoundShift[NV];
  double upperBoundShift[NV];
  double lowerConstraintBoundShift[NC];
  double upperConstraintBoundShift[NC];
  double primalStepFixed[NV];
  double primalStepFree[NV];
  double dualStepActive[NC];
  double dualStepFixed[NV];
  double constraintProductStep[NC];
  homotopyPath.raise(primalSolution, dualSolution, constraintProducts, nV, nC);
  homotopyPath.raiseSides(lowerBounds, upperBounds, 0, nV);
  homotopyPath.raiseSides(lowerConstraintBounds, upperConstraintBounds, nV, nC);

  for (int l = 0; l < nWSR;) {
    phase = PHASE_ITERATING;
    if (bounds.getFreeIndices()->getNumberArray(FR) != RV_SUCCESS ||
        bounds.getFixedIndices()->getNumberArray(FX) != RV_SUCCESS ||
        constraints.getActiveIndices()->getNumberArray(AC) != RV_SUCCESS ||
        constraints.getInactiveIndices()->getNumberArray(IAC) != RV_SUCCESS) {
      return raiseError(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);
    }

    // The step direction and the R updates of this iteration's removal read H(FR, FR) from here.
    if (hessianKind != HESSIAN_IDENTITY) updateFreeHessian(FR, bounds.getFreeCount());

    BooleanType activeConstraintShiftsZero = BOOL_TRUE;
    BooleanType fixedBoundShiftsZero = BOOL_TRUE;
    hotstart_determineDataShift(
        FX, AC, newGradient, newLowerConstraintBounds, newUpperConstraintBounds, newLowerBounds,
        newUpperBounds, gradientShift, lowerConstraintBoundShift, upperConstraintBoundShift,
        lowerBoundShift, upperBoundShift, activeConstraintShiftsZero, fixedBoundShiftsZero);

    const returnValue direction = hotstart_determineStepDirection(
        FR, FX, AC, gradientShift, lowerConstraintBoundShift, upperConstraintBoundShift,
        lowerBoundShift, upperBoundShift, activeConstraintShiftsZero, fixedBoundShiftsZero,
        primalStepFixed, primalStepFree, dualStepActive, dualStepFixed);
    if (direction != RV_SUCCESS) {
      nWSR = l;
      raiseError(RV_STEP_DIRECTION_FAILED, __LINE__);
      return direction;
    }

    int blockingIndex = 0;
    SubjectToStatus blockingStatus = STATUS_UNDEFINED;
    BooleanType blockingIsBound = BOOL_FALSE;
    hotstart_determineStepLength(
        FR, FX, AC, IAC, lowerConstraintBoundShift, upperConstraintBoundShift, lowerBoundShift,
        upperBoundShift, primalStepFixed, primalStepFree, dualStepActive, dualStepFixed,
        constraintProductStep, blockingIndex, blockingStatus, blockingIsBound);

    const returnValue step = hotstart_performStep(
        FR, FX, AC, IAC, gradientShift, lowerConstraintBoundShift, upperConstraintBoundShift,
        lowerBoundShift, upperBoundShift, primalStepFixed, primalStepFree, dualStepActive,
        dualStepFixed, constraintProductStep, blockingIndex, blockingStatus, blockingIsBound);
    homotopyPath.raise(primalSolution, dualSolution, constraintProducts, nV, nC);
    if (step == RV_SUCCESS) {
      phase = PHASE_STEP_DONE;
      ++l;
      continue;
    }

    nWSR = l;
    if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
    if (step == RV_NEIGHBOUR_QP_SOLVED) {
      phase = PHASE_SOLVED;
      if (printLevel == PRINT_VERBOSE) {
        raiseInfo(RV_NEIGHBOUR_QP_SOLVED, __LINE__, VISIBILITY_SHOWN);
      }
      // Nearly dependent rows pass the independence tests but make the factors ill-conditioned:
      // the multipliers can grow until the homotopy ends far from a solution. The end reached
      // is kept, but it is not reported as one.
      const BooleanType certified = isSolutionCertified(newGradient, newLowerBounds, newUpperBounds,
                              newLowerConstraintBounds, newUpperConstraintBounds, &homotopyPath);
      if (certified == BOOL_FALSE) {
        return raiseError(RV_KKT_NOT_SATISFIED, __LINE__);
      }
      return RV_SUCCESS;
    }
    if (isInfeasible == BOOL_TRUE) {
      phase = PHASE_STEP_DONE;
      return raiseError(RV_HOMOTOPY_INFEASIBLE, __LINE__);
    }
    raiseError(RV_CANNOT_PERFORM_STEP, __LINE__);
    return step;
  }

  if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
  return RV_RECALCULATION_LIMIT;
}

BooleanType QProblem::isSolutionCertified(const double* targetGradient,
                                          const double* targetLowerBounds,
                                          const double* targetUpperBounds,
                                          const double* targetLowerConstraintBounds,
                                          const double* targetUpperConstraintBounds,
                                          const certificate::PathScale* path) {
  certificate::Problem p =
      certificateProblem(targetGradient, targetLowerBounds, targetUpperBounds, path);
  p.nC = constraints.getConstraintCount();
  p.A = constraintMatrix;
  p.lbA = targetLowerConstraintBounds;
  p.ubA = targetUpperConstraintBounds;
  p.rowSet = &constraints;
  // The data of every problem since init set the scale of the rounding that the factors carry.
  const double dataScale = certificate::dataScaleOf(p);
  homotopyPath.data = std::fmax(homotopyPath.data, dataScale);
  if (certificate::meetsOwnScale(p, primalSolution, dualSolution)) return BOOL_TRUE;

  int FR[NV];
  int FX[NV];
  int AC[NC];
  if (bounds.getFreeIndices()->getNumberArray(FR) != RV_SUCCESS ||
      bounds.getFixedIndices()->getNumberArray(FX) != RV_SUCCESS ||
      constraints.getActiveIndices()->getNumberArray(AC) != RV_SUCCESS) {
    return BOOL_FALSE;
  }
  const int nV = p.nV;
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  certificate::Refined z;
  startRefinement(p, z);
  for (int pass = 0; pass < REFINEMENT_STEPS; ++pass) {
    double* stationarity = z.residual;
    double boundGap[NV];
    double rowGap[NC];
    if (!certificate::workingSetResiduals(p, z.x, z.y, stationarity, boundGap, rowGap,
                                          pass == 0)) {
      return BOOL_FALSE;
    }
    // The correction is the homotopy step from the data that (x, y) solves exactly to the
    // target: the gradient moves by the stationarity residual, each fixed bound and active row
    // by its gap.
    BooleanType fixedBoundShiftsZero = BOOL_TRUE;
    BooleanType activeConstraintShiftsZero = BOOL_TRUE;
    for (int k = 0; k < nFX; ++k) {
      if (boundGap[FX[k]] != 0.0) fixedBoundShiftsZero = BOOL_FALSE;
    }
    for (int k = 0; k < nAC; ++k) {
      if (rowGap[AC[k]] != 0.0) activeConstraintShiftsZero = BOOL_FALSE;
    }
    double primalStepFixed[NV];
    double primalStepFree[NV];
    double dualStepActive[NC];
    double dualStepFixed[NV];
    if (hotstart_determineStepDirection(FR, FX, AC, stationarity, rowGap, rowGap, boundGap,
                                        boundGap, activeConstraintShiftsZero,
                                        fixedBoundShiftsZero, primalStepFixed, primalStepFree,
                                        dualStepActive, dualStepFixed) != RV_SUCCESS) {
      return BOOL_FALSE;
    }
    takeRefinementStep(FR, FX, primalStepFixed, primalStepFree, dualStepFixed, nV + p.nC, z);
    for (int k = 0; k < nAC; ++k) {
      z.y[nV + AC[k]] += dualStepActive[k];
      z.yStep[nV + AC[k]] = dualStepActive[k];
    }
  }
  return certificate::isRefinedSolution(p, primalSolution, dualSolution, z, dataScale)
             ? BOOL_TRUE
             : BOOL_FALSE;
}

// Shifts are target minus current data and are formed anew in each pass, because the data have
// moved since. A limit at 1 with target 4 has shift 3; after a step of 0.5 it stands at 2.5 and
// has shift 1.5.
returnValue QProblem::hotstart_determineDataShift(
    const int* fixedIndexArray, const int* activeIndexArray, const double* newGradient,
    const double* newLowerConstraintBounds, const double* newUpperConstraintBounds,
    const double* newLowerBounds, const double* newUpperBounds, double* gradientShift,
    double* lowerConstraintBoundShift, double* upperConstraintBoundShift, double* lowerBoundShift,
    double* upperBoundShift, BooleanType& activeConstraintShiftsZero,
    BooleanType& fixedBoundShiftsZero) {
  QProblemB::hotstart_determineDataShift(fixedIndexArray, newGradient, newLowerBounds,
                                         newUpperBounds, gradientShift, lowerBoundShift,
                                         upperBoundShift, fixedBoundShiftsZero);
  const int nC = constraints.getConstraintCount();
  const int nAC = constraints.getActiveCount();
  for (int i = 0; i < nC; ++i) {
    // A null target array opens the side: the limit travels to -INFTY, and one that is already
    // there gets shift 0.
    lowerConstraintBoundShift[i] = (newLowerConstraintBounds != nullptr)
                                       ? newLowerConstraintBounds[i] - lowerConstraintBounds[i]
                                       : -INFTY - lowerConstraintBounds[i];
    upperConstraintBoundShift[i] = (newUpperConstraintBounds != nullptr)
                                       ? newUpperConstraintBounds[i] - upperConstraintBounds[i]
                                       : INFTY - upperConstraintBounds[i];
  }
  // Looks at the active constraints alone, because only their limits force x to move. If neither
  // they nor the fixed bounds move, hotstart_determineStepDirection() leaves out the range-space
  // part.
  activeConstraintShiftsZero = BOOL_TRUE;
  for (int i = 0; i < nAC; ++i) {
    const int c = activeIndexArray[i];
    if (std::fabs(lowerConstraintBoundShift[c]) > EPS ||
        std::fabs(upperConstraintBoundShift[c]) > EPS) {
      activeConstraintShiftsZero = BOOL_FALSE;
      break;
    }
  }
  return RV_SUCCESS;
}

returnValue QProblem::hotstart_determineStepDirection(
    const int* freeIndexArray, const int* fixedIndexArray, const int* activeIndexArray,
    const double* gradientShift, const double* lowerConstraintBoundShift,
    const double* upperConstraintBoundShift, const double* lowerBoundShift,
    const double* upperBoundShift, BooleanType activeConstraintShiftsZero,
    BooleanType fixedBoundShiftsZero, double* primalStepFixed, double* primalStepFree,
    double* dualStepActive, double* dualStepFixed) {
  const int* FR = freeIndexArray;
  const int* FX = fixedIndexArray;
  const int* AC = activeIndexArray;
  const int nV = bounds.getVariableCount();
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  const int nZ = nFR - nAC;
  const bool identity = (hessianKind == HESSIAN_IDENTITY);
  const bool fixedMove = (fixedBoundShiftsZero == BOOL_FALSE);
  const bool bothZero = (activeConstraintShiftsZero == BOOL_TRUE && !fixedMove);

  double xY[NC];
  double YxY[NV];
  double xZ[NV];
  double ZxZ[NV];
  double HxY[NV];
  double HxFX[NV];
  for (int i = 0; i < nFX; ++i) {
    primalStepFixed[i] = 0.0;
    dualStepFixed[i] = 0.0;
  }
  for (int i = 0; i < nFR; ++i) {
    primalStepFree[i] = 0.0;
    YxY[i] = 0.0;
    ZxZ[i] = 0.0;
    HxY[i] = 0.0;
    HxFX[i] = 0.0;
  }
  for (int i = 0; i < nAC; ++i) {
    dualStepActive[i] = 0.0;
    xY[i] = 0.0;
  }
  for (int i = 0; i < nZ; ++i) xZ[i] = 0.0;

  // Fixed variables follow their active bound.
  for (int i = 0; i < nFX; ++i) {
    primalStepFixed[i] = (bounds.getStatus(FX[i]) == STATUS_AT_LOWER) ? lowerBoundShift[FX[i]]
                                                                      : upperBoundShift[FX[i]];
  }
  const double* Q = orthonormalBasis;
  const double* H = hessian;
  const double* A = constraintMatrix;
  double gradientShiftFree[NV];
  for (int i = 0; i < nFR; ++i) gradientShiftFree[i] = gradientShift[FR[i]];

  if (nFR > 0) {
    // Range-space part: the active constraints follow their bounds.
    if (nAC > 0 && !bothZero) {
      double rhs[NC];
      for (int i = 0; i < nAC; ++i) {
        rhs[i] = (constraints.getStatus(AC[i]) == STATUS_AT_LOWER)
                     ? lowerConstraintBoundShift[AC[i]]
                     : upperConstraintBoundShift[AC[i]];
      }
      // rhs_i -= A(AC[i], FX[j]) dxFX_j over j ascending.
      if (fixedMove) {
        rowDots<true>(A, ListedIndices{AC}, nAC, ListedIndices{FX}, nFX, primalStepFixed, rhs, rhs);
      }
      if (backsolveT(rhs, BOOL_FALSE, xY) != RV_SUCCESS) {
        return raiseError(RV_TQ_ABORTED, __LINE__);
      }
      // YxY_i = sum over j ascending of Q(FR[i], nZ + j) xY_j, on all rows of Q at once.
      double allRows[NV];
      columnSums<false>(Q, ContiguousIndices{nZ}, nAC, ContiguousIndices{0}, nV, xY, nullptr,
                        allRows);
      for (int i = 0; i < nFR; ++i) {
        YxY[i] = allRows[FR[i]];
        primalStepFree[i] = YxY[i];
      }
    }

    // Null-space part: the reduced gradient vanishes along the path.
    if (identity) {
      // xZ_j = 0 - sum over i ascending of Q(FR[i], j) dg_FR[i].
      rowDots<true>(Q, ContiguousIndices{0}, nZ, ListedIndices{FR}, nFR, gradientShiftFree, nullptr,
                    xZ);
    } else {
      // HxFX_i = sum over j ascending of H(FR[i], FX[j]) dxFX_j.
      if (fixedMove) {
        rowDots<false>(H, ListedIndices{FR}, nFR, ListedIndices{FX}, nFX, primalStepFixed, nullptr,
                       HxFX);
      }
      const bool rangeMove = (nAC > 0 && !bothZero);
      // HxY_i = sum over j ascending of H(FR[i], FR[j]) YxY_j.
      if (rangeMove) multiplyFreeHessian(FR, nFR, YxY, nullptr, HxY);
      if (nZ >= 1) {
        double reducedGradient[NV];
        for (int i = 0; i < nFR; ++i) {
          double value = gradientShiftFree[i];
          if (rangeMove) value += HxY[i];
          if (fixedMove) value += HxFX[i];
          reducedGradient[i] = value;
        }
        // rhs_j = 0 - sum over i ascending of Q(FR[i], j) reducedGradient_i.
        double rhs[NV];
        rowDots<true>(Q, ContiguousIndices{0}, nZ, ListedIndices{FR}, nFR, reducedGradient, nullptr,
                      rhs);
        double u[NV];
        if (backsolveR(rhs, BOOL_TRUE, u) != RV_SUCCESS ||
            backsolveR(u, BOOL_FALSE, xZ) != RV_SUCCESS) {
          return raiseError(RV_CHOLESKY_ABORTED, __LINE__);
        }
      }
    }
    if (nZ >= 1) {
      // ZxZ_i = sum over j ascending of Q(FR[i], j) xZ_j, on all rows of Q at once.
      double allRows[NV];
      columnSums<false>(Q, ContiguousIndices{0}, nZ, ContiguousIndices{0}, nV, xZ, nullptr,
                        allRows);
      for (int i = 0; i < nFR; ++i) {
        ZxZ[i] = allRows[FR[i]];
        primalStepFree[i] += ZxZ[i];
      }
    }
  }

  // Multipliers of the active constraints.
  if (nAC > 0) {
    double rhs[NC];
    if (identity) {
      // rhs_k = (sum over l ascending of Q(FR[l], nZ + k) dg_FR[l]) + xY_k.
      rowDots<false>(Q, ContiguousIndices{nZ}, nAC, ListedIndices{FR}, nFR, gradientShiftFree,
                     nullptr, rhs);
      for (int k = 0; k < nAC; ++k) rhs[k] = rhs[k] + xY[k];
    } else {
      double v[NV];
      for (int l = 0; l < nFR; ++l) {
        v[l] = bothZero ? gradientShiftFree[l] : gradientShiftFree[l] + HxY[l];
      }
      // v_l += H(FR[l], FR[m]) ZxZ_m over m ascending.
      if (nZ >= 1) multiplyFreeHessian(FR, nFR, ZxZ, v, v);
      if (nFX > 0 && fixedMove) {
        for (int l = 0; l < nFR; ++l) v[l] += HxFX[l];
      }
      // rhs_k = sum over l ascending of Q(FR[l], nZ + k) v_l.
      rowDots<false>(Q, ContiguousIndices{nZ}, nAC, ListedIndices{FR}, nFR, v, nullptr, rhs);
    }
    if (backsolveT(rhs, BOOL_TRUE, dualStepActive) != RV_SUCCESS) {
      return raiseError(RV_TQ_ABORTED, __LINE__);
    }
  }

  // Multipliers of the fixed bounds absorb the rest of the gradient change:
  // dg_j - A(AC[k], j) dyAC_k over k ascending, then (general H) + H(j, FR[k]) dxFR_k over k
  // ascending, then + H(j, FX[k]) dxFX_k over k ascending.
  if (nFX > 0) {
    double value[NV];
    for (int j = 0; j < nFX; ++j) value[j] = gradientShift[FX[j]];
    columnSums<true>(A, ListedIndices{AC}, nAC, ListedIndices{FX}, nFX, dualStepActive, value,
                     value);
    if (identity) {
      for (int j = 0; j < nFX; ++j) dualStepFixed[j] = value[j] + primalStepFixed[j];
    } else {
      rowDots<false>(H, ListedIndices{FX}, nFX, ListedIndices{FR}, nFR, primalStepFree, value,
                     value);
      if (fixedMove) {
        rowDots<false>(H, ListedIndices{FX}, nFX, ListedIndices{FX}, nFX, primalStepFixed, value,
                       value);
      }
      for (int j = 0; j < nFX; ++j) dualStepFixed[j] = value[j];
    }
  }
  return RV_SUCCESS;
}

returnValue QProblem::hotstart_determineStepLength(
    const int* freeIndexArray, const int* fixedIndexArray, const int* activeIndexArray,
    const int* inactiveIndexArray, const double* lowerConstraintBoundShift,
    const double* upperConstraintBoundShift, const double* lowerBoundShift,
    const double* upperBoundShift, const double* primalStepFixed, const double* primalStepFree,
    const double* dualStepActive, const double* dualStepFixed, double* constraintProductStep,
    int& blockingIndex, SubjectToStatus& blockingStatus, BooleanType& blockingIsBound) {
  const int* FR = freeIndexArray;
  const int* FX = fixedIndexArray;
  const int* AC = activeIndexArray;
  const int* IAC = inactiveIndexArray;
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  const int nIAC = constraints.getInactiveCount();

  // Largest admissible step per side: lower slots of bounds and constraints, then upper slots.
  double maxStepLength[2 * NVC];
  for (int i = 0; i < 2 * (nV + nC); ++i) maxStepLength[i] = FULL_STEP;
  const int lowerBoundSlot = 0;
  const int lowerConstraintSlot = nV;
  const int upperBoundSlot = nV + nC;
  const int upperConstraintSlot = 2 * nV + nC;

  // Multipliers of active elements must not change sign.
  for (int i = 0; i < nAC; ++i) {
    const int c = AC[i];
    if (constraints.getType(c) == TYPE_EQUALITY) continue;
    const double y = dualSolution[nV + c];
    if (constraints.getStatus(c) == STATUS_AT_LOWER) {
      if (dualStepActive[i] < -ZERO) {
        maxStepLength[lowerConstraintSlot + c] = (y > 0.0) ? y / (-dualStepActive[i]) : 0.0;
      }
    } else if (dualStepActive[i] > ZERO) {
      maxStepLength[lowerConstraintSlot + c] = (y < 0.0) ? y / (-dualStepActive[i]) : 0.0;
    }
  }
  for (int i = 0; i < nFX; ++i) {
    const int v = FX[i];
    const double y = dualSolution[v];
    if (bounds.getType(v) == TYPE_EQUALITY) continue;
    if (bounds.getStatus(v) == STATUS_AT_LOWER) {
      if (dualStepFixed[i] < -ZERO) {
        maxStepLength[lowerBoundSlot + v] = (y > 0.0) ? y / (-dualStepFixed[i]) : 0.0;
      }
    } else if (dualStepFixed[i] > ZERO) {
      maxStepLength[lowerBoundSlot + v] = (y < 0.0) ? y / (-dualStepFixed[i]) : 0.0;
    }
  }

  // Inactive elements must stay feasible.
  double step[NV];
  for (int i = 0; i < nFR; ++i) step[FR[i]] = primalStepFree[i];
  for (int i = 0; i < nFX; ++i) step[FX[i]] = primalStepFixed[i];

  // The step of every inactive row, each product over v ascending (eight rows side by side).
  double products[NC];
  rowDots<false>(constraintMatrix, ListedIndices{IAC}, nIAC, ContiguousIndices{0}, nV, step,
                 nullptr, products);

  for (int i = 0; i < nIAC; ++i) {
    const int c = IAC[i];
    if (constraints.getType(c) == TYPE_UNBOUNDED) continue;
    const double product = products[i];
    constraintProductStep[c] = product;

    const double ax = constraintProducts[c];
    if (constraints.getNoLowerBounds() == BOOL_FALSE && product < lowerConstraintBoundShift[c]) {
      maxStepLength[lowerConstraintSlot + c] =
          (ax > lowerConstraintBounds[c])
              ? (ax - lowerConstraintBounds[c]) / (lowerConstraintBoundShift[c] - product)
              : 0.0;
    }
    if (constraints.getNoUpperBounds() == BOOL_FALSE && product > upperConstraintBoundShift[c]) {
      maxStepLength[upperConstraintSlot + c] =
          (ax < upperConstraintBounds[c])
              ? (ax - upperConstraintBounds[c]) / (upperConstraintBoundShift[c] - product)
              : 0.0;
    }
  }

  if (bounds.getNoLowerBounds() == BOOL_FALSE) {
    for (int i = 0; i < nFR; ++i) {
      const int v = FR[i];
      if (bounds.getType(v) == TYPE_UNBOUNDED) continue;
      if (lowerBoundShift[v] > primalStepFree[i]) {
        maxStepLength[lowerBoundSlot + v] =
            (primalSolution[v] > lowerBounds[v])
                ? (primalSolution[v] - lowerBounds[v]) / (lowerBoundShift[v] - primalStepFree[i])
                : 0.0;
      }
    }
  }
  if (bounds.getNoUpperBounds() == BOOL_FALSE) {
    for (int i = 0; i < nFR; ++i) {
      const int v = FR[i];
      if (bounds.getType(v) == TYPE_UNBOUNDED) continue;
      if (upperBoundShift[v] < primalStepFree[i]) {
        maxStepLength[upperBoundSlot + v] =
            (primalSolution[v] < upperBounds[v])
                ? (primalSolution[v] - upperBounds[v]) / (upperBoundShift[v] - primalStepFree[i])
                : 0.0;
      }
    }
  }

  // First minimum in the order bound 0 lower, bound 0 upper, ..., constraint 0 lower, ...
  double tau = FULL_STEP;
  blockingIndex = 0;
  blockingStatus = STATUS_UNDEFINED;
  blockingIsBound = BOOL_FALSE;
  for (int i = 0; i < nV; ++i) {
    if (maxStepLength[lowerBoundSlot + i] < tau) {
      tau = maxStepLength[lowerBoundSlot + i];
      blockingIndex = i;
      blockingStatus = isActiveStatus(bounds.getStatus(i)) ? STATUS_INACTIVE : STATUS_AT_LOWER;
      blockingIsBound = BOOL_TRUE;
    }
    if (maxStepLength[upperBoundSlot + i] < tau) {
      tau = maxStepLength[upperBoundSlot + i];
      blockingIndex = i;
      blockingStatus = STATUS_AT_UPPER;
      blockingIsBound = BOOL_TRUE;
    }
  }
  for (int i = 0; i < nC; ++i) {
    if (maxStepLength[lowerConstraintSlot + i] < tau) {
      tau = maxStepLength[lowerConstraintSlot + i];
      blockingIndex = i;
      blockingStatus = isActiveStatus(constraints.getStatus(i)) ? STATUS_INACTIVE : STATUS_AT_LOWER;
      blockingIsBound = BOOL_FALSE;
    }
    if (maxStepLength[upperConstraintSlot + i] < tau) {
      tau = maxStepLength[upperConstraintSlot + i];
      blockingIndex = i;
      blockingStatus = STATUS_AT_UPPER;
      blockingIsBound = BOOL_FALSE;
    }
  }

  // The record of the last repair survives only steps of length at most EPS.
  if (tau > EPS) cyclingManager.clearCyclingData();
  stepLength = tau;
  return RV_SUCCESS;
}

// Moves the iterate and the data by stepLength, then makes the working-set change that the ratio
// test asked for. It returns RV_NEIGHBOUR_QP_SOLVED when nothing blocked and RV_SUCCESS after a
// change; other codes are failures. The index arrays describe the lists before the change and are
// out of date afterwards.
returnValue QProblem::hotstart_performStep(
    const int* freeIndexArray, const int* fixedIndexArray, const int* activeIndexArray,
    const int* inactiveIndexArray, const double* gradientShift,
    const double* lowerConstraintBoundShift, const double* upperConstraintBoundShift,
    const double* lowerBoundShift, const double* upperBoundShift, const double* primalStepFixed,
    const double* primalStepFree, const double* dualStepActive, const double* dualStepFixed,
    const double* constraintProductStep, int blockingIndex, SubjectToStatus blockingStatus,
    BooleanType blockingIsBound) {
  const int* FR = freeIndexArray;
  const int* FX = fixedIndexArray;
  const int* AC = activeIndexArray;
  const int* IAC = inactiveIndexArray;
  const int nV = bounds.getVariableCount();
  const int nC = constraints.getConstraintCount();
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const int nAC = constraints.getActiveCount();
  const int nIAC = constraints.getInactiveCount();

  // Limits that already coincide and would drift past each other leave no admissible step, so
  // nothing is moved and the QP is declared infeasible.
  if (areBoundsConsistent(lowerBoundShift, upperBoundShift, lowerConstraintBoundShift,
                          upperConstraintBoundShift) == BOOL_FALSE) {
    isInfeasible = BOOL_TRUE;
    stepLength = 0.0;
    return raiseError(RV_QP_INFEASIBLE, __LINE__);
  }

  const double tau = stepLength;
  // A step of practically zero length, from an element that blocks at once, changes only the
  // working set and leaves iterate and data alone.
  if (tau > ZERO) {
    for (int j = 0; j < nFR; ++j) primalSolution[FR[j]] += tau * primalStepFree[j];
    for (int j = 0; j < nFX; ++j) {
      primalSolution[FX[j]] += tau * primalStepFixed[j];
      dualSolution[FX[j]] += tau * dualStepFixed[j];
    }
    for (int j = 0; j < nAC; ++j) dualSolution[nV + AC[j]] += tau * dualStepActive[j];
    for (int j = 0; j < nIAC; ++j) {
      const int c = IAC[j];
      // These rows have no entry in constraintProductStep, since the ratio test passed over them.
      if (constraints.getType(c) != TYPE_UNBOUNDED) {
        constraintProducts[c] += tau * constraintProductStep[c];
      }
    }
    // Active rows are recomputed so that they stay exactly on the moving bounds' path; each
    // product over v ascending.
    double activeProducts[NC];
    rowDots<false>(constraintMatrix, ListedIndices{AC}, nAC, ContiguousIndices{0}, nV,
                   primalSolution, nullptr, activeProducts);
    for (int j = 0; j < nAC; ++j) constraintProducts[AC[j]] = activeProducts[j];
    for (int i = 0; i < nV; ++i) {
      // Data and iterate move by the same fraction, which keeps the iterate optimal for the
      // intermediate QP. The next pass takes its shifts from these new values.
      gradient[i] += tau * gradientShift[i];
      lowerBounds[i] += tau * lowerBoundShift[i];
      upperBounds[i] += tau * upperBoundShift[i];
    }
    for (int i = 0; i < nC; ++i) {
      lowerConstraintBounds[i] += tau * lowerConstraintBoundShift[i];
      upperConstraintBounds[i] += tau * upperConstraintBoundShift[i];
    }
  }

  switch (blockingStatus) {
    case STATUS_UNDEFINED:
      return RV_NEIGHBOUR_QP_SOLVED;
    case STATUS_INACTIVE: {
      // The status is the wanted one, so STATUS_INACTIVE asks for a removal. R is updated with it
      // because the next step direction needs it.
      const returnValue removal = (blockingIsBound == BOOL_TRUE)
                                      ? removeBound(blockingIndex, BOOL_TRUE)
                                      : removeConstraint(blockingIndex, BOOL_TRUE);
      if (removal != RV_SUCCESS) return raiseError(RV_ACTIVE_SET_REMOVE_FAILED, __LINE__);
      if (blockingIsBound == BOOL_TRUE) {
        // The step brings the multiplier to zero only up to rounding. It is set to exactly zero,
        // because it is not updated while the element is inactive.
        dualSolution[blockingIndex] = 0.0;
      } else {
        dualSolution[nV + blockingIndex] = 0.0;
      }
      return RV_SUCCESS;
    }
    default: {
      // The add methods may first remove another element to keep the working set independent, so
      // one step can change the set twice. If that repair finds the QP infeasible, the code raised
      // here is replaced by hotstart().
      const returnValue addition = (blockingIsBound == BOOL_TRUE)
                                       ? addBound(blockingIndex, blockingStatus, BOOL_TRUE)
                                       : addConstraint(blockingIndex, blockingStatus, BOOL_TRUE);
      if (addition != RV_SUCCESS) return raiseError(RV_ACTIVE_SET_ADD_FAILED, __LINE__);
      return RV_SUCCESS;
    }
  }
}

BooleanType QProblem::areBoundsConsistent(const double* lowerBoundShift,
                                          const double* upperBoundShift,
                                          const double* lowerConstraintBoundShift,
                                          const double* upperConstraintBoundShift) const {
  if (QProblemB::areBoundsConsistent(lowerBoundShift, upperBoundShift) == BOOL_FALSE) {
    return BOOL_FALSE;
  }
  const int nC = constraints.getConstraintCount();
  for (int i = 0; i < nC; ++i) {
    // Two conditions must meet: the limits already touch within BOUNDTOL, and the lower one rises
    // faster than the upper one. Limits 1 and 1 with shifts 2 and 1 would cross and fail; with
    // shifts 2 and 2 they move together and pass. Limits that are still apart are left to later
    // steps.
    if (lowerConstraintBounds[i] > upperConstraintBounds[i] - BOUNDTOL &&
        lowerConstraintBoundShift[i] > upperConstraintBoundShift[i] + EPS) {
      return BOOL_FALSE;
    }
  }
  return BOOL_TRUE;
}

// ---------------------------------------------------------------------------------------------
// Debugging aid
// ---------------------------------------------------------------------------------------------

void printmatrix2(char* name, double* values, int rows, int cols) {
  // Expects values packed by rows with cols entries each. constraintMatrix, for example, has
  // stride NV, so it prints correctly only with cols equal to NV or after being copied into packed
  // form.
  std::printf("%s = [...\n", name);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) std::printf("  % 9.4f", values[i * cols + j]);
    std::printf(",\n");
  }
  std::printf("];\n");
}
