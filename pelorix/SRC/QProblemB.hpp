// Dense convex QP with simple bounds only:
//   minimise 1/2 x'Hx + g'x  subject to  lb <= x <= ub,
// for nV <= NV variables, solved from a cold start by an active-set parametric homotopy.
//
// QProblemB is the base of QProblem, which adds linear constraints; it owns every field the two
// share. No virtual functions: QProblem hides the operations it redefines. Nothing is allocated;
// every array has the capacity of the build. Every result is a returnValue, raised through the
// global message handler with the source path "pelorix/SRC/QProblemB".
//
// Conventions kept at every iterate: H x + g equals the bound multipliers (in QProblem plus
// A' times the constraint multipliers); a bound active at its lower side has a multiplier >= 0,
// at its upper side <= 0 (either sign for TYPE_EQUALITY), a free variable's multiplier is 0.
// R'R = H(FR, FR), the Hessian on the free variables in free-list order.
#pragma once

#include <cmath>

#include "Bounds.hpp"
#include "Constraints.hpp"
#include "MessageHandling.hpp"
#include "SolutionCertificate.hpp"
#include "Types.hpp"

class SolutionAnalysis;

class QProblemB {
  friend class SolutionAnalysis;

 public:
  // nV = 0 variables, no error raised; resets the global message handler.
  QProblemB();
  // nV <= 0 or nV > NV raises RV_INVALID_ARGUMENTS and uses 1 or NV respectively; then resets
  // the global message handler and sets up an empty working set for nV variables. The arrays
  // are left uninitialised. An object built from a refused size refuses init and hotstart
  // (RV_INVALID_ARGUMENTS), since it would solve another problem than the one asked for.
  explicit QProblemB(int nV);
  // Copies as operator= does, but stores the source's print level without applying it.
  QProblemB(const QProblemB& rhs);
  ~QProblemB();
  // Copies the leading blocks of the source's size and applies the copied print level.
  QProblemB& operator=(const QProblemB& rhs);

  // Copies the data (compact, row-major; bounds may be null) and solves from a cold start.
  // The working set must be empty (fresh object or after reset): otherwise RV_INIT_FAILED and
  // nothing changes. nWSR: limit of working-set changes in, changes made out. dualGuess:
  // optional nV multipliers. cpuTimeOut: optional. A NaN anywhere in the data or the guess, or
  // an infinite value in H, g or the guess, gives RV_INVALID_ARGUMENTS and changes nothing.
  // RV_SUCCESS, RV_RECALCULATION_LIMIT, RV_KKT_NOT_SATISFIED (the homotopy ended, but its end
  // fails the solution certificate; phase, nWSR and getters as for a success),
  // RV_INVALID_ARGUMENTS, RV_INIT_FAILED, RV_INIT_CHOLESKY_FAILED, RV_INIT_NOT_SOLVED,
  // RV_INIT_INFEASIBLE.
  returnValue init(const double* hessian, const double* gradient, const double* lowerBounds,
                   const double* upperBounds, int& nWSR, const double* dualGuess,
                   double* cpuTimeOut);

  // Homotopy from the current QP to the one with the new gradient and bounds (null bounds are
  // -INFTY / +INFTY). Starts only from PHASE_AUXILIARY_READY, PHASE_STEP_DONE or PHASE_SOLVED.
  // RV_SUCCESS, RV_KKT_NOT_SATISFIED (end reached but not certified), RV_RECALCULATION_LIMIT,
  // RV_PREVIOUS_QP_UNSOLVED, RV_INVALID_ARGUMENTS (null or non-finite gradient, NaN bound:
  // nothing changed), RV_HOMOTOPY_INTERNAL_ERROR, RV_HOMOTOPY_INFEASIBLE (also at once, with
  // nWSR = 0, for a target lower bound above its upper bound), or the inner code of a failed
  // step.
  returnValue hotstart(const double* newGradient, const double* newLowerBounds,
                       const double* newUpperBounds, int& nWSR, double* cpuTimeOut);

