/*
 * Minimises 0.5 x'Hx + g'x under lower and upper bounds on the variables, by moving a problem with
 * a known solution step by step to the wanted one. init checks and stores the data, solveInitialQP
 * builds the easy starting problem around a guessed point, and hotstart repeats data shift, step
 * direction, step length and step until the target is reached. The steps share the bounds object
 * with its free and fixed lists and choleskyFactor, an upper triangular R with R'R equal to the
 * Hessian of the free variables in free-list order. addBound and removeBound therefore have to
 * change list and factor together. phase decides which calls are accepted: hotstart needs a usable
 * earlier solution, and a second init needs reset first.
 */
#include "QProblemB.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "Utils.hpp"

namespace {

const char* const kSourceFile = "pelorix/SRC/QProblemB";

// Callers return the result of this call directly, so what throwError returns becomes their own
// return value. The line has to be passed in, because __LINE__ used inside this helper would give
// the same place for each error.
returnValue raiseError(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSourceFile, line,
                                               VISIBILITY_SHOWN);
}

returnValue raiseInfo(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwInfo(code, nullptr, nullptr, kSourceFile, line,
                                              VISIBILITY_SHOWN);
}

// Phases in which the stored point, multipliers and data belong together. PHASE_ITERATING is left
// out: a hotstart that breaks off on an internal error stays in that phase, so the getters and the
// next hotstart refuse its half-changed state.
bool hasSolution(SolverPhase phase) {
  return phase == PHASE_AUXILIARY_READY || phase == PHASE_STEP_DONE || phase == PHASE_SOLVED;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, copy, reset
// ---------------------------------------------------------------------------------------------

QProblemB::QProblemB() : bounds() { construct(0); }

QProblemB::QProblemB(int nV) : bounds() {
  const int requestedSize = nV;
  if (nV <= 0) {
    raiseError(RV_INVALID_ARGUMENTS, __LINE__);
    nV = 1;
  } else if (nV > NV) {
    // Every array holds NV variables: refuse a larger size and stay usable at the capacity.
    raiseError(RV_INVALID_ARGUMENTS, __LINE__);
    nV = NV;
  }
  const bool refused = (nV != requestedSize);
  construct(nV);
  // Set after construct, which clears the flag. A request for -3 variables gives an object of size
  // 1 whose init and hotstart still refuse to run.
  sizeRefused = refused ? BOOL_TRUE : BOOL_FALSE;
}

// Sets the scalar state and an unplaced working set but writes no matrix or vector. Those are
// filled on the way through init, and PHASE_START keeps the getters from reading them before that.
void QProblemB::construct(int nV) {
  getGlobalMessageHandler()->reset();
  bounds.init(nV);
  homotopyPath.clear();
  stepLength = 0.0;
  hessianKind = HESSIAN_GENERAL;
  isInfeasible = BOOL_FALSE;
  isUnbounded = BOOL_FALSE;
  phase = PHASE_START;
  printLevel = PRINT_SILENT;
  hotstartCount = 0;
  sizeRefused = BOOL_FALSE;
}

QProblemB::QProblemB(const QProblemB& rhs) : bounds() { copy(rhs); }

QProblemB::~QProblemB() {}

QProblemB& QProblemB::operator=(const QProblemB& rhs) {
  if (this != &rhs) {
    copy(rhs);
    // copy has already taken over the level, so this call sees no difference and raises no change
    // notice. It is made for its other effect, setting the display switches of the global handler,
    // which the copy constructor leaves alone.
    setPrintLevel(rhs.printLevel);
    hotstartCount = rhs.hotstartCount;
  }
  return *this;
}

// Copies just the leading n by n blocks and n entries, with rows NV apart whatever n is. The size
// comes from rhs because this object's own bounds still hold the old size until they are assigned
// below.
void QProblemB::copy(const QProblemB& rhs) {
  const int n = rhs.bounds.getVariableCount();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) hessian[i * NV + j] = rhs.hessian[i * NV + j];
  }
  for (int i = 0; i < n; ++i) gradient[i] = rhs.gradient[i];
  for (int i = 0; i < n; ++i) lowerBounds[i] = rhs.lowerBounds[i];
  for (int i = 0; i < n; ++i) upperBounds[i] = rhs.upperBounds[i];
  bounds = rhs.bounds;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) choleskyFactor[i * NV + j] = rhs.choleskyFactor[i * NV + j];
  }
  for (int i = 0; i < n; ++i) primalSolution[i] = rhs.primalSolution[i];
  for (int i = 0; i < n; ++i) dualSolution[i] = rhs.dualSolution[i];
  homotopyPath = rhs.homotopyPath;
  stepLength = rhs.stepLength;
  hessianKind = rhs.hessianKind;
  isInfeasible = rhs.isInfeasible;
  isUnbounded = rhs.isUnbounded;
  phase = rhs.phase;
  printLevel = rhs.printLevel;
  hotstartCount = rhs.hotstartCount;
  sizeRefused = rhs.sizeRefused;
}

// Drops the working set, the factor and the solution status, but keeps the size, the problem data,
// the print level, the hotstart count and a refused size.
returnValue QProblemB::reset() {
  const int nV = bounds.getVariableCount();
  bounds.init(nV);
  for (int i = 0; i < nV; ++i) {
    for (int j = 0; j < nV; ++j) choleskyFactor[i * NV + j] = 0.0;
  }
  stepLength = 0.0;
  homotopyPath.clear();
  phase = PHASE_START;
  isInfeasible = BOOL_FALSE;
  isUnbounded = BOOL_FALSE;
  // checkForIdentityHessian returns at once if the kind is already HESSIAN_IDENTITY. Without this
  // line a different Hessian given after the reset would be treated as the identity without being
  // looked at.
  hessianKind = HESSIAN_GENERAL;
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Accessors and print level
// ---------------------------------------------------------------------------------------------

int QProblemB::getNZ() { return bounds.getFreeCount(); }

double QProblemB::getObjVal() const {
  // The value belongs to the stored gradient, which moves along the homotopy. After a run that
  // stopped at its iteration limit it is the objective of the intermediate problem, not of the
  // target.
  if (!hasSolution(phase)) return INFTY;
  return getObjVal(primalSolution);
}

double QProblemB::getObjVal(const double* point) const {
  const int nV = bounds.getVariableCount();
  double objVal = 0.0;
  for (int i = 0; i < nV; ++i) {
    objVal += gradient[i] * point[i];
    // Both triangles of the Hessian are summed, hence the factor 0.5. For one variable with H = 2,
    // g = 1 and x = 3 the sum is 1*3 + 2*(0.5*3)*3 = 12.
    for (int j = 0; j < nV; ++j) objVal += hessian[i * NV + j] * (0.5 * point[i]) * point[j];
  }
  return objVal;
}

returnValue QProblemB::getPrimalSolution(double* primalOut) const {
  // On refusal the caller's array is left as it was; otherwise it must have room for one entry per
  // variable.
  if (!hasSolution(phase)) return RV_STANDARD_SOLVER_PROBLEMS;
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) primalOut[i] = primalSolution[i];
  return RV_SUCCESS;
}

// The multipliers follow H x + g = y. At an optimum they are non-negative for a variable held at
// its lower bound, non-positive at its upper bound and zero for a free one.
returnValue QProblemB::getDualSolution(double* dualOut) const {
  if (!hasSolution(phase)) return RV_STANDARD_SOLVER_PROBLEMS;
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) dualOut[i] = dualSolution[i];
  return RV_SUCCESS;
}

