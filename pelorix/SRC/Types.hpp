// Enumerations, capacities and numerical constants shared by every class of the QP solver.
// The capacities are fixed per build through PELORIX_NV and PELORIX_NC.
#pragma once

#if !defined(PELORIX_NV) || !defined(PELORIX_NC)
#error "Types.hpp: PELORIX_NV and PELORIX_NC (the solver capacities of this build) must be defined"
#endif

// Plain enumerations one int wide; a fixed underlying type keeps every int value well defined,
// since some operations give meaning to values outside the named ones.

// Flag type of the solver, used in place of bool in every field and parameter.
enum BooleanType : int {
  BOOL_FALSE = 0,
  BOOL_TRUE = 1
};

// Place of one bound or constraint in the working set.
enum SubjectToStatus : int {
  STATUS_INACTIVE = 0,   // free variable, or inactive constraint
  STATUS_AT_LOWER = 1,   // active at its lower side
  STATUS_AT_UPPER = 2,   // active at its upper side
  STATUS_UNDEFINED = 3   // not placed; also the blocking status when nothing blocks a step
};

// Kind of one bound or constraint, fixed by its lower and upper values.
enum SubjectToType : int {
  TYPE_UNBOUNDED = 0,  // l < -INFTY and u > INFTY, both strict
  TYPE_BOUNDED = 1,    // neither of the other two
  TYPE_EQUALITY = 2,   // l > u - BOUNDTOL
  TYPE_UNDEFINED = 3   // not classified yet, or an index outside the used size
};

// Role of one element in the last linear-independence repair.
enum CyclingStatus : int {
  CYCLING_NONE = 0,
  CYCLING_ADDED = 1,
  CYCLING_REMOVED = 2
};

// Argument of QProblemB::setPrintLevel.
enum PrintLevel : int {
  PRINT_SILENT = 0,
  PRINT_ERRORS = 1,
  PRINT_ALL = 2,
  PRINT_VERBOSE = 3
};

// Stage of a solver object.
enum SolverPhase : int {
  PHASE_START = 0,
  PHASE_SETUP = 1,
  PHASE_AUXILIARY_READY = 2,
  PHASE_ITERATING = 3,
  PHASE_STEP_DONE = 4,
  PHASE_SOLVED = 5
};

// What is known about the Hessian; the value 2 is unused.
enum HessianKind : int {
  HESSIAN_NOT_POSITIVE_DEFINITE = 0,
  HESSIAN_GENERAL = 1,
  HESSIAN_IDENTITY = 3
};

// Capacities of this build.
constexpr int NV = PELORIX_NV;                 // variables
constexpr int NC = PELORIX_NC;                 // constraints
constexpr int NVC = NV + NC;                   // bounds and constraints together
constexpr int INDEXLIST_LENGTH = 5 * NVC;      // physical slots of one Indexlist

static_assert(NV >= 1 && NC >= 0, "solver capacities must be NV >= 1 and NC >= 0");

// Numerical constants; the literals decide exact results, keep them as written.
constexpr double ZERO = 1e-50;                          // magnitudes at or below count as zero
// EPS is the literal 2.221e-16, not the machine epsilon 2.220446049250313e-16.
constexpr double EPS = 2.221e-16;
constexpr double CONSTRAINT_INDEPENDENCE_TOL = 2.221e-15;
constexpr double BOUNDTOL = 1e-10;                      // lower and upper closer count as equal
constexpr double INFTY = 1e12;                          // value of a missing bound
constexpr double LI_RATIO_START = 1e24;                 // start of the minimum ratio in repairs
constexpr double BOUNDRELAXATION = 1000.0;              // relaxation of the auxiliary QP's bounds
constexpr double FULL_STEP = 1.0;                       // homotopy step that reaches the target QP