  // Back to PHASE_START with an empty working set and R zeroed; the data and x, y stay.
  returnValue reset();

  // Number of free variables.
  int getNZ();
  // Objective at x in the phases with a solution, INFTY otherwise.
  double getObjVal() const;
  // Objective at the nV values of point, in any phase.
  double getObjVal(const double* point) const;
  // nV values of x / of the bound multipliers in the phases with a solution; otherwise
  // RV_STANDARD_SOLVER_PROBLEMS and the buffer untouched.
  returnValue getPrimalSolution(double* primalOut) const;
  returnValue getDualSolution(double* dualOut) const;

  // Stores the level and sets the visibilities of the global message handler.
  returnValue setPrintLevel(PrintLevel level);

  // Makes no check and changes nothing: always RV_SUCCESS.
  returnValue checkKKTconditions();

 protected:
  // ---- input and solution checks ----

  // Whether no bound has a place in the working set (fresh object or after reset).
  BooleanType isWorkingSetEmpty() const;
  // Whether x and y certify a solution of the QP with the solver's H and the given target data
  // (null bounds: none), by the solution certificate: the cheap test on each row's own scale,
  // and where it fails the refined solution of the end's working set (two refinement steps
  // with the factors held). Changes nothing in the object but the data scale of path.
  // path: of the homotopy that ended at the point, or null.
  BooleanType isSolutionCertified(const double* targetGradient, const double* targetLowerBounds,
                                  const double* targetUpperBounds,
                                  const certificate::PathScale* path);
  // The target QP of the certificate, without rows.
  certificate::Problem certificateProblem(const double* targetGradient,
                                          const double* targetLowerBounds,
                                          const double* targetUpperBounds,
                                          const certificate::PathScale* path) const;
  // The refinement's start: x, and y on the fixed bounds and active rows only.
  void startRefinement(const certificate::Problem& p, certificate::Refined& z) const;
  // Adds a step of the bounds' working set to z and keeps it as z's last step; the first nY
  // multiplier steps are cleared first.
  void takeRefinementStep(const int* FR, const int* FX, const double* primalStepFixed,
                          const double* primalStepFree, const double* dualStepFixed, int nY,
                          certificate::Refined& z) const;
  // Refinement steps of the certificate: the first takes the end to the working set's
  // solution, the second tells what the first still missed by.
  static constexpr int REFINEMENT_STEPS = 2;
  // The refusal of a hotstart before anything changes: RV_INVALID_ARGUMENTS (an object of a
  // refused size, a null or non-finite gradient, a NaN bound), RV_PREVIOUS_QP_UNSOLVED (a phase
  // that starts no homotopy), or RV_SUCCESS.
  returnValue hotstart_checkStart(const double* newGradient, const double* newLowerBounds,
                                  const double* newUpperBounds) const;
  // The state of a homotopy that stops before its first step on a target that no point meets:
  // no iteration, infeasible, step length 0, PHASE_STEP_DONE.
  void stopInfeasible(int& nWSR);
  // Index of a pair whose target sides cross (lower above upper; null: -INFTY / +INFTY) while
  // its current sides are apart, or -1; pairs equal now are left to the homotopy's own
  // consistency test. Used for the bounds and for the constraint rows.
  static int findCrossingTarget(const double* lower, const double* upper,
                                const double* newLower, const double* newUpper, int count);
  // Zeroes the multipliers of magnitude above ZERO of the variables that the auxiliary working
  // set left free; a guess of magnitude ZERO or less is kept as given.
  void clearInactiveMultipliers();

  // ---- data set-up and factorisation ----

