// Dense convex QP with simple bounds and general linear constraints:
//   minimise 1/2 x'Hx + g'x  subject to  lb <= x <= ub,  lbA <= A x <= ubA,
// for nV <= NV variables and nC <= NC constraints, solved from a cold start by an active-set
// parametric homotopy from an auxiliary QP whose solution is known.
//
// Factors kept through every working-set change (up to rounding), with FR the free variables in
// free-list order, AC the active constraints in active-list order, nZ = nFR - nAC and
// sizeT = min(nV, nC):
//   - Q (rows FR, columns 0..nFR-1) is orthonormal; columns 0..nZ-1 span the null space Z of the
//     active constraints on the free variables, columns nZ..nFR-1 the range space Y;
//   - T(k, sizeT-nAC+m) = A(AC[k], FR) . Q(FR, nZ+m); the block is reverse triangular (row k is
//     zero left of T(k, sizeT-1-k));
//   - R is upper triangular of order nZ with R'R = Z'HZ (the identity for an identity Hessian).
// Multipliers: H x + g = y_bounds + A' y_constraints; >= 0 at a lower side, <= 0 at an upper side
// (either sign for TYPE_EQUALITY), 0 for free variables and inactive constraints.
//
// No virtual functions: the operations redefined here hide those of QProblemB. Nothing is
// allocated; every array has the capacity of the build (1,456,072 bytes for 175 x 105, see the
// fields). Every result is a returnValue, raised through the global message handler with the
// source path "pelorix/SRC/QProblem".
#pragma once

#include "Bounds.hpp"
#include "Constraints.hpp"
#include "CyclingManager.hpp"
#include "MessageHandling.hpp"
#include "QProblemB.hpp"
#include "Types.hpp"

class SolutionAnalysis;

class QProblem : public QProblemB {
  friend class SolutionAnalysis;

 public:
  // No variables and no constraints; resets the global message handler.
  QProblem();
  // An nV outside 1..NV and an nC outside 0..NC raise RV_INVALID_ARGUMENTS (the one for nV
  // first) and are replaced by the nearest valid size; resets the global message handler. The
  // matrices and vectors are left uninitialised.
  QProblem(int nV, int nC);
  // Copies as operator= does; the global message handler is not reset.
  QProblem(const QProblem& rhs);
  ~QProblem();
  // Copies the leading blocks of the source's sizes and applies the copied print level.
  QProblem& operator=(const QProblem& rhs);

  // Back to PHASE_START with empty working sets and zeroed factors; the data stay.
  // RV_SUCCESS or RV_RESET_FAILED.
  returnValue reset();

  // Copies the data (compact, row-major; every bound array may be null) and solves from a cold
  // start. The working sets must be empty (fresh object or after reset): otherwise
  // RV_INIT_FAILED and nothing changes. nWSR: limit of working-set changes in, changes made
  // out. dualGuess: optional nV + nC multipliers, bounds first; guessed elements that are
  // linearly dependent start inactive with multiplier 0. cpuTimeOut: optional. A NaN anywhere
  // in the data or the guess, or an infinite value in H, g, A or the guess, gives
  // RV_INVALID_ARGUMENTS and changes nothing; so does an object built from a refused size.
  // RV_SUCCESS, RV_RECALCULATION_LIMIT (the iterate of the last step is usable),
  // RV_KKT_NOT_SATISFIED (the homotopy ended, but its end fails the solution certificate;
  // phase, nWSR and getters as for a success), RV_INVALID_ARGUMENTS, RV_INIT_FAILED,
  // RV_INIT_TQ_FAILED, RV_INIT_CHOLESKY_FAILED, RV_INIT_NOT_SOLVED, RV_INIT_INFEASIBLE.
  returnValue init(const double* hessian_, const double* gradient_, const double* constraintMatrix_,
                   const double* lowerBounds_, const double* upperBounds_,
                   const double* lowerConstraintBounds_, const double* upperConstraintBounds_,
                   int& nWSR, const double* dualGuess, double* cpuTimeOut);

