/*
 * Computes a matrix row by row by lowering one gradient entry by 1 and asking the solver for the
 * step that follows. The index lists translate that step, which comes in list order, back to
 * variable numbers. The member arrays are scratch space shared by both overloads and are prepared
 * anew in each call. The QProblem overload also passes the active constraints and their zero
 * shifts, which the QProblemB overload has no need of.
 */
#include "SolutionAnalysis.hpp"

namespace {
constexpr const char* kSource = "pelorix/SRC/EXTRAS/SolutionAnalysis";

returnValue raise(returnValue code, unsigned long line) {
  return getGlobalMessageHandler()->throwError(code, nullptr, nullptr, kSource, line,
                                               VISIBILITY_SHOWN);
}
}  // namespace

SolutionAnalysis::SolutionAnalysis() {}

// The members are work arrays that carry no result from one call to the next, so there is nothing
// worth copying.
SolutionAnalysis::SolutionAnalysis(const SolutionAnalysis&) {}

SolutionAnalysis::~SolutionAnalysis() {}

SolutionAnalysis& SolutionAnalysis::operator=(const SolutionAnalysis&) { return *this; }

returnValue SolutionAnalysis::getHessianInverse(QProblem* qp, double* hessianInverseOut) {
  const int nFR = qp->bounds.getFreeCount();
  const int nFX = qp->bounds.getFixedCount();

  // Every list is read before anything is written, so a failure leaves the output alone.
  if (qp->bounds.getFreeIndices()->getNumberArray(freeNumbers) != RV_SUCCESS)
    return raise(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);
  if (qp->bounds.getFixedIndices()->getNumberArray(fixedNumbers) != RV_SUCCESS)
    return raise(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);
  if (qp->constraints.getActiveIndices()->getNumberArray(activeNumbers) != RV_SUCCESS)
    return raise(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);

  // Zeroing on each call is needed because a row that failed in an earlier call returned with its
  // -1 still in deltaGradient.
  for (int i = 0; i < NV; ++i) {
    deltaGradient[i] = 0.0;
    deltaLowerBounds[i] = 0.0;
    deltaUpperBounds[i] = 0.0;
  }
  for (int i = 0; i < NC; ++i) {
    deltaLowerConstraintBounds[i] = 0.0;
    deltaUpperConstraintBounds[i] = 0.0;
  }

  // The loop runs over the capacity: rows from nV on see a gradient direction outside the
  // problem and come out as zeros.
  for (int j = 0; j < NV; ++j) {
    deltaGradient[j] = -1.0;
    const returnValue r = qp->hotstart_determineStepDirection(
        freeNumbers, fixedNumbers, activeNumbers, deltaGradient, deltaLowerConstraintBounds,
        deltaUpperConstraintBounds, deltaLowerBounds, deltaUpperBounds, BOOL_FALSE, BOOL_FALSE,
        deltaPrimalFixed, deltaPrimalFree, deltaDualActive, deltaDualFixed);
    if (r != RV_SUCCESS) return r;
    // The step is indexed by list position and the output by variable number: in row 1 with free
    // list 2, 0, deltaPrimalFree[0] goes to element NV + 2 and deltaPrimalFree[1] to element NV +
    // 0.
    for (int k = 0; k < nFR; ++k) hessianInverseOut[j * NV + freeNumbers[k]] = deltaPrimalFree[k];
    for (int k = 0; k < nFX; ++k) hessianInverseOut[j * NV + fixedNumbers[k]] = deltaPrimalFixed[k];
    // Put back to 0 so that the next row again sees a single entry that is not zero; otherwise the
    // rows would add up.
    deltaGradient[j] = 0.0;
  }
  return RV_SUCCESS;
}

returnValue SolutionAnalysis::getHessianInverse(QProblemB* qp, double* hessianInverseOut) {
  const int nFR = qp->bounds.getFreeCount();
  const int nFX = qp->bounds.getFixedCount();

  // Both lists are read before the first write to the output, as in the overload above; there is
  // no active list to read.
  if (qp->bounds.getFreeIndices()->getNumberArray(freeNumbers) != RV_SUCCESS)
    return raise(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);
  if (qp->bounds.getFixedIndices()->getNumberArray(fixedNumbers) != RV_SUCCESS)
    return raise(RV_HOMOTOPY_INTERNAL_ERROR, __LINE__);

  for (int i = 0; i < NV; ++i) {
    deltaGradient[i] = 0.0;
    deltaLowerBounds[i] = 0.0;
    deltaUpperBounds[i] = 0.0;
  }

  for (int j = 0; j < NV; ++j) {
    deltaGradient[j] = -1.0;
    // The bound shifts are all 0, so the step comes from the gradient change alone. The code of a
    // failed row is returned unchanged, without a message raised here.
    const returnValue r = qp->hotstart_determineStepDirection(
        freeNumbers, fixedNumbers, deltaGradient, deltaLowerBounds, deltaUpperBounds, BOOL_FALSE,
        deltaPrimalFixed, deltaPrimalFree, deltaDualFixed);
    if (r != RV_SUCCESS) return r;
    for (int k = 0; k < nFR; ++k) hessianInverseOut[j * NV + freeNumbers[k]] = deltaPrimalFree[k];
    for (int k = 0; k < nFX; ++k) hessianInverseOut[j * NV + fixedNumbers[k]] = deltaPrimalFixed[k];
    deltaGradient[j] = 0.0;
  }
  return RV_SUCCESS;
}
