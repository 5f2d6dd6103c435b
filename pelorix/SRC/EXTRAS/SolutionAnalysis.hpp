// Analysis of a solved QP: the inverse of the Hessian on the null space of the current working
// set, obtained from the homotopy's own step-direction routines and the factors the solver holds.
//
// Row j of the result is the primal step the homotopy would take if only the gradient entry of
// variable j fell by 1: on the free variables Z (Z'HZ)^-1 Z' e_j (Z the null space of the active
// constraints; for a bounds-only QP the inverse of H on the free variables), 0 on the fixed
// variables. No factorisation is computed and nothing in the solver object changes. Nothing is
// allocated; the work arrays make an object usable for one call at a time.
#pragma once

#include "MessageHandling.hpp"
#include "QProblem.hpp"
#include "QProblemB.hpp"
#include "Types.hpp"

class SolutionAnalysis {
 public:
  // Initialises nothing.
  SolutionAnalysis();
  // Copies nothing.
  SolutionAnalysis(const SolutionAnalysis& rhs);
  ~SolutionAnalysis();
  // Copies nothing; returns the target.
  SolutionAnalysis& operator=(const SolutionAnalysis& rhs);

  // hessianInverseOut: NV x NV, row stride NV, supplied by the caller. Rows 0..NV-1 are computed
  // (rows from nV on are 0 in the written columns); only the columns of the free and fixed
  // variables (all below nV) are written, the others keep what the caller put there.
  // RV_SUCCESS; RV_HOMOTOPY_INTERNAL_ERROR when an index list cannot be read (nothing written);
  // the step direction's own code (RV_TQ_ABORTED, RV_CHOLESKY_ABORTED) when a row fails, with the
  // rows before it written.
  returnValue getHessianInverse(QProblem* qp, double* hessianInverseOut);
  returnValue getHessianInverse(QProblemB* qp, double* hessianInverseOut);

 private:
  double deltaGradient[NV];               // -1 at the analysed variable, 0 elsewhere
  double deltaLowerBounds[NV];            // all 0
  double deltaUpperBounds[NV];            // all 0
  double deltaLowerConstraintBounds[NC];  // all 0
  double deltaUpperConstraintBounds[NC];  // all 0
  int freeNumbers[NV];                    // free variables, free-list order
  int fixedNumbers[NV];                   // fixed variables, fixed-list order
  int activeNumbers[NC];                  // active constraints, active-list order
  double deltaPrimalFree[NV];             // step of the free variables, by list position
  double deltaPrimalFixed[NV];            // step of the fixed variables, by list position
  double deltaDualActive[NV];             // multiplier step of the active constraints (unused)
  double deltaDualFixed[NV];              // multiplier step of the fixed bounds (unused)
};