  // Homotopy from the current QP to the one with the new gradient and bounds (null bounds are
  // -INFTY / +INFTY); H and A stay. Starts only from PHASE_AUXILIARY_READY, PHASE_STEP_DONE or
  // PHASE_SOLVED. RV_SUCCESS, RV_KKT_NOT_SATISFIED (end reached but not certified),
  // RV_RECALCULATION_LIMIT, RV_PREVIOUS_QP_UNSOLVED, RV_INVALID_ARGUMENTS (null or non-finite
  // gradient, NaN bound: nothing changed), RV_HOMOTOPY_INTERNAL_ERROR, RV_HOMOTOPY_INFEASIBLE
  // (also at once, with nWSR = 0, for target sides that cross), or the inner code of a failed
  // step (62, 63, 78, 79).
  returnValue hotstart(const double* newGradient, const double* newLowerBounds,
                       const double* newUpperBounds, const double* newLowerConstraintBounds,
                       const double* newUpperConstraintBounds, int& nWSR, double* cpuTimeOut);

  // Null-space dimension nFR - nAC.
  int getNZ();
  // The nV + nC multipliers, bounds first, in the phases with a solution; otherwise
  // RV_STANDARD_SOLVER_PROBLEMS and the buffer untouched.
  returnValue getDualSolution(double* dualOut) const;

  // Makes no check and changes nothing: always RV_SUCCESS.
  returnValue checkKKTconditions();

 protected:
  // Whether no bound and no constraint has a place in the working sets.
  BooleanType isWorkingSetEmpty() const;
  // Zeroes the multipliers of magnitude above ZERO of the free variables and of the inactive
  // constraints (guessed elements that were skipped as dependent).
  void clearInactiveMultipliers();

  // The solution certificate of QProblemB with the rows and their target sides (null: none).
  BooleanType isSolutionCertified(const double* targetGradient, const double* targetLowerBounds,
                                  const double* targetUpperBounds,
                                  const double* targetLowerConstraintBounds,
                                  const double* targetUpperConstraintBounds,
                                  const certificate::PathScale* path);

  // ---- data set-up and factorisations ----

  // QProblemB::setupQPdata, then A (compact nC x nV) and the constraint bounds (null: -INFTY /
  // +INFTY). With nC <= 0 the constraint arguments are ignored. RV_INVALID_ARGUMENTS for a
  // missing Hessian, gradient or (nC > 0) constraint matrix; what was copied before stays.
  returnValue setupQPdata(const double* hessian_, const double* gradient_,
                          const double* constraintMatrix_, const double* lowerBounds_,
                          const double* upperBounds_, const double* lowerConstraintBounds_,
                          const double* upperConstraintBounds_);
  // Classifies bounds and constraints; RV_SUCCESS or RV_TYPE_SETUP_FAILED.
  returnValue setupSubjectToType();
  // Q := identity on the free variables in free-list order, T := 0. Needs every bound free and
  // no constraint active. RV_SUCCESS or RV_INDEX_LIST_CORRUPTED.
  returnValue setupTQfactorisation();
  // R'R = Z'HZ from the current Q (identity of order nV for an identity Hessian). RV_SUCCESS,
  // RV_INDEX_LIST_CORRUPTED or RV_HESSIAN_NOT_POSITIVE_DEFINITE.
  returnValue setupCholeskyDecompositionProjected();

  // ---- initial homotopy ----

  returnValue solveInitialQP(const double* primalGuess, const double* dualGuess,
                             const Bounds* boundsGuess, const Constraints* constraintsGuess,
                             int& nWSR, double* cpuTimeOut);
  // Places every bound and constraint of the auxiliary working set from the guesses.
  returnValue obtainAuxiliaryWorkingSet(const double* primalGuess, const double* dualGuess,
                                        const Bounds* boundsGuess,
                                        const Constraints* constraintsGuess,
                                        Bounds* auxiliaryBounds,
                                        Constraints* auxiliaryConstraints) const;
  // x, Ax and y from the guesses (zeros without them).
  returnValue setupAuxiliaryQPsolution(const double* primalGuess, const double* dualGuess);
  // g := y_bounds + A' y_constraints - H x, so that the auxiliary solution is stationary.
  returnValue setupAuxiliaryQPgradient();
  // Bounds of the auxiliary QP around x and Ax, by the installed and the auxiliary working sets.
  returnValue setupAuxiliaryQPbounds(const Bounds* auxiliaryBounds,
                                     const Constraints* auxiliaryConstraints,
                                     BooleanType useRelaxation);
  // Installs the auxiliary working set with the add (and, unless afresh, remove) operations;
  // linearly dependent elements are skipped.
  returnValue setupAuxiliaryWorkingSet(const Bounds* auxiliaryBounds,
                                       const Constraints* auxiliaryConstraints,
                                       BooleanType setupAfresh);