  // Copies H (compact nV x nV) and g; null bounds become -INFTY / +INFTY. A null Hessian or
  // gradient gives RV_INVALID_ARGUMENTS (a Hessian copied before stays).
  returnValue setupQPdata(const double* hessian_, const double* gradient_,
                          const double* lowerBounds_, const double* upperBounds_);
  // Marks the Hessian as identity when it is one within EPS; never clears the mark.
  returnValue checkForIdentityHessian();
  // Classifies the bounds, sets the no-bound flags and the kind counts of bounds.
  returnValue setupSubjectToType();
  // R'R = H(FR, FR); identity when the Hessian is. RV_SUCCESS, RV_INDEX_LIST_CORRUPTED or
  // RV_HESSIAN_NOT_POSITIVE_DEFINITE.
  returnValue setupCholeskyDecomposition();

  // ---- initial homotopy ----

  returnValue solveInitialQP(const double* primalGuess, const double* dualGuess,
                             const Bounds* boundsGuess, int& nWSR, double* cpuTimeOut);
  returnValue obtainAuxiliaryWorkingSet(const double* primalGuess, const double* dualGuess,
                                        const Bounds* boundsGuess,
                                        Bounds* auxiliaryBounds) const;
  returnValue setupAuxiliaryQPsolution(const double* primalGuess, const double* dualGuess);
  returnValue setupAuxiliaryQPgradient();
  returnValue setupAuxiliaryQPbounds(BooleanType useRelaxation);
  returnValue setupAuxiliaryWorkingSet(const Bounds* auxiliaryBounds, BooleanType setupAfresh);

  // ---- working-set changes ----

  // Fixes the free variable number at the side status; in PHASE_ITERATING with updateCholesky
  // its column is taken out of R. A variable that is not free is refused (RV_BOUND_ADD_FAILED).
  returnValue addBound(int number, SubjectToStatus status, BooleanType updateCholesky);
  // Frees the fixed variable number (end of the free list); in PHASE_ITERATING with
  // updateCholesky R is bordered with it. A variable that is not fixed is refused
  // (RV_BOUND_REMOVE_FAILED).
  returnValue removeBound(int number, BooleanType updateCholesky);

  // Solves R' a = b (transposed) or R a = b on the leading nFR (nFR - 1 when removingBound)
  // block of R. RV_DIVISION_BY_ZERO for a diagonal of magnitude <= ZERO.
  returnValue backsolveR(const double* rhs, BooleanType transposed, BooleanType removingBound,
                         double* solution);
  returnValue backsolveR(const double* rhs, BooleanType transposed, double* solution);

  // ---- homotopy steps (arrays of capacity NV, indexed as the arguments' names say) ----

  // Shifts = target - current per variable; fixedBoundShiftsZero when no fixed bound moves.
  returnValue hotstart_determineDataShift(const int* fixedIndexArray, const double* newGradient,
                                          const double* newLowerBounds,
                                          const double* newUpperBounds, double* gradientShift,
                                          double* lowerBoundShift, double* upperBoundShift,
                                          BooleanType& fixedBoundShiftsZero);
  // Primal step of the fixed (fixed-list order) and free (free-list order) variables and the
  // step of the fixed bounds' multipliers. RV_CHOLESKY_ABORTED when a solve with R fails.
  returnValue hotstart_determineStepDirection(const int* freeIndexArray,
                                              const int* fixedIndexArray,
                                              const double* gradientShift,
                                              const double* lowerBoundShift,
                                              const double* upperBoundShift,
                                              BooleanType fixedBoundShiftsZero,
                                              double* primalStepFixed, double* primalStepFree,
                                              double* dualStepFixed);
  // Ratio test; writes stepLength and the blocking bound (STATUS_UNDEFINED: none blocks).
  returnValue hotstart_determineStepLength(const int* freeIndexArray, const int* fixedIndexArray,
                                           const double* lowerBoundShift,
                                           const double* upperBoundShift,
                                           const double* primalStepFree,
                                           const double* dualStepFixed, int& blockingIndex,
                                           SubjectToStatus& blockingStatus);
  // Moves iterate and data by stepLength and changes the working set by the blocking bound.
  // RV_NEIGHBOUR_QP_SOLVED when no bound blocks (target reached).
  returnValue hotstart_performStep(const int* freeIndexArray, const int* fixedIndexArray,
                                   const double* gradientShift, const double* lowerBoundShift,
                                   const double* upperBoundShift, const double* primalStepFixed,
                                   const double* primalStepFree, const double* dualStepFixed,
                                   int blockingIndex, SubjectToStatus blockingStatus);
  // BOOL_FALSE when some pair of equal bounds would cross along the shifts.
  BooleanType areBoundsConsistent(const double* lowerBoundShift,
                                  const double* upperBoundShift) const;