// The level is stored per object, but the display switches belong to the global message handler.
// The latest call therefore decides what is displayed for the other problem objects too.
returnValue QProblemB::setPrintLevel(PrintLevel level) {
  // Raised before the switches change, so the notice still goes out under the old level, even when
  // the new level is PRINT_SILENT.
  if (printLevel > PRINT_ERRORS && printLevel != level) {
    raiseInfo(RV_PRINT_LEVEL_CHANGED, __LINE__);
  }
  printLevel = level;

  MessageHandling* handler = getGlobalMessageHandler();
  switch (level) {
    case PRINT_SILENT:
      handler->setErrorDisplay(VISIBILITY_HIDDEN);
      handler->setWarningDisplay(VISIBILITY_HIDDEN);
      handler->setInfoDisplay(VISIBILITY_HIDDEN);
      break;
    case PRINT_ERRORS:
      handler->setErrorDisplay(VISIBILITY_SHOWN);
      handler->setWarningDisplay(VISIBILITY_HIDDEN);
      handler->setInfoDisplay(VISIBILITY_HIDDEN);
      break;
    default:
      handler->setErrorDisplay(VISIBILITY_SHOWN);
      handler->setWarningDisplay(VISIBILITY_SHOWN);
      handler->setInfoDisplay(VISIBILITY_SHOWN);
      break;
  }
  return RV_SUCCESS;
}

returnValue QProblemB::checkKKTconditions() { return RV_SUCCESS; }

// ---------------------------------------------------------------------------------------------
// Data set-up and factorisation
// ---------------------------------------------------------------------------------------------

returnValue QProblemB::setupQPdata(const double* hessian_, const double* gradient_,
                                   const double* lowerBounds_, const double* upperBounds_) {
  const int nV = bounds.getVariableCount();
  if (hessian_ == nullptr) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  for (int i = 0; i < nV; ++i) {
    // The caller's matrix is packed with rows nV apart, while the member keeps rows NV apart. With
    // nV = 2, entry (1,0) is read from index 2 and stored at index NV.
    for (int j = 0; j < nV; ++j) hessian[i * NV + j] = hessian_[i * nV + j];
  }
  if (gradient_ == nullptr) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  for (int i = 0; i < nV; ++i) gradient[i] = gradient_[i];
  // A null array means that no variable has a bound on that side.
  for (int i = 0; i < nV; ++i) lowerBounds[i] = lowerBounds_ != nullptr ? lowerBounds_[i] : -INFTY;
  for (int i = 0; i < nV; ++i) upperBounds[i] = upperBounds_ != nullptr ? upperBounds_[i] : INFTY;
  return RV_SUCCESS;
}

// Returns RV_SUCCESS whichever way the test ends; the answer is in hessianKind. The diagonal is
// tested first and then both triangles, so one entry off by more than EPS leaves the kind
// unchanged.
returnValue QProblemB::checkForIdentityHessian() {
  if (hessianKind == HESSIAN_IDENTITY) return RV_SUCCESS;
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) {
    if (std::fabs(hessian[i * NV + i] - 1.0) > EPS) return RV_SUCCESS;
  }
  for (int i = 1; i < nV; ++i) {
    for (int j = 0; j < i; ++j) {
      if (std::fabs(hessian[i * NV + j]) > EPS || std::fabs(hessian[j * NV + i]) > EPS) {
        return RV_SUCCESS;
      }
    }
  }
  hessianKind = HESSIAN_IDENTITY;
  return RV_SUCCESS;
}

returnValue QProblemB::setupSubjectToType() {
  const int nV = bounds.getVariableCount();

  // One finite entry is enough to clear the flag. While it is set, hotstart_determineStepLength
  // skips its whole search along that side.
  bounds.setNoLowerBounds(BOOL_TRUE);
  for (int i = 0; i < nV; ++i) {
    if (lowerBounds[i] > -INFTY) {
      bounds.setNoLowerBounds(BOOL_FALSE);
      break;
    }
  }
  bounds.setNoUpperBounds(BOOL_TRUE);
  for (int i = 0; i < nV; ++i) {
    if (upperBounds[i] < INFTY) {
      bounds.setNoUpperBounds(BOOL_FALSE);
      break;
    }
  }

  int equalityTally = 0;
  int unboundedTally = 0;
  for (int i = 0; i < nV; ++i) {
    if (lowerBounds[i] < -INFTY && upperBounds[i] > INFTY) {
      bounds.setType(i, TYPE_UNBOUNDED);
      ++unboundedTally;
    } else if (lowerBounds[i] > upperBounds[i] - BOUNDTOL) {
      // Bounds that cross also land here, for example lower 2 and upper 1. setupAuxiliaryQPbounds
      // starts both sides at the same value, say 0, so the first step sees shifts of 2 and 1 and
      // areBoundsConsistent reports the conflict.
      bounds.setType(i, TYPE_EQUALITY);
      ++equalityTally;
    } else {
      bounds.setType(i, TYPE_BOUNDED);
    }
  }
  bounds.setEqualityCount(equalityTally);
  bounds.setUnboundedCount(unboundedTally);
  bounds.setBoundedCount(nV - equalityTally - unboundedTally);
  return RV_SUCCESS;
}