  // ---- working-set changes (PHASE_SETUP and PHASE_ITERATING only) ----

  // Fixes the free variable number at side status and updates Q, T and (with updateCholesky,
  // unless the Hessian is the identity) R. With updateCholesky a dependent bound is repaired
  // first; without it a dependent bound is refused (RV_BOUND_ADD_FAILED, nothing changed).
  returnValue addBound(int number, SubjectToStatus status, BooleanType updateCholesky);
  // Activates the inactive constraint number at side status; as addBound
  // (RV_CONSTRAINT_ADD_FAILED for a dependent constraint without the repair).
  returnValue addConstraint(int number, SubjectToStatus status, BooleanType updateCholesky);
  // Frees the fixed variable number (end of the free list) and updates Q, T and R.
  returnValue removeBound(int number, BooleanType updateCholesky);
  // Deactivates the active constraint number and updates Q, T and R.
  returnValue removeConstraint(int number, BooleanType updateCholesky);

  // RV_LINEARLY_INDEPENDENT when some null-space column j < nZ has |Q(number, j)| > EPS, else
  // RV_LINEARLY_DEPENDENT.
  returnValue addBound_checkLI(int number);
  // RV_LINEARLY_INDEPENDENT when A(number, FR) . Q(FR, j) exceeds CONSTRAINT_INDEPENDENCE_TOL in
  // magnitude for some j < nZ, else RV_LINEARLY_DEPENDENT; RV_INDEX_LIST_CORRUPTED.
  returnValue addConstraint_checkLI(int number);
  // RV_SUCCESS for an independent element; otherwise removes one active element chosen by a
  // ratio test on the multipliers (guarded against cycling): RV_LI_RESTORED. RV_LI_NO_INDEX and
  // RV_LI_CYCLING set isInfeasible.
  returnValue addBound_ensureLI(int number, SubjectToStatus status);
  returnValue addConstraint_ensureLI(int number, SubjectToStatus status);

  // Solves R' a = b (transposed) or R a = b of order nZ (nZ - 1 when removingBound).
  // RV_DIVISION_BY_ZERO for a diagonal of magnitude <= ZERO.
  returnValue backsolveR(const double* rhs, BooleanType transposed, BooleanType removingBound,
                         double* solution);
  returnValue backsolveR(const double* rhs, BooleanType transposed, double* solution);
  // Solves T a = b or T' a = b on the used block of T (order nAC); rhs and solution must not
  // overlap. RV_DIVISION_BY_ZERO.
  returnValue backsolveT(const double* rhs, BooleanType transposed, double* solution);

  // ---- homotopy steps; index arrays in list order, shifts indexed by number ----

