/*
 * Defines the table that pairs return codes with message texts, and the one process-wide handler
 * through which the solver raises them. A unit fetches the handler with getGlobalMessageHandler(),
 * passes a code to one of the throw methods and returns the result to its own caller, so an error
 * travels up as a plain return value. The throw methods look only at the code: they read neither
 * the table nor the handler's fields. Visibilities, output handle and tally are state that can be
 * copied, set and reset without changing what a raise returns.
 */
#include "MessageHandling.hpp"

// Position and code are not interchangeable: returnValueList[19] holds RV_SWAP_BETWEEN_SETS, whose
// value is 20, and returnValueList[20] holds RV_ADD_INDEX_FAILED, whose value is 19. A lookup has
// to compare the code field. A new code needs a row here and a larger RETURN_VALUE_LIST_LENGTH:
// with too few rows the array is filled up with zeroed records, code RV_SUCCESS and a null text,
// and with too many it does not compile.
const MessageRecord returnValueList[RETURN_VALUE_LIST_LENGTH] = {
    {RV_SUCCESS, "Successful return", VISIBILITY_SHOWN},
    {RV_DIVISION_BY_ZERO, "Division by zero", VISIBILITY_SHOWN},
    {RV_INDEX_OUT_OF_BOUNDS, "Index out of bounds", VISIBILITY_SHOWN},
    {RV_INVALID_ARGUMENTS, "At least one of the arguments is invalid", VISIBILITY_SHOWN},
    {RV_ERROR_NUMBER_UNDEFINED, "Error number undefined", VISIBILITY_SHOWN},
    {RV_WARNING_NUMBER_UNDEFINED, "Warning number undefined", VISIBILITY_SHOWN},
    {RV_INFO_NUMBER_UNDEFINED, "Info number undefined", VISIBILITY_SHOWN},
    {RV_MESSAGE_NUMBER_UNDEFINED, "Error/warning/info number undefined", VISIBILITY_SHOWN},
    {RV_LINUX_ONLY, "This function is available under Linux only", VISIBILITY_HIDDEN},
    {RV_ERROR_NOT_KNOWN, "The error occured is not yet known", VISIBILITY_SHOWN},
    {RV_PRINT_LEVEL_CHANGED, "Print level changed", VISIBILITY_SHOWN},
    {RV_FUNCTION_NOT_IMPLEMENTED, "Requested function is not yet implemented.", VISIBILITY_SHOWN},
    {RV_INDEX_LIST_REORDERED, "Index list has to be reordered", VISIBILITY_SHOWN},
    {RV_INDEX_LIST_LENGTH_EXCEEDED, "Index list exceeds its maximal physical length", VISIBILITY_SHOWN},
    {RV_INDEX_LIST_CORRUPTED, "Index list corrupted", VISIBILITY_SHOWN},
    {RV_PHYSICAL_INDEX_OUT_OF_BOUNDS, "Physical index is out of bounds", VISIBILITY_SHOWN},
    {RV_ADD_INDICES_FAILED, "Adding indices from another index set failed", VISIBILITY_SHOWN},
    {RV_INTERSECTION_FAILED, "Intersection with another index set failed", VISIBILITY_SHOWN},
    {RV_INDEX_ALREADY_IN_STATUS, "Index is already of desired status", VISIBILITY_SHOWN},
    {RV_SWAP_BETWEEN_SETS, "Cannot swap between different indexsets", VISIBILITY_SHOWN},
    {RV_ADD_INDEX_FAILED, "Adding index to index set failed", VISIBILITY_SHOWN},
    {RV_NOTHING_TO_DO, "Nothing to do", VISIBILITY_SHOWN},
    {RV_BOUND_SETUP_FAILED, "Setting up bound index failed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_SETUP_FAILED, "Setting up constraint index failed", VISIBILITY_SHOWN},
    {RV_BOUND_MOVE_FAILED, "Moving bound between index sets failed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_MOVE_FAILED, "Moving constraint between index sets failed", VISIBILITY_SHOWN},
    {RV_ALREADY_INITIALISED, "QProblem has already been initialised", VISIBILITY_SHOWN},
    {RV_EXTERNAL_INIT_NOT_IMPLEMENTED, "Initialisation via extern QP solver is not yet implemented", VISIBILITY_SHOWN},
    {RV_RESET_FAILED, "Reset failed", VISIBILITY_SHOWN},
    {RV_INIT_FAILED, "Initialisation failed", VISIBILITY_SHOWN},
    {RV_INIT_TQ_FAILED, "Initialisation failed due to TQ factorisation", VISIBILITY_SHOWN},
    {RV_INIT_CHOLESKY_FAILED, "Initialisation failed due to Cholesky decomposition", VISIBILITY_SHOWN},
    {RV_INIT_NOT_SOLVED, "Initialisation failed! QP could not be solved!", VISIBILITY_SHOWN},
    {RV_INIT_INFEASIBLE, "Initial QP could not be solved due to infeasibility!", VISIBILITY_SHOWN},
    {RV_INIT_UNBOUNDED, "Initial QP could not be solved due to unboundedness!", VISIBILITY_SHOWN},
    {RV_INIT_DONE, "Initialisation done", VISIBILITY_SHOWN},
    {RV_AUX_WORKING_SET_OBTAIN_FAILED, "Failed to obtain working set for auxiliary QP", VISIBILITY_SHOWN},
    {RV_AUX_WORKING_SET_SETUP_FAILED, "Failed to setup working set for auxiliary QP", VISIBILITY_SHOWN},
    {RV_AUX_QP_SETUP_FAILED, "Failed to setup auxiliary QP for initialised homotopy", VISIBILITY_SHOWN},
    {RV_NO_EXTERNAL_SOLVER, "No extern QP solver available", VISIBILITY_SHOWN},
    {RV_QP_UNBOUNDED, "QP is unbounded", VISIBILITY_SHOWN},
    {RV_QP_INFEASIBLE, "QP is infeasible", VISIBILITY_SHOWN},
    {RV_STANDARD_SOLVER_PROBLEMS, "Problems occured while solving QP with standard solver", VISIBILITY_SHOWN},
    {RV_QP_SOLVED, "QP successfully solved", VISIBILITY_SHOWN},
    {RV_QP_SOLVE_PROBLEMS, "Problems occured while solving QP", VISIBILITY_SHOWN},
    {RV_INIT_STARTING, "Starting problem initialisation...", VISIBILITY_SHOWN},
    {RV_HOMOTOPY_INTERNAL_ERROR, "Unable to perform homotopy due to internal error", VISIBILITY_SHOWN},
    {RV_CANNOT_INITIALISE, "Unable to initialise problem", VISIBILITY_SHOWN},
    {RV_PREVIOUS_QP_UNSOLVED, "Unable to perform homotopy as previous QP is not solved", VISIBILITY_SHOWN},
    {RV_ITERATION, "Iteration", VISIBILITY_SHOWN},
    {RV_DATA_SHIFT_FAILED, "Determination of shift of the QP data failed", VISIBILITY_SHOWN},
    {RV_STEP_DIRECTION_FAILED, "Determination of step direction failed", VISIBILITY_SHOWN},
    {RV_STEP_LENGTH_FAILED, "Determination of step direction failed", VISIBILITY_SHOWN},
    {RV_NEIGHBOUR_QP_SOLVED, "Optimal solution of neighbouring QP found", VISIBILITY_SHOWN},
    {RV_CANNOT_PERFORM_STEP, "Unable to perform homotopy step", VISIBILITY_SHOWN},
    {RV_HOMOTOPY_INFEASIBLE, "Premature homotopy termination because QP is infeasible", VISIBILITY_SHOWN},
    {RV_HOMOTOPY_UNBOUNDED, "Premature homotopy termination because QP is unbounded", VISIBILITY_SHOWN},
    {RV_GUESS_UPDATE_FAILED, "Unable to update working sets according to initial guesses", VISIBILITY_SHOWN},
    {RV_RECALCULATION_LIMIT, "Maximum number of working set recalculations performed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_BOUNDS_MISSING, "Problem does comprise constraints! You have to specify new constraints' bounds", VISIBILITY_SHOWN},
    {RV_INVALID_FACTORISATION_FLAG, "Invalid factorisation flag", VISIBILITY_SHOWN},
    {RV_QP_DATA_NOT_SAVED, "Unable to save QP data", VISIBILITY_SHOWN},
    {RV_TQ_ABORTED, "Abnormal termination due to TQ factorisation", VISIBILITY_SHOWN},
    {RV_CHOLESKY_ABORTED, "Abnormal termination due to Cholesky factorisation", VISIBILITY_SHOWN},
    {RV_CYCLING_DETECTED, "Cycling detected", VISIBILITY_SHOWN},
    {RV_CYCLING_UNRESOLVABLE, "Cycling cannot be resolved, QP is probably infeasible", VISIBILITY_SHOWN},
    {RV_CYCLING_RESOLVED, "Cycling probably resolved", VISIBILITY_SHOWN},
    {RV_RESERVED_67, "", VISIBILITY_SHOWN},
    {RV_RESERVED_68, "", VISIBILITY_SHOWN},
    {RV_TYPE_SETUP_FAILED, "Setup of SubjectToTypes failed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_ADD_FAILED, "Addition of constraint to working set failed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_ADD_INFEASIBLE, "Addition of constraint to working set failed", VISIBILITY_SHOWN},
    {RV_BOUND_ADD_FAILED, "Addition of bound to working set failed", VISIBILITY_SHOWN},
    {RV_BOUND_ADD_INFEASIBLE, "Addition of bound to working set failed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_REMOVE_FAILED, "Removal of constraint from working set failed", VISIBILITY_SHOWN},
    {RV_BOUND_REMOVE_FAILED, "Removal of bound from working set failed", VISIBILITY_SHOWN},
    {RV_REMOVING_FROM_ACTIVE_SET, "Removing from active set:", VISIBILITY_SHOWN},
    {RV_ADDING_TO_ACTIVE_SET, "Adding to active set:", VISIBILITY_SHOWN},
    {RV_ACTIVE_SET_REMOVE_FAILED, "Removing from active set failed", VISIBILITY_SHOWN},
    {RV_ACTIVE_SET_ADD_FAILED, "Adding to active set failed", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_ALREADY_ACTIVE, "Constraint is already active", VISIBILITY_SHOWN},
    {RV_ALL_CONSTRAINTS_ACTIVE, "All constraints are active, no further constraint can be added", VISIBILITY_SHOWN},
    {RV_LINEARLY_DEPENDENT, "New bound/constraint is linearly dependent", VISIBILITY_SHOWN},
    {RV_LINEARLY_INDEPENDENT, "New bound/constraint is linearly independent", VISIBILITY_SHOWN},
    {RV_LI_RESTORED, "Linear independence of active contraint matrix successfully resolved", VISIBILITY_SHOWN},
    {RV_LI_NOT_ENSURED, "Failed to ensure linear indepence of active contraint matrix", VISIBILITY_SHOWN},
    {RV_LI_TQ_ABORTED, "Abnormal termination due to TQ factorisation", VISIBILITY_SHOWN},
    {RV_LI_NO_INDEX, "No index found, QP is probably infeasible", VISIBILITY_SHOWN},
    {RV_LI_CYCLING, "Cycling detected, QP is probably infeasible", VISIBILITY_SHOWN},
    {RV_BOUND_ALREADY_ACTIVE, "Bound is already active", VISIBILITY_SHOWN},
    {RV_ALL_BOUNDS_ACTIVE, "All bounds are active, no further bound can be added", VISIBILITY_SHOWN},
    {RV_CONSTRAINT_NOT_ACTIVE, "Constraint is not active", VISIBILITY_SHOWN},
    {RV_BOUND_NOT_ACTIVE, "Bound is not active", VISIBILITY_SHOWN},
    {RV_HESSIAN_NOT_POSITIVE_DEFINITE, "Projected Hessian matrix not positive definite", VISIBILITY_SHOWN},
    {RV_MATRIX_UPDATE_FAILED, "Unable to update matrices or to transform vectors", VISIBILITY_SHOWN},
    {RV_FACTORISATION_FAILED, "Unable to calculate new matrix factorisations", VISIBILITY_SHOWN},
    {RV_ITERATION_PRINT_FAILED, "Unable to print information on current iteration", VISIBILITY_SHOWN},
    {RV_NO_MESSAGE_FILE, "No global message output file initialised", VISIBILITY_SHOWN},
    {RV_FILE_OPEN_FAILED, "Unable to open file", VISIBILITY_SHOWN},
    {RV_FILE_WRITE_FAILED, "Unable to write into file", VISIBILITY_SHOWN},
    {RV_FILE_READ_FAILED, "Unable to read from file", VISIBILITY_SHOWN},
    {RV_FILE_DATA_INCONSISTENT, "File contains inconsistent data", VISIBILITY_SHOWN},
    {RV_KKT_NOT_SATISFIED, "QP solution does not satisfy KKT optimality conditions", VISIBILITY_SHOWN},
    {RV_KKT_INACCURATE, "KKT optimality conditions not satisfied to sufficient accuracy", VISIBILITY_SHOWN},
    {RV_TABLE_END, "", VISIBILITY_HIDDEN}};

// Has static storage, so the pointer handed out by getGlobalMessageHandler() must not be deleted.
// Its fields are shared by all users of that pointer: a setter called in one place is seen in
// every other.
MessageHandling globalMessageHandler;

// Starts in the same state that reset() restores later: three displays shown, no output handle, a
// zero tally.
MessageHandling::MessageHandling()
    : errorDisplay(VISIBILITY_SHOWN),
      warningDisplay(VISIBILITY_SHOWN),
      infoDisplay(VISIBILITY_SHOWN),
      outputHandle(nullptr),
      errorTally(0) {}

// The handle is stored as given and not owned. The destructor leaves it alone, so the caller stays
// responsible for the int it points to.
MessageHandling::MessageHandling(int* outputHandle_)
    : errorDisplay(VISIBILITY_SHOWN),
      warningDisplay(VISIBILITY_SHOWN),
      infoDisplay(VISIBILITY_SHOWN),
      outputHandle(outputHandle_),
      errorTally(0) {}

// The arguments come in the order errors, warnings, infos. They share one type, so the compiler
// does not notice two that are swapped.
MessageHandling::MessageHandling(VisibilityStatus errorDisplay_, VisibilityStatus warningDisplay_,
                                 VisibilityStatus infoDisplay_)
    : errorDisplay(errorDisplay_),
      warningDisplay(warningDisplay_),
      infoDisplay(infoDisplay_),
      outputHandle(nullptr),
      errorTally(0) {}

// Combines the two constructors above; the handle comes first and is borrowed here as well.
MessageHandling::MessageHandling(int* outputHandle_, VisibilityStatus errorDisplay_,
                                 VisibilityStatus warningDisplay_, VisibilityStatus infoDisplay_)
    : errorDisplay(errorDisplay_),
      warningDisplay(warningDisplay_),
      infoDisplay(infoDisplay_),
      outputHandle(outputHandle_),
      errorTally(0) {}

// Copies the pointer, not the int behind it, so both handlers refer to the same output handle
// afterwards. The tally is taken over instead of starting at zero.
MessageHandling::MessageHandling(const MessageHandling& source)
    : errorDisplay(source.errorDisplay),
      warningDisplay(source.warningDisplay),
      infoDisplay(source.infoDisplay),
      outputHandle(source.outputHandle),
      errorTally(source.errorTally) {}

// Empty because outputHandle is borrowed. Freeing it here would release it twice once a handler
// had been copied.
MessageHandling::~MessageHandling() {}

// Takes over the same five fields as the copy constructor. A field added to the class has to be
// added in both places and in reset().
MessageHandling& MessageHandling::operator=(const MessageHandling& source) {
  // Self-assignment would only write each field back to itself, so it is skipped.
  if (this != &source) {
    errorDisplay = source.errorDisplay;
    warningDisplay = source.warningDisplay;
    infoDisplay = source.infoDisplay;
    outputHandle = source.outputHandle;
    errorTally = source.errorTally;
  }
  return *this;
}

// The remaining parameters are unnamed because nothing is done with them; a null text or routine
// name is therefore fine. The returned value is what the raising operation passes on to its
// caller.
returnValue MessageHandling::throwError(returnValue code, const char*, const char*, const char*,
                                        unsigned long, VisibilityStatus) {
  // RV_SUCCESS is replaced as well, so an error raise cannot be mistaken for success by a caller
  // that compares with RV_SUCCESS. Code 14 comes back as 14, while 0 and -1 both come back as 4.
  return code > 0 ? code : RV_ERROR_NUMBER_UNDEFINED;
}

// Works like throwError() with its own substitute code, so an invalid warning can be told from an
// invalid error by the value returned.
returnValue MessageHandling::throwWarning(returnValue code, const char*, const char*, const char*,
                                          unsigned long, VisibilityStatus) {
  // 12, the reordering warning, comes back as 12; 0 and -1 come back as 5. A caller that accepts
  // warnings has to test for them by name, since they differ from RV_SUCCESS.
  return code > 0 ? code : RV_WARNING_NUMBER_UNDEFINED;
}

// The one raise with a substitute code that lets RV_SUCCESS through, because a success may be
// reported as information.
returnValue MessageHandling::throwInfo(returnValue code, const char*, const char*, const char*,
                                       unsigned long, VisibilityStatus) {
  // The comparison includes zero: 0 stays 0 and 84 stays 84, whereas -1, the table terminator,
  // becomes 6.
  return code >= 0 ? code : RV_INFO_NUMBER_UNDEFINED;
}

// Applies no check at all, so even RV_TABLE_END comes back as it was given. Callers that need a
// guaranteed nonzero code have to use throwError() or throwWarning().
returnValue MessageHandling::throwMessage(returnValue code, const char*, const char*, const char*,
                                          unsigned long, VisibilityStatus, const char*) {
  return code;
}

// VISIBILITY_SHOWN has the value 0, so resetting the displays turns all of them on and does not
// silence them.
returnValue MessageHandling::reset() {
  errorDisplay = VISIBILITY_SHOWN;
  warningDisplay = VISIBILITY_SHOWN;
  infoDisplay = VISIBILITY_SHOWN;
  // Only forgets the pointer. Whatever it pointed to is neither closed nor freed, which is left to
  // the code that supplied it.
  outputHandle = nullptr;
  errorTally = 0;
  return RV_SUCCESS;
}

returnValue MessageHandling::listAllMessages() { return RV_SUCCESS; }

// Hands out the address of the object defined above, so there is no creation step that could fail
// and callers can use the result without a null test.
MessageHandling* getGlobalMessageHandler() { return &globalMessageHandler; }