returnValue QProblemB::setupCholeskyDecomposition() {
  const int nV = bounds.getVariableCount();
  const int nFR = bounds.getFreeCount();
  // Rows and columns of R are positions in the free list, not variable numbers. The whole nV by nV
  // block is cleared first, so nothing of an earlier, larger factor stays behind.
  double* R = choleskyFactor;

  for (int i = 0; i < nV; ++i) {
    for (int j = 0; j < nV; ++j) R[i * NV + j] = 0.0;
  }

  if (hessianKind == HESSIAN_IDENTITY) {
    // Each selection of rows and columns from an identity matrix is again an identity, so the free
    // list is not needed here.
    for (int i = 0; i < nFR; ++i) R[i * NV + i] = 1.0;
    return RV_SUCCESS;
  }
  if (nFR == 0) return RV_SUCCESS;

  int FR[NV];
  if (bounds.getFreeIndices()->getNumberArray(FR) != RV_SUCCESS) {
    return raiseError(RV_INDEX_LIST_CORRUPTED, __LINE__);
  }

  const double* H = hessian;
  // The callback picks the free part out of the full Hessian. With FR = {2, 0}, entry (0,1) of the
  // matrix to factorise is hessian entry (2,0). A non-negative result is treated as failure, and
  // the Hessian is then marked as not positive definite.
  if (factorizeCholesky(R, nFR, [&](int j, int i) { return H[FR[j] * NV + FR[i]]; }) >= 0) {
    hessianKind = HESSIAN_NOT_POSITIVE_DEFINITE;
    return raiseError(RV_HESSIAN_NOT_POSITIVE_DEFINITE, __LINE__);
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Working-set changes and triangular solves
// ---------------------------------------------------------------------------------------------

returnValue QProblemB::addBound(int number, SubjectToStatus status, BooleanType updateCholesky) {
  // The working set may change just while solveInitialQP places variables or while hotstart
  // iterates; in the other phases a change would separate the stored solution from its working
  // set.
  if (phase != PHASE_SETUP && phase != PHASE_ITERATING) {
    return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
  }
  // Only a free variable can be fixed; the factor update below needs its free-list position.
  if (bounds.getStatus(number) != STATUS_INACTIVE) {
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }

  // During PHASE_SETUP there is no factor to update, as solveInitialQP factorises once after the
  // placing. In the iterations the update has to come before moveFreeToFixed, because it needs the
  // old free count and the position p that the variable still has in the list.
  if (phase == PHASE_ITERATING && updateCholesky == BOOL_TRUE) {
    const int nFR = bounds.getFreeCount();
    const int p = bounds.getFreeIndices()->getIndex(number);
    double* R = choleskyFactor;
    double c;
    double s;

    // Rotations restore the triangle that dropping column p leaves upper Hessenberg.
    for (int k = p + 1; k < nFR; ++k) {
      // Each rotation mixes the neighbouring rows k-1 and k to clear entry (k,k), which would lie
      // below the diagonal once its column has moved left. With three free variables and p = 0,
      // rows 0 and 1 are combined first, then rows 1 and 2.
      computePlaneRotation(R[(k - 1) * NV + k], R[k * NV + k], c, s);
      for (int j = k + 1; j < nFR; ++j) {
        applyPlaneRotation(R[(k - 1) * NV + j], R[k * NV + j], c, s);
      }
    }
    // The columns behind p move one place left, so column positions again match a free list that
    // closes its gap in the same order. The last column is then cleared, since the factor has
    // become one smaller.
    for (int r = 0; r < nFR - 1; ++r) {
      for (int j = p + 1; j < nFR; ++j) R[r * NV + j - 1] = R[r * NV + j];
    }
    for (int r = 0; r < nFR; ++r) R[r * NV + nFR - 1] = 0.0;
  }

  if (bounds.moveFreeToFixed(number, status) != RV_SUCCESS) {
    return raiseError(RV_BOUND_ADD_FAILED, __LINE__);
  }
  return RV_SUCCESS;
}

returnValue QProblemB::removeBound(int number, BooleanType updateCholesky) {
  if (phase != PHASE_SETUP && phase != PHASE_ITERATING) {
    return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
  }
  // Only a fixed variable can be freed; anything else would enter the free list twice.
  const SubjectToStatus status = bounds.getStatus(number);
  if (status != STATUS_AT_LOWER && status != STATUS_AT_UPPER) {
    return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
  }

  // Taken before the move, so n is both the size of the old factor and the position of the new row
  // and column.
  const int n = bounds.getFreeCount();
  if (bounds.moveFixedToFree(number) != RV_SUCCESS) {
    return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
  }
  if (phase == PHASE_SETUP || updateCholesky == BOOL_FALSE) return RV_SUCCESS;

  int FR[NV];
  // Read after the move, and relies on the freed variable having been appended: entries 0 to n-1
  // must be the old free variables in factor order, with the new one at position n. Any other
  // order would pair the factor's rows with the wrong variables.
  if (bounds.getFreeIndices()->getNumberArray(FR) != RV_SUCCESS) {
    return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
  }

  double rhs[NV] = {};  // zero beyond n, so the solve never reads an unset entry
  double r[NV];
  // The factor grows by one column. Its upper part r solves R'r = h, where h couples the new
  // variable to the old free ones, and its diagonal is the root of what remains. With H = [4 2; 2
  // 5] and variable 0 free, R = 2; freeing variable 1 gives r = 2/2 = 1 and the diagonal sqrt(5 -
  // 1) = 2.
  for (int k = 0; k < n; ++k) rhs[k] = hessian[number * NV + FR[k]];
  if (backsolveR(rhs, BOOL_TRUE, BOOL_TRUE, r) != RV_SUCCESS) {
    return raiseError(RV_BOUND_REMOVE_FAILED, __LINE__);
  }

  double rho2 = hessian[number * NV + number];
  for (int k = 0; k < n; ++k) rho2 -= r[k] * r[k];
  for (int k = 0; k < n; ++k) choleskyFactor[k * NV + n] = r[k];

  // rho2 is the curvature left for the new variable once the old free ones adapt to it. If it is
  // not positive, no real factor exists.
  if (rho2 > 0.0) {
    choleskyFactor[n * NV + n] = std::sqrt(rho2);
    return RV_SUCCESS;
  }
  hessianKind = HESSIAN_NOT_POSITIVE_DEFINITE;
  return raiseError(RV_HESSIAN_NOT_POSITIVE_DEFINITE, __LINE__);
}

returnValue QProblemB::backsolveR(const double* rhs, BooleanType transposed, double* solution) {
  return backsolveR(rhs, transposed, BOOL_FALSE, solution);
}

returnValue QProblemB::backsolveR(const double* rhs, BooleanType transposed,
                                  BooleanType removingBound, double* solution) {
  const int nFR = bounds.getFreeCount();
  // removeBound calls in after the variable has joined the free list but before its column is in
  // R, so the factor is still one smaller than the free count.
  const int nR = removingBound == BOOL_TRUE ? nFR - 1 : nFR;
  if (nR <= 0) return RV_SUCCESS;
  const double* R = choleskyFactor;

  if (transposed == BOOL_TRUE) {
    // Forward substitution for R'x = rhs, reading R by columns since it is stored as the upper
    // triangle. For R = [2 1; 0 2] and rhs = (4, 6), x0 = 4/2 = 2 and x1 = (6 - 1*2)/2 = 2.
    for (int i = 0; i < nR; ++i) {
      double sum = rhs[i];
      for (int k = 0; k < i; ++k) sum -= R[k * NV + i] * solution[k];
      if (std::fabs(R[i * NV + i]) <= ZERO) return raiseError(RV_DIVISION_BY_ZERO, __LINE__);
      solution[i] = sum / R[i * NV + i];
    }
  } else {
    // Back substitution for R x = rhs, starting from the last row. With the same numbers, x1 = 6/2
    // = 3 and x0 = (4 - 1*3)/2 = 0.5. A diagonal entry within ZERO ends either solve with an error
    // instead of a huge quotient.
    for (int i = nR - 1; i >= 0; --i) {
      double sum = rhs[i];
      for (int k = i + 1; k < nR; ++k) sum -= R[i * NV + k] * solution[k];
      if (std::fabs(R[i * NV + i]) <= ZERO) return raiseError(RV_DIVISION_BY_ZERO, __LINE__);
      solution[i] = sum / R[i * NV + i];
    }
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Homotopy
// ---------------------------------------------------------------------------------------------

returnValue QProblemB::hotstart(const double* newGradient, const double* newLowerBounds,
                                const double* newUpperBounds, int& nWSR, double* cpuTimeOut) {
  // Checked before any member changes, so a refused call leaves the previous solution and phase in
  // place.
  const returnValue refusal = hotstart_checkStart(newGradient, newLowerBounds, newUpperBounds);
  if (refusal != RV_SUCCESS) return raiseError(refusal, __LINE__);
  const int nV = bounds.getVariableCount();

  const double startTime = cpuTimeOut != nullptr ? getCPUtime() : 0.0;

  ++hotstartCount;
  isInfeasible = BOOL_FALSE;
  isUnbounded = BOOL_FALSE;

  // No point on the path meets a target whose bounds cross.
  if (findCrossingTarget(lowerBounds, upperBounds, newLowerBounds, newUpperBounds, nV) >= 0) {
    // Nothing has moved yet, so the stored point still solves the previous problem and stays
    // available.
    stopInfeasible(nWSR);
    raiseError(RV_QP_INFEASIBLE, __LINE__);
    if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
    return raiseError(RV_HOMOTOPY_INFEASIBLE, __LINE__);
  }

  int FR[NV];
  int FX[NV];
  double gradientShift[NV];
  double lowerBoundShift[NV];
  double upperBoundShift[NV];
  double primalStepFixed[NV];
  double primalStepFree[NV];
  double dualStepFixed[NV];
  BooleanType fixedBoundShiftsZero = BOOL_TRUE;
  int blockingIndex = 0;
  SubjectToStatus blockingStatus = STATUS_UNDEFINED;
  // homotopyPath takes in the starting point and bounds here and the new point after each step.
  // isSolutionCertified receives it as the path scale when it judges the end result.
  homotopyPath.raise(primalSolution, dualSolution, nullptr, nV, 0);
  homotopyPath.raiseSides(lowerBounds, upperBounds, 0, nV);

  // nWSR is the iteration limit on entry and the number of completed working-set changes on
  // return. The last pass changes nothing, so a solve with three changes returns 3 but needs a
  // limit of at least 4.
  for (int l = 0; l < nWSR; ++l) {
    phase = PHASE_ITERATING;

    // Read again in each pass, because the step at the end of the previous pass has moved one
    // variable between the lists.
    if (bounds.getFreeIndices()->getNumberArray(FR) != RV_SUCCESS ||
        bounds.getFixedIndices()->getNumberArray(FX) != RV_SUCCESS) {
      return raiseError(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);
    }

    returnValue r = hotstart_determineDataShift(FX, newGradient, newLowerBounds, newUpperBounds,
                                                gradientShift, lowerBoundShift, upperBoundShift,
                                                fixedBoundShiftsZero);
    if (r != RV_SUCCESS) {
      nWSR = l;
      raiseError(RV_DATA_SHIFT_FAILED, __LINE__);
      return r;
    }

    r = hotstart_determineStepDirection(FR, FX, gradientShift, lowerBoundShift, upperBoundShift,
                                        fixedBoundShiftsZero, primalStepFixed, primalStepFree,
                                        dualStepFixed);
    if (r != RV_SUCCESS) {
      nWSR = l;
      raiseError(RV_STEP_DIRECTION_FAILED, __LINE__);
      return r;
    }

    r = hotstart_determineStepLength(FR, FX, lowerBoundShift, upperBoundShift, primalStepFree,
                                     dualStepFixed, blockingIndex, blockingStatus);
    if (r != RV_SUCCESS) {
      nWSR = l;
      raiseError(RV_STEP_LENGTH_FAILED, __LINE__);
      return r;
    }

    r = hotstart_performStep(FR, FX, gradientShift, lowerBoundShift, upperBoundShift,
                             primalStepFixed, primalStepFree, dualStepFixed, blockingIndex,
                             blockingStatus);
    homotopyPath.raise(primalSolution, dualSolution, nullptr, nV, 0);
    if (r == RV_SUCCESS) {
      // Marks point, data and working set as consistent again. A run that ends at the limit can
      // therefore be continued by another hotstart with the same target.
      phase = PHASE_STEP_DONE;
      continue;
    }

    nWSR = l;
    if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;

    // This code is not an error but the signal of hotstart_performStep that no bound blocked the
    // last step, so the target data are reached.
    if (r == RV_NEIGHBOUR_QP_SOLVED) {
      phase = PHASE_SOLVED;
      if (printLevel == PRINT_VERBOSE) raiseInfo(RV_NEIGHBOUR_QP_SOLVED, __LINE__);
      // If certification fails, the caller gets an error code while phase remains PHASE_SOLVED, so
      // the computed point can still be read.
      if (isSolutionCertified(newGradient, newLowerBounds, newUpperBounds, &homotopyPath) ==
          BOOL_FALSE) {
        return raiseError(RV_KKT_NOT_SATISFIED, __LINE__);
      }
      return RV_SUCCESS;
    }
    // hotstart_performStep finds this conflict before it moves anything. The point of the last
    // completed step is still valid for its data, so the phase allows reading it or trying another
    // target.
    if (isInfeasible == BOOL_TRUE) {
      phase = PHASE_STEP_DONE;
      return raiseError(RV_HOMOTOPY_INFEASIBLE, __LINE__);
    }
    raiseError(RV_CANNOT_PERFORM_STEP, __LINE__);
    return r;
  }

  if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
  // Here nWSR keeps the limit that was passed in, since that many changes were made.
  return RV_RECALCULATION_LIMIT;
}

returnValue QProblemB::hotstart_determineDataShift(const int* fixedIndexArray,
                                                   const double* newGradient,
                                                   const double* newLowerBounds,
                                                   const double* newUpperBounds,
                                                   double* gradientShift,
                                                   double* lowerBoundShift,
                                                   double* upperBoundShift,
                                                   BooleanType& fixedBoundShiftsZero) {
  const int nV = bounds.getVariableCount();
  const int nFX = bounds.getFixedCount();

  for (int i = 0; i < nV; ++i) {
    // The shift is the whole remaining distance to the target, worked out anew in each pass
    // because the previous step moved the stored data. If a gradient entry has to go from 2 to 6
    // and the first step has length 0.5, the shifts are 4 and then 2. A null bound array makes
    // -INFTY or INFTY the target.
    gradientShift[i] = newGradient[i] - gradient[i];
    lowerBoundShift[i] =
        newLowerBounds != nullptr ? newLowerBounds[i] - lowerBounds[i] : -INFTY - lowerBounds[i];
    upperBoundShift[i] =
        newUpperBounds != nullptr ? newUpperBounds[i] - upperBounds[i] : INFTY - upperBounds[i];
  }

  fixedBoundShiftsZero = BOOL_TRUE;
  // Just fixed variables matter here, as their bounds drag them along and so enter the equations
  // for the step. When none of them moves by more than EPS, the direction can leave out the
  // products with the fixed columns.
  for (int k = 0; k < nFX; ++k) {
    const int i = fixedIndexArray[k];
    if (std::fabs(lowerBoundShift[i]) > EPS || std::fabs(upperBoundShift[i]) > EPS) {
      fixedBoundShiftsZero = BOOL_FALSE;
      break;
    }
  }
  return RV_SUCCESS;
}

BooleanType QProblemB::areBoundsConsistent(const double* lowerBoundShift,
                                           const double* upperBoundShift) const {
  // Looks just at bounds that have already met: if the lower one then rises faster than the upper
  // one, the next step of any length makes them cross. Pairs that are still apart pass, because
  // findCrossingTarget has tested their targets before the first step.
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) {
    if (lowerBounds[i] > upperBounds[i] - BOUNDTOL &&
        lowerBoundShift[i] > upperBoundShift[i] + EPS) {
      return BOOL_FALSE;
    }
  }
  return BOOL_TRUE;
}

returnValue QProblemB::hotstart_determineStepDirection(
    const int* freeIndexArray, const int* fixedIndexArray, const double* gradientShift,
    const double* lowerBoundShift, const double* upperBoundShift,
    BooleanType fixedBoundShiftsZero, double* primalStepFixed, double* primalStepFree,
    double* dualStepFixed) {
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const int* FR = freeIndexArray;
  const int* FX = fixedIndexArray;

  // A fixed variable moves with its active bound.
  for (int k = 0; k < nFX; ++k) {
    const int i = FX[k];
    primalStepFixed[k] =
        bounds.getStatus(i) == STATUS_AT_LOWER ? lowerBoundShift[i] : upperBoundShift[i];
  }

  if (nFR > 0) {
    double t[NV];
    // The free part of the step solves H_FF dx_F = -(dg_F + H_FX dx_X), where F stands for the
    // free and X for the fixed variables. This keeps the gradient of the free variables at zero
    // along the whole step.
    for (int k = 0; k < nFR; ++k) {
      t[k] = gradientShift[FR[k]];
      if (fixedBoundShiftsZero == BOOL_FALSE) {
        for (int m = 0; m < nFX; ++m) t[k] += hessian[FR[k] * NV + FX[m]] * primalStepFixed[m];
      }
    }
    for (int k = 0; k < nFR; ++k) primalStepFree[k] = -t[k];

    double w[NV];
    // With H_FF = R'R the system takes two triangular solves: R'w = rhs first, then R dx_F = w.
    // primalStepFree holds the right-hand side for the first and receives the result of the
    // second.
    if (backsolveR(primalStepFree, BOOL_TRUE, BOOL_FALSE, w) != RV_SUCCESS ||
        backsolveR(w, BOOL_FALSE, BOOL_FALSE, primalStepFree) != RV_SUCCESS) {
      return raiseError(RV_CHOLESKY_ABORTED, __LINE__);
    }
  }

  // The multiplier of a fixed variable follows from stationarity: dy_X = H_XF dx_F + H_XX dx_X +
  // dg_X. It needs the finished primal step, so this loop has to come last.
  for (int k = 0; k < nFX; ++k) {
    double sum = 0.0;
    for (int m = 0; m < nFR; ++m) sum += hessian[FX[k] * NV + FR[m]] * primalStepFree[m];
    if (fixedBoundShiftsZero == BOOL_FALSE) {
      for (int m = 0; m < nFX; ++m) sum += hessian[FX[k] * NV + FX[m]] * primalStepFixed[m];
    }
    sum += gradientShift[FX[k]];
    dualStepFixed[k] = sum;
  }
  return RV_SUCCESS;
}

returnValue QProblemB::hotstart_determineStepLength(const int* freeIndexArray,
                                                    const int* fixedIndexArray,
                                                    const double* lowerBoundShift,
                                                    const double* upperBoundShift,
                                                    const double* primalStepFree,
                                                    const double* dualStepFixed,
                                                    int& blockingIndex,
                                                    SubjectToStatus& blockingStatus) {
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  const double* x = primalSolution;
  const double* y = dualSolution;
  const double* lb = lowerBounds;
  const double* ub = upperBounds;

  // Starts from the full step and shrinks to the nearest event. The comparisons are strict, so on
  // a tie the first one found wins: releases before lower bounds, lower before upper. If nothing
  // blocks, blockingStatus stays undefined.
  double tau = FULL_STEP;
  blockingIndex = 0;
  blockingStatus = STATUS_UNDEFINED;

  // Multipliers of fixed bounds that would change sign: the bound is released.
  for (int k = 0; k < nFX; ++k) {
    const int i = fixedIndexArray[k];
    // The multiplier of an equality may have either sign, so a sign change is no reason to release
    // it.
    if (bounds.getType(i) == TYPE_EQUALITY) continue;
    const double d = dualStepFixed[k];
    bool candidate;
    if (bounds.getStatus(i) == STATUS_AT_LOWER) {
      candidate = d < -ZERO && y[i] >= 0.0;
    } else {
      candidate = d > ZERO && y[i] <= 0.0;
    }
    if (!candidate) continue;
    // The step length at which the multiplier reaches zero. At a lower bound with y = 2 and a
    // change of d = -4 this is 2/4 = 0.5; at an upper bound with y = -1 and d = 2 it is also 0.5.
    const double ratio = y[i] / (-d);
    if (tau > ratio && ratio >= 0.0) {
      tau = ratio;
      blockingIndex = i;
      blockingStatus = STATUS_INACTIVE;
    }
  }

  // Free variables that would cross their lower bound.
  if (bounds.getNoLowerBounds() == BOOL_FALSE) {
    for (int k = 0; k < nFR; ++k) {
      const int i = freeIndexArray[k];
      if (bounds.getType(i) == TYPE_UNBOUNDED) continue;
      if (!(lowerBoundShift[i] > primalStepFree[k])) continue;
      // The bound moves as well, so the gap is divided by the speed at which the two approach.
      // With x = 3, lower bound 1, shift 1 and step -3 the ratio is 2/4 = 0.5, and both then stand
      // at 1.5. A point already on or below its bound blocks at once with 0.
      const double ratio = x[i] > lb[i] ? (x[i] - lb[i]) / (lowerBoundShift[i] - primalStepFree[k])
                                        : 0.0;
      if (ratio < tau && ratio >= 0.0) {
        tau = ratio;
        blockingIndex = i;
        blockingStatus = STATUS_AT_LOWER;
      }
    }
  }

  // Free variables that would cross their upper bound.
  if (bounds.getNoUpperBounds() == BOOL_FALSE) {
    for (int k = 0; k < nFR; ++k) {
      const int i = freeIndexArray[k];
      if (bounds.getType(i) == TYPE_UNBOUNDED) continue;
      if (!(upperBoundShift[i] < primalStepFree[k])) continue;
      // Mirror image, with numerator and divisor both negative. For x = 2, upper bound 5, shift -1
      // and step 5 the ratio is -3/-6 = 0.5, where both stand at 4.5.
      const double ratio = x[i] < ub[i] ? (x[i] - ub[i]) / (upperBoundShift[i] - primalStepFree[k])
                                        : 0.0;
      if (ratio < tau && ratio >= 0.0) {
        tau = ratio;
        blockingIndex = i;
        blockingStatus = STATUS_AT_UPPER;
      }
    }
  }

  stepLength = tau;
  return RV_SUCCESS;
}

returnValue QProblemB::hotstart_performStep(const int* freeIndexArray, const int* fixedIndexArray,
                                            const double* gradientShift,
                                            const double* lowerBoundShift,
                                            const double* upperBoundShift,
                                            const double* primalStepFixed,
                                            const double* primalStepFree,
                                            const double* dualStepFixed, int blockingIndex,
                                            SubjectToStatus blockingStatus) {
  const int nV = bounds.getVariableCount();
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();

  // Tested before the step is applied, so an infeasible target leaves point and data untouched.
  if (areBoundsConsistent(lowerBoundShift, upperBoundShift) == BOOL_FALSE) {
    isInfeasible = BOOL_TRUE;
    stepLength = 0.0;
    return raiseError(RV_QP_INFEASIBLE, __LINE__);
  }

  const double tau = stepLength;
  // Point, multipliers and data move by the same fraction, which keeps the point optimal for the
  // data it is stored with. A length within ZERO changes only the working set below.
  if (tau > ZERO) {
    for (int k = 0; k < nFR; ++k) primalSolution[freeIndexArray[k]] += tau * primalStepFree[k];
    for (int k = 0; k < nFX; ++k) {
      const int i = fixedIndexArray[k];
      primalSolution[i] += tau * primalStepFixed[k];
      dualSolution[i] += tau * dualStepFixed[k];
    }
    for (int i = 0; i < nV; ++i) {
      gradient[i] += tau * gradientShift[i];
      lowerBounds[i] += tau * lowerBoundShift[i];
      upperBounds[i] += tau * upperBoundShift[i];
    }
  }

  switch (blockingStatus) {
    case STATUS_UNDEFINED:
      // No blocking bound means that the whole remaining shift has been applied; the working set
      // is kept and hotstart stops iterating.
      return RV_NEIGHBOUR_QP_SOLVED;
    case STATUS_INACTIVE:
      if (removeBound(blockingIndex, BOOL_TRUE) != RV_SUCCESS) {
        return raiseError(RV_ACTIVE_SET_REMOVE_FAILED, __LINE__);
      }
      // The step brought this multiplier to zero only up to rounding. A free variable must carry
      // none, so the remainder is removed.
      dualSolution[blockingIndex] = 0.0;
      break;
    default:
      if (addBound(blockingIndex, blockingStatus, BOOL_TRUE) != RV_SUCCESS) {
        return raiseError(RV_ACTIVE_SET_ADD_FAILED, __LINE__);
      }
      break;
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Initial homotopy
// ---------------------------------------------------------------------------------------------

returnValue QProblemB::init(const double* hessian_, const double* gradient_,
                            const double* lowerBounds_, const double* upperBounds_, int& nWSR,
                            const double* dualGuess, double* cpuTimeOut) {
  // A refused size has to stop here, because the object is smaller or larger than the caller
  // believes and the arrays would be read with the wrong layout.
  if (sizeRefused == BOOL_TRUE) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  const int nV = bounds.getVariableCount();
  if (!areAllFinite(hessian_, nV * nV) || !areAllFinite(gradient_, nV) ||
      containsNaN(lowerBounds_, nV) || containsNaN(upperBounds_, nV) ||
      !areAllFinite(dualGuess, nV)) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  // A second solve on a placed working set would put variables into both index lists.
  if (isWorkingSetEmpty() == BOOL_FALSE) return raiseError(RV_INIT_FAILED, __LINE__);
  if (setupQPdata(hessian_, gradient_, lowerBounds_, upperBounds_) != RV_SUCCESS) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  return solveInitialQP(nullptr, dualGuess, nullptr, nWSR, cpuTimeOut);
}

returnValue QProblemB::solveInitialQP(const double* primalGuess, const double* dualGuess,
                                      const Bounds* boundsGuess, int& nWSR,
                                      double* cpuTimeOut) {
  // Static, so it still holds the placement of an earlier call until init clears it below.
  static Bounds auxiliaryBounds;
  const int nV = bounds.getVariableCount();

  const double startTime = cpuTimeOut != nullptr ? getCPUtime() : 0.0;

  phase = PHASE_START;

  // Both analyses need the user's own Hessian and bounds, so they run before the auxiliary problem
  // overwrites the bounds.
  if (checkForIdentityHessian() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);
  if (setupSubjectToType() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);

  phase = PHASE_SETUP;

  // A variable that is placed already would end up in both index lists.
  if (isWorkingSetEmpty() == BOOL_FALSE) return raiseError(RV_INIT_FAILED, __LINE__);
  // addBound accepts only free variables, so all of them start free and the wanted ones are fixed
  // afterwards.
  if (bounds.setupAllFree() != RV_SUCCESS) return raiseError(RV_INIT_FAILED, __LINE__);

  setupAuxiliaryQPsolution(primalGuess, dualGuess);

  auxiliaryBounds.init(nV);
  if (obtainAuxiliaryWorkingSet(primalGuess, dualGuess, boundsGuess, &auxiliaryBounds) !=
      RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }
  if (setupAuxiliaryWorkingSet(&auxiliaryBounds, BOOL_TRUE) != RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }
  // A guessed multiplier of a variable left free would hold a force that no bound exerts.
  clearInactiveMultipliers();

  // Comes after the placing, because the factor covers exactly the variables left free, and before
  // the homotopy, whose first direction already uses it.
  if (setupCholeskyDecomposition() != RV_SUCCESS) {
    return raiseError(RV_INIT_CHOLESKY_FAILED, __LINE__);
  }

  double targetGradient[NV];
  double targetLowerBounds[NV];
  double targetUpperBounds[NV];
  // The two calls that follow overwrite gradient and bounds with the auxiliary data. These copies
  // keep the user's problem as the target of the homotopy.
  for (int i = 0; i < nV; ++i) {
    targetGradient[i] = gradient[i];
    targetLowerBounds[i] = lowerBounds[i];
    targetUpperBounds[i] = upperBounds[i];
  }

  setupAuxiliaryQPgradient();
  if (setupAuxiliaryQPbounds(BOOL_TRUE) != RV_SUCCESS) {
    return raiseError(RV_INIT_FAILED, __LINE__);
  }

  phase = PHASE_AUXILIARY_READY;

  homotopyPath.clear();  // the homotopy raises it from its start on
  // The time argument is null because this method measures the whole run itself, set-up included.
  const returnValue r =
      hotstart(targetGradient, targetLowerBounds, targetUpperBounds, nWSR, nullptr);

  if (isInfeasible == BOOL_TRUE) return raiseError(RV_INIT_INFEASIBLE, __LINE__);

  // These results leave a point the caller can use or judge, so the code is passed on unchanged.
  // Any other failure becomes RV_INIT_NOT_SOLVED.
  if (r == RV_SUCCESS || r == RV_RECALCULATION_LIMIT || r == RV_KKT_NOT_SATISFIED ||
      r == RV_KKT_INACCURATE) {
    if (cpuTimeOut != nullptr) *cpuTimeOut = getCPUtime() - startTime;
    if (printLevel == PRINT_VERBOSE) raiseInfo(RV_INIT_DONE, __LINE__);
    return r;
  }
  return raiseError(RV_INIT_NOT_SOLVED, __LINE__);
}

returnValue QProblemB::obtainAuxiliaryWorkingSet(const double* primalGuess,
                                                 const double* dualGuess,
                                                 const Bounds* boundsGuess,
                                                 Bounds* auxiliaryBounds) const {
  // The guess must be a different object, since it is read while auxiliaryBounds is being filled.
  if (auxiliaryBounds == nullptr || auxiliaryBounds == boundsGuess) {
    return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  }
  const int nV = bounds.getVariableCount();

  if (boundsGuess != nullptr) {
    // A given working set is taken over as it is, except that equalities are fixed at their lower
    // side even if the guess leaves them free.
    for (int i = 0; i < nV; ++i) {
      const SubjectToStatus status =
          bounds.getType(i) == TYPE_EQUALITY ? STATUS_AT_LOWER : boundsGuess->getStatus(i);
      if (auxiliaryBounds->setupBound(i, status) != RV_SUCCESS) {
        return raiseError(RV_AUX_WORKING_SET_OBTAIN_FAILED, __LINE__);
      }
    }
    return RV_SUCCESS;
  }

  // With both guesses no variable is placed; the working-set set-up refuses that afterwards.
  if (primalGuess != nullptr && dualGuess != nullptr) return RV_SUCCESS;

  // The tests are ordered: a primal guess on a bound wins over the sign of a dual guess, and the
  // equality type counts last. With bounds 0 and 10, no primal guess and a dual guess of -3, the
  // variable goes to its upper bound; a dual guess of 0 leaves it free.
  for (int i = 0; i < nV; ++i) {
    SubjectToStatus status;
    if (primalGuess != nullptr && primalGuess[i] <= lowerBounds[i] + BOUNDTOL) {
      status = STATUS_AT_LOWER;
    } else if (primalGuess != nullptr && primalGuess[i] >= upperBounds[i] - BOUNDTOL) {
      status = STATUS_AT_UPPER;
    } else if (dualGuess != nullptr && dualGuess[i] > ZERO) {
      status = STATUS_AT_LOWER;
    } else if (dualGuess != nullptr && dualGuess[i] < -ZERO) {
      status = STATUS_AT_UPPER;
    } else if (bounds.getType(i) == TYPE_EQUALITY) {
      status = STATUS_AT_LOWER;
    } else {
      status = STATUS_INACTIVE;
    }
    // Free variables are entered too, because setupAuxiliaryWorkingSet refuses a set in which a
    // status is still undefined.
    if (auxiliaryBounds->setupBound(i, status) != RV_SUCCESS) {
      return raiseError(RV_AUX_WORKING_SET_OBTAIN_FAILED, __LINE__);
    }
  }
  return RV_SUCCESS;
}

returnValue QProblemB::setupAuxiliaryQPsolution(const double* primalGuess,
                                                const double* dualGuess) {
  const int nV = bounds.getVariableCount();
  // Without a guess the start is zero. A guess may also be the member array itself, in which case
  // the values already stand where they belong.
  if (primalGuess == nullptr) {
    for (int i = 0; i < nV; ++i) primalSolution[i] = 0.0;
  } else if (primalGuess != primalSolution) {
    for (int i = 0; i < nV; ++i) primalSolution[i] = primalGuess[i];
  }
  if (dualGuess == nullptr) {
    for (int i = 0; i < nV; ++i) dualSolution[i] = 0.0;
  } else if (dualGuess != dualSolution) {
    for (int i = 0; i < nV; ++i) dualSolution[i] = dualGuess[i];
  }
  return RV_SUCCESS;
}

returnValue QProblemB::setupAuxiliaryQPgradient() {
  const int nV = bounds.getVariableCount();
  // H x + g = y: the auxiliary solution is stationary with its multipliers.
  for (int i = 0; i < nV; ++i) {
    // Solved for the gradient this gives g = y - H x. With H = 2, x = 3 and y = 1 it is -5, and
    // indeed 2*3 - 5 = 1. Needs the final multipliers, so it must run after
    // clearInactiveMultipliers.
    double sum = dualSolution[i];
    for (int j = 0; j < nV; ++j) sum -= hessian[i * NV + j] * primalSolution[j];
    gradient[i] = sum;
  }
  return RV_SUCCESS;
}

// Places the bounds around the point so that it is feasible and the working set fits: an active
// bound lies exactly on x, and with relaxation the other sides lie BOUNDRELAXATION away. An
// equality gets x on both sides. Without relaxation the sides that are not active keep their
// values.
returnValue QProblemB::setupAuxiliaryQPbounds(BooleanType useRelaxation) {
  const int nV = bounds.getVariableCount();
  const double* x = primalSolution;
  for (int i = 0; i < nV; ++i) {
    const bool equality = bounds.getType(i) == TYPE_EQUALITY;
    switch (bounds.getStatus(i)) {
      case STATUS_AT_LOWER:
        lowerBounds[i] = x[i];
        if (equality) {
          upperBounds[i] = x[i];
        } else if (useRelaxation == BOOL_TRUE) {
          upperBounds[i] = x[i] + BOUNDRELAXATION;
        }
        break;
      case STATUS_AT_UPPER:
        upperBounds[i] = x[i];
        if (equality) {
          lowerBounds[i] = x[i];
        } else if (useRelaxation == BOOL_TRUE) {
          lowerBounds[i] = x[i] - BOUNDRELAXATION;
        }
        break;
      case STATUS_INACTIVE:
        if (useRelaxation == BOOL_TRUE) {
          if (equality) {
            lowerBounds[i] = x[i];
            upperBounds[i] = x[i];
          } else {
            lowerBounds[i] = x[i] - BOUNDRELAXATION;
            upperBounds[i] = x[i] + BOUNDRELAXATION;
          }
        }
        break;
      default:
        // A variable without a placement has no side to derive its bounds from.
        return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
    }
  }
  return RV_SUCCESS;
}

returnValue QProblemB::setupAuxiliaryWorkingSet(const Bounds* auxiliaryBounds,
                                                BooleanType setupAfresh) {
  if (auxiliaryBounds == nullptr) return raiseError(RV_INVALID_ARGUMENTS, __LINE__);
  const int nV = bounds.getVariableCount();

  // Checked for all variables before the first change, so an incomplete set is refused without
  // leaving a partly changed one behind.
  for (int i = 0; i < nV; ++i) {
    if (bounds.getStatus(i) == STATUS_UNDEFINED ||
        auxiliaryBounds->getStatus(i) == STATUS_UNDEFINED) {
      return raiseError(RV_ERROR_NOT_KNOWN, __LINE__);
    }
  }

  // A set-up from scratch is followed by a full factorisation, so updating the factor for each
  // added bound would be wasted work.
  const BooleanType updateCholesky = setupAfresh == BOOL_TRUE ? BOOL_FALSE : BOOL_TRUE;

  if (setupAfresh == BOOL_FALSE) {
    for (int i = 0; i < nV; ++i) {
      const SubjectToStatus current = bounds.getStatus(i);
      const SubjectToStatus wanted = auxiliaryBounds->getStatus(i);
      // A variable on the wrong side is released here and fixed again by the next loop. Going from
      // lower to upper therefore takes two changes, as addBound takes only free variables.
      if ((current == STATUS_AT_LOWER && wanted != STATUS_AT_LOWER) ||
          (current == STATUS_AT_UPPER && wanted != STATUS_AT_UPPER)) {
        if (removeBound(i, BOOL_TRUE) != RV_SUCCESS) {
          return raiseError(RV_AUX_WORKING_SET_SETUP_FAILED, __LINE__);
        }
      }
    }
  }

  for (int i = 0; i < nV; ++i) {
    const SubjectToStatus wanted = auxiliaryBounds->getStatus(i);
    if (bounds.getStatus(i) == STATUS_INACTIVE && wanted != STATUS_INACTIVE) {
      if (addBound(i, wanted, updateCholesky) != RV_SUCCESS) {
        return raiseError(RV_AUX_WORKING_SET_SETUP_FAILED, __LINE__);
      }
    }
  }
  return RV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Input and solution checks
// ---------------------------------------------------------------------------------------------

BooleanType QProblemB::isWorkingSetEmpty() const {
  // An undefined status means that the variable is in neither index list; a single placed variable
  // already makes the set count as not empty.
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) {
    if (bounds.getStatus(i) != STATUS_UNDEFINED) return BOOL_FALSE;
  }
  return BOOL_TRUE;
}

// Returns plain codes and raises nothing, leaving that to hotstart. The bounds are tested for NaN
// only, since infinite entries have a meaning there, while the gradient must be finite.
returnValue QProblemB::hotstart_checkStart(const double* newGradient, const double* newLowerBounds,
                                           const double* newUpperBounds) const {
  if (sizeRefused == BOOL_TRUE) return RV_INVALID_ARGUMENTS;
  if (!hasSolution(phase)) return RV_PREVIOUS_QP_UNSOLVED;
  // Every step reads the target gradient.
  if (newGradient == nullptr) return RV_INVALID_ARGUMENTS;
  const int nV = bounds.getVariableCount();
  if (!areAllFinite(newGradient, nV) || containsNaN(newLowerBounds, nV) ||
      containsNaN(newUpperBounds, nV)) {
    return RV_INVALID_ARGUMENTS;
  }
  return RV_SUCCESS;
}

// Leaves the state of a run that stopped before its first step: no changes counted, no step taken,
// and a phase that lets the old solution be read.
void QProblemB::stopInfeasible(int& nWSR) {
  nWSR = 0;
  isInfeasible = BOOL_TRUE;
  stepLength = 0.0;
  phase = PHASE_STEP_DONE;
}

int QProblemB::findCrossingTarget(const double* lower, const double* upper,
                                  const double* newLower, const double* newUpper, int count) {
  for (int i = 0; i < count; ++i) {
    const double targetLower = newLower != nullptr ? newLower[i] : -INFTY;
    const double targetUpper = newUpper != nullptr ? newUpper[i] : INFTY;
    // Bounds that already coincide are skipped, because areBoundsConsistent catches them at the
    // first step. Targets 2 and 1 for bounds now at 0 and 5 are reported here; for bounds now at 0
    // and 0 they are left to that check.
    if (targetLower > targetUpper && !(lower[i] > upper[i] - BOUNDTOL)) return i;
  }
  return -1;
}

// Has to run once the working set is settled and before the auxiliary gradient is built, which
// would otherwise take the leftover multiplier into g.
void QProblemB::clearInactiveMultipliers() {
  const int nV = bounds.getVariableCount();
  for (int i = 0; i < nV; ++i) {
    if (bounds.getStatus(i) == STATUS_INACTIVE && std::fabs(dualSolution[i]) > ZERO) {
      dualSolution[i] = 0.0;
    }
  }
}

// The result refers to this object's Hessian and bounds and to the target arrays, so it must not
// outlive them. Null entries stand for what a problem with bounds alone does not have.
certificate::Problem QProblemB::certificateProblem(const double* targetGradient,
                                                   const double* targetLowerBounds,
                                                   const double* targetUpperBounds,
                                                   const certificate::PathScale* path) const {
  return {bounds.getVariableCount(), 0,       hessian, targetGradient, targetLowerBounds,
          targetUpperBounds,         nullptr, nullptr, nullptr,        &bounds,
          nullptr,                   path};
}

// Adds one correction to the refined point and also keeps it separately as the latest step. The
// step arrays are zeroed first, because free variables get no multiplier step here and would
// otherwise show the previous one.
void QProblemB::takeRefinementStep(const int* FR, const int* FX, const double* primalStepFixed,
                                   const double* primalStepFree, const double* dualStepFixed,
                                   int nY, certificate::Refined& z) const {
  const int nV = bounds.getVariableCount();
  const int nFR = bounds.getFreeCount();
  const int nFX = bounds.getFixedCount();
  for (int i = 0; i < nV; ++i) z.xStep[i] = 0.0;
  for (int i = 0; i < nY; ++i) z.yStep[i] = 0.0;
  for (int k = 0; k < nFX; ++k) {
    z.x[FX[k]] += primalStepFixed[k];
    z.y[FX[k]] += dualStepFixed[k];
    z.xStep[FX[k]] = primalStepFixed[k];
    z.yStep[FX[k]] = dualStepFixed[k];
  }
  for (int k = 0; k < nFR; ++k) {
    z.x[FR[k]] += primalStepFree[k];
    z.xStep[FR[k]] = primalStepFree[k];
  }
}

// The refined point starts as a copy, with the multipliers of inactive bounds set to exactly zero.
// Multipliers of constraint rows, where a problem has them, follow the nV bound multipliers.
void QProblemB::startRefinement(const certificate::Problem& p, certificate::Refined& z) const {
  for (int i = 0; i < p.nV; ++i) {
    z.x[i] = primalSolution[i];
    z.y[i] = bounds.getStatus(i) == STATUS_INACTIVE ? 0.0 : dualSolution[i];
  }
  for (int m = 0; m < p.nC; ++m) {
    z.y[p.nV + m] = p.rowSet->getStatus(m) == STATUS_INACTIVE ? 0.0 : dualSolution[p.nV + m];
  }
}

BooleanType QProblemB::isSolutionCertified(const double* targetGradient,
                                           const double* targetLowerBounds,
                                           const double* targetUpperBounds,
                                           const certificate::PathScale* path) {
  const certificate::Problem p =
      certificateProblem(targetGradient, targetLowerBounds, targetUpperBounds, path);
  // The data of every problem since init set the scale of the rounding that the factors carry.
  const double dataScale = certificate::dataScaleOf(p);
  // Keeps the largest data scale met so far, as the factor is updated from step to step and
  // carries rounding from earlier problems. It is raised before the first test because hotstart
  // passes this same record as path.
  homotopyPath.data = std::fmax(homotopyPath.data, dataScale);
  // The cheap test comes first; the refinement below runs just for points that miss it.
  if (certificate::meetsOwnScale(p, primalSolution, dualSolution)) return BOOL_TRUE;

  int FR[NV];
  int FX[NV];
  if (bounds.getFreeIndices()->getNumberArray(FR) != RV_SUCCESS ||
      bounds.getFixedIndices()->getNumberArray(FX) != RV_SUCCESS) {
    return BOOL_FALSE;
  }
  // The working set stays fixed during refinement, so lists and factor can be used for all passes.
  const int nFX = bounds.getFixedCount();
  certificate::Refined z;
  startRefinement(p, z);
  for (int pass = 0; pass < REFINEMENT_STEPS; ++pass) {
    double* stationarity = z.residual;
    double boundGap[NV];
    if (!certificate::workingSetResiduals(p, z.x, z.y, stationarity, boundGap, nullptr,
                                          pass == 0)) {
      return BOOL_FALSE;
    }
    // The correction is the homotopy step from the data that (x, y) solves exactly to the
    // target: the gradient moves by the stationarity residual, each fixed bound by its gap.
    BooleanType fixedBoundShiftsZero = BOOL_TRUE;
    for (int k = 0; k < nFX; ++k) {
      // Compared with exact zero, not with EPS as in hotstart_determineDataShift: the gaps to be
      // corrected here may be smaller than EPS and would otherwise be dropped.
      if (boundGap[FX[k]] != 0.0) fixedBoundShiftsZero = BOOL_FALSE;
    }
    double primalStepFixed[NV];
    double primalStepFree[NV];
    double dualStepFixed[NV];
    // boundGap serves as both the lower and the upper shift, since each fixed variable reads only
    // the side on which it is held.
    if (hotstart_determineStepDirection(FR, FX, stationarity, boundGap, boundGap,
                                        fixedBoundShiftsZero, primalStepFixed, primalStepFree,
                                        dualStepFixed) != RV_SUCCESS) {
      return BOOL_FALSE;
    }
    takeRefinementStep(FR, FX, primalStepFixed, primalStepFree, dualStepFixed, p.nV, z);
  }
  // The corrections went into z, not into the stored solution. The verdict compares the two, using
  // the scale of the current data.
  return certificate::isRefinedSolution(p, primalSolution, dualSolution, z, dataScale)
             ? BOOL_TRUE
             : BOOL_FALSE;
}

// ---------------------------------------------------------------------------------------------
// Debugging aid
// ---------------------------------------------------------------------------------------------

void printmatrix(char* name, double* values, int rows, int cols) {
  // Writes a bracketed listing with four decimals per entry. Rows are taken to be cols entries
  // apart, so a member matrix with rows NV apart needs cols = NV to come out right.
  std::printf("%s = [...\n", name);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) std::printf("  % 9.4f", values[i * cols + j]);
    std::printf(",\n");
  }
  std::printf("];\n");
}