  // Shifts = target - current data; the flags tell whether no fixed bound / active constraint
  // moves. Always RV_SUCCESS.
  returnValue hotstart_determineDataShift(
      const int* fixedIndexArray, const int* activeIndexArray, const double* newGradient,
      const double* newLowerConstraintBounds, const double* newUpperConstraintBounds,
      const double* newLowerBounds, const double* newUpperBounds, double* gradientShift,
      double* lowerConstraintBoundShift, double* upperConstraintBoundShift, double* lowerBoundShift,
      double* upperBoundShift, BooleanType& activeConstraintShiftsZero,
      BooleanType& fixedBoundShiftsZero);
  // Primal and dual rates of change along the path with the current working set.
  // RV_TQ_ABORTED or RV_CHOLESKY_ABORTED when a triangular solve fails.
  returnValue hotstart_determineStepDirection(
      const int* freeIndexArray, const int* fixedIndexArray, const int* activeIndexArray,
      const double* gradientShift, const double* lowerConstraintBoundShift,
      const double* upperConstraintBoundShift, const double* lowerBoundShift,
      const double* upperBoundShift, BooleanType activeConstraintShiftsZero,
      BooleanType fixedBoundShiftsZero, double* primalStepFixed, double* primalStepFree,
      double* dualStepActive, double* dualStepFixed);
  // Ratio test; writes stepLength and the blocking element (STATUS_UNDEFINED: none blocks).
  returnValue hotstart_determineStepLength(
      const int* freeIndexArray, const int* fixedIndexArray, const int* activeIndexArray,
      const int* inactiveIndexArray, const double* lowerConstraintBoundShift,
      const double* upperConstraintBoundShift, const double* lowerBoundShift,
      const double* upperBoundShift, const double* primalStepFixed, const double* primalStepFree,
      const double* dualStepActive, const double* dualStepFixed, double* constraintProductStep,
      int& blockingIndex, SubjectToStatus& blockingStatus, BooleanType& blockingIsBound);
  // Moves iterate and data by stepLength and changes the working set by the blocking element.
  // RV_NEIGHBOUR_QP_SOLVED when nothing blocks (target reached), RV_QP_INFEASIBLE,
  // RV_ACTIVE_SET_REMOVE_FAILED, RV_ACTIVE_SET_ADD_FAILED.
  returnValue hotstart_performStep(const int* freeIndexArray, const int* fixedIndexArray,
                                   const int* activeIndexArray, const int* inactiveIndexArray,
                                   const double* gradientShift,
                                   const double* lowerConstraintBoundShift,
                                   const double* upperConstraintBoundShift,
                                   const double* lowerBoundShift, const double* upperBoundShift,
                                   const double* primalStepFixed, const double* primalStepFree,
                                   const double* dualStepActive, const double* dualStepFixed,
                                   const double* constraintProductStep, int blockingIndex,
                                   SubjectToStatus blockingStatus, BooleanType blockingIsBound);
  // BOOL_FALSE when some pair of equal bounds or constraint bounds would cross along the shifts.
  BooleanType areBoundsConsistent(const double* lowerBoundShift, const double* upperBoundShift,
                                  const double* lowerConstraintBoundShift,
                                  const double* upperConstraintBoundShift) const;

  // ---- fields ----
  //
  // Two fields differ from one row-major array per matrix, both for the speed of the homotopy,
  // and A has no second copy:
  //   - orthonormalBasis holds Q by columns: every plane rotation of a working-set change moves
  //     two whole columns, and the step direction's sums over null-space or range-space columns
  //     read contiguous columns. Same size as by rows.
  //   - freeHessian, freeHessianOrder and freeHessianCount are a copy of H(FR, FR) in free-list
  //     order, NV x NV doubles and NV + 1 ints more (245,704 bytes at NV = 175): the two products
  //     of each step direction with H(FR, FR) and the R update of each removal read it in whole
  //     rows instead of gathering H's entries through FR. A vehicle control request takes 4% to
  //     9% less time with it. It lives for one hotstart call only (FreeHessianLifetime).
  //   - No transposed copy of A: the ratio test's products read A's inactive rows eight at a
  //     time (NV x NC doubles saved). A copy of A' bought less than 3% of a control request:
  //     nothing in the portable build, about 2% in the native one.
  double constraintMatrix[NC * NV];         // A, row stride NV; leading nC x nV block used
  double lowerConstraintBounds[NC];         // lbA; -INFTY: no lower side
  double upperConstraintBounds[NC];         // ubA; +INFTY: no upper side
  Constraints constraints;                  // working set of the constraints; constraintCount nC
  double reverseTriangularFactor[NV * NV];  // T, row stride NV; rows 0..nAC-1, columns
                                            // sizeT-nAC..sizeT-1 used, reverse triangular
  double orthonormalBasis[NV * NV];         // Q stored by columns: entry (variable v, column j)
                                            // at j * NV + v; columns 0..nFR-1 used on the free
                                            // rows, the rows of fixed variables hold no data
  int triangularSize;                       // sizeT = min(nV, nC), fixed at construction
  double constraintProducts[NC];            // A x per constraint
  CyclingManager cyclingManager;            // roles in the last independence repair
  double freeHessian[NV * NV];              // H(FR, FR) transposed in free-list order: entry
                                            // (j, i) = H(FR[i], FR[j]), row stride NV
  int freeHessianOrder[NV];                 // the free list that freeHessian follows
  int freeHessianCount = -1;                // its length; -1 (none) outside hotstart