  // ---- plane rotation used by every factor update ----

  // Rotation (c, s) that turns (x, y) into (nu, 0); with |y| <= ZERO: c = 1, s = 0, pair kept.
  static inline void computePlaneRotation(double& x, double& y, double& c, double& s);
  // (x, y) := (c x + s y, -s x + c y), both from the old values.
  static inline void applyPlaneRotation(double& x, double& y, double c, double s);
  // The same rotation on the pairs (x[k], y[k]), k < n, of two arrays that do not overlap.
  static inline void applyPlaneRotations(double* x, double* y, int n, double c, double s);

  // ---- fields ----

  double hessian[NV * NV];         // H, row stride NV; leading nV x nV block used
  double gradient[NV];             // g
  double lowerBounds[NV];          // lb; -INFTY: no lower bound
  double upperBounds[NV];          // ub; +INFTY: no upper bound
  Bounds bounds;                   // working set of the bounds; variableCount is nV
  double choleskyFactor[NV * NV];  // R, upper triangular, row stride NV; leading nFR x nFR used
  double primalSolution[NV];       // x
  double dualSolution[NVC];        // y: nV bound multipliers, then (QProblem) nC constraints
  certificate::PathScale homotopyPath;  // magnitudes on the homotopies' paths since init
  double stepLength;               // length of the last homotopy step, 0 .. 1
  SolverPhase phase;               // stage of the object
  BooleanType isInfeasible;        // last homotopy stopped on crossing bounds
  BooleanType isUnbounded;         // never set to BOOL_TRUE
  HessianKind hessianKind;         // general, identity, or not positive definite
  PrintLevel printLevel;           // last level stored by setPrintLevel
  int hotstartCount;               // hotstart calls that passed the phase check
  BooleanType sizeRefused;         // built from a size outside 1..capacity: init/hotstart refuse

 private:
  // Resets the global message handler and sets up an empty object for nV variables.
  void construct(int nV);
  // Copies the source as operator= does, without applying its print level.
  void copy(const QProblemB& rhs);
};

// Prints a compact row-major rows x cols matrix to standard output (debugging aid).
void printmatrix(char* name, double* values, int rows, int cols);

inline void QProblemB::computePlaneRotation(double& x, double& y, double& c, double& s) {
  if (std::fabs(y) <= ZERO) {
    c = 1.0;
    s = 0.0;
    return;
  }
  const double m = std::fabs(x) > std::fabs(y) ? std::fabs(x) : std::fabs(y);
  const double xm = x / m;
  const double ym = y / m;
  const double t = m * std::sqrt(xm * xm + ym * ym);
  const double nu = x < 0.0 ? -t : t;
  c = x / nu;
  s = y / nu;
  x = nu;
  y = 0.0;
}

inline void QProblemB::applyPlaneRotation(double& x, double& y, double c, double s) {
  const double oldX = x;
  const double oldY = y;
  x = c * oldX + s * oldY;
  y = -s * oldX + c * oldY;
}

inline void QProblemB::applyPlaneRotations(double* __restrict x, double* __restrict y, int n,
                                           double c, double s) {
  for (int k = 0; k < n; ++k) {
    const double oldX = x[k];
    const double oldY = y[k];
    x[k] = c * oldX + s * oldY;
    y[k] = -s * oldX + c * oldY;
  }
}