 private:
  // Element access with the stride NV of every solver matrix (Q by columns, the others by rows).
  double& matA(int i, int j) { return constraintMatrix[i * NV + j]; }
  double& matH(int i, int j) { return hessian[i * NV + j]; }
  double& matQ(int i, int j) { return orthonormalBasis[j * NV + i]; }
  double& matR(int i, int j) { return choleskyFactor[i * NV + j]; }
  double& matT(int i, int j) { return reverseTriangularFactor[i * NV + j]; }

  // Plane rotation of the Q columns (x, y), on every row: rows of fixed variables hold no data,
  // and whole columns are contiguous.
  void rotateQColumns(int xColumn, int yColumn, double c, double s);

  // Gives freeHessian the lifetime of one hotstart call: none on entry, none on every return.
  // Only hotstart builds it, from its own H, so no copy, reset, new data or SolutionAnalysis
  // ever meets one.
  class FreeHessianLifetime {
   public:
    explicit FreeHessianLifetime(QProblem& qp) : qp_(qp) { qp_.freeHessianCount = -1; }
    ~FreeHessianLifetime() { qp_.freeHessianCount = -1; }
    FreeHessianLifetime(const FreeHessianLifetime&) = delete;
    FreeHessianLifetime& operator=(const FreeHessianLifetime&) = delete;

   private:
    QProblem& qp_;
  };

  // Brings freeHessian to the free list FR[0 .. nFR-1]: one working-set change since the last
  // call (a variable appended, or the last one moved into the place of a dropped one) is
  // followed in O(nFR), anything else rebuilds it. Called by the homotopy loop alone.
  void updateFreeHessian(const int* FR, int nFR);
  // Whether freeHessian holds H(FR, FR) for exactly this free list.
  bool freeHessianFollows(const int* FR, int nFR) const;
  // out_i = s_i + sum over j ascending of H(FR[i], FR[j]) x_j (s = start, or 0.0 when null;
  // start may be out) and out_l = sum over k ascending of H(FR[k], FR[l]) x_k: from freeHessian
  // when it follows FR, otherwise from H through FR, with the same bits either way.
  void multiplyFreeHessian(const int* FR, int nFR, const double* x, const double* start,
                           double* out) const;
  void multiplyFreeHessianTransposed(const int* FR, int nFR, const double* x, double* out) const;

  // Copies the part below QProblemB, as operator= does after its base part.
  void copyConstrainedPart(const QProblem& rhs);
  // Takes the variable number (last in the free list, row w of Q) out of Q, T and R.
  void addBound_updateFactors(int number, BooleanType updateCholesky);
  // Adds column nZ of Q, which has just joined the null space, to R (constraint removal).
  returnValue removeConstraint_updateCholesky(const int* freeIndexArray);
  // Adds column nZ of Q, which holds the freed variable, to R (bound removal).
  returnValue removeBound_updateCholesky(int number, const int* freeIndexArray);
  // Ratio test, cycling guard, multiplier update and removal shared by both repairs.
  returnValue ensureLI_removeBlocking(int number, BooleanType addingBound, double sigma,
                                      const int* fixedIndexArray, const int* activeIndexArray,
                                      const double* xiC, const double* xiB);
};

// Prints a compact row-major rows x cols matrix to standard output (debugging aid).
void printmatrix2(char* name, double* values, int rows, int cols);
