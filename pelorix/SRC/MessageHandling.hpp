// Return codes of the QP solver, their message table and the message handler.
//
// Raising a code, the way every unit of the solver writes it:
//
//   return getGlobalMessageHandler()->throwError(RV_INDEX_LIST_CORRUPTED, nullptr, nullptr,
//                                                 "pelorix/SRC/Indexlist", __LINE__,
//                                                 VISIBILITY_SHOWN);
//
// throwWarning / throwInfo take the same arguments. sourceFile is the raising unit's path without
// extension: "pelorix/SRC/Bounds", ".../Constraints", ".../CyclingManager", ".../Indexlist",
// ".../QProblem", ".../QProblemB", ".../SubjectTo", "pelorix/SRC/EXTRAS/SolutionAnalysis", and
// "./pelorix/SRC/SubjectTo" for SubjectTo's inline accessors. The two raises of RV_LI_RESTORED
// pass VISIBILITY_HIDDEN; every other raise passes VISIBILITY_SHOWN. For every code > 0 the raise
// returns the code itself. The handler prints, stores and counts nothing.
#pragma once

// Result of every solver operation. Compare by value, never by range.
enum returnValue : int {
  RV_TABLE_END = -1,  // ends returnValueList; never returned
  RV_SUCCESS = 0,
  RV_DIVISION_BY_ZERO = 1,
  RV_INDEX_OUT_OF_BOUNDS = 2,
  RV_INVALID_ARGUMENTS = 3,
  RV_ERROR_NUMBER_UNDEFINED = 4,
  RV_WARNING_NUMBER_UNDEFINED = 5,
  RV_INFO_NUMBER_UNDEFINED = 6,
  RV_MESSAGE_NUMBER_UNDEFINED = 7,
  RV_LINUX_ONLY = 8,
  RV_ERROR_NOT_KNOWN = 9,
  RV_PRINT_LEVEL_CHANGED = 10,
  RV_FUNCTION_NOT_IMPLEMENTED = 11,
  RV_INDEX_LIST_REORDERED = 12,
  RV_INDEX_LIST_LENGTH_EXCEEDED = 13,
  RV_INDEX_LIST_CORRUPTED = 14,
  RV_PHYSICAL_INDEX_OUT_OF_BOUNDS = 15,
  RV_ADD_INDICES_FAILED = 16,
  RV_INTERSECTION_FAILED = 17,
  RV_INDEX_ALREADY_IN_STATUS = 18,
  RV_ADD_INDEX_FAILED = 19,
  RV_SWAP_BETWEEN_SETS = 20,
  RV_NOTHING_TO_DO = 21,
  RV_BOUND_SETUP_FAILED = 22,
  RV_CONSTRAINT_SETUP_FAILED = 23,
  RV_BOUND_MOVE_FAILED = 24,
  RV_CONSTRAINT_MOVE_FAILED = 25,
  RV_ALREADY_INITIALISED = 26,
  RV_EXTERNAL_INIT_NOT_IMPLEMENTED = 27,
  RV_RESET_FAILED = 28,
  RV_INIT_FAILED = 29,
  RV_INIT_TQ_FAILED = 30,
  RV_INIT_CHOLESKY_FAILED = 31,
  RV_INIT_NOT_SOLVED = 32,
  RV_INIT_INFEASIBLE = 33,
  RV_INIT_UNBOUNDED = 34,
  RV_INIT_DONE = 35,
  RV_AUX_WORKING_SET_OBTAIN_FAILED = 36,
  RV_AUX_WORKING_SET_SETUP_FAILED = 37,
  RV_AUX_QP_SETUP_FAILED = 38,
  RV_NO_EXTERNAL_SOLVER = 39,
  RV_QP_UNBOUNDED = 40,
  RV_QP_INFEASIBLE = 41,
  RV_STANDARD_SOLVER_PROBLEMS = 42,
  RV_QP_SOLVED = 43,
  RV_QP_SOLVE_PROBLEMS = 44,
  RV_INIT_STARTING = 45,
  RV_HOMOTOPY_INTERNAL_ERROR = 46,
  RV_CANNOT_INITIALISE = 47,
  RV_PREVIOUS_QP_UNSOLVED = 48,
  RV_ITERATION = 49,
  RV_DATA_SHIFT_FAILED = 50,
  RV_STEP_DIRECTION_FAILED = 51,
  RV_STEP_LENGTH_FAILED = 52,
  RV_NEIGHBOUR_QP_SOLVED = 53,
  RV_CANNOT_PERFORM_STEP = 54,
  RV_HOMOTOPY_INFEASIBLE = 55,
  RV_HOMOTOPY_UNBOUNDED = 56,
  RV_GUESS_UPDATE_FAILED = 57,
  RV_RECALCULATION_LIMIT = 58,
  RV_CONSTRAINT_BOUNDS_MISSING = 59,
  RV_INVALID_FACTORISATION_FLAG = 60,
  RV_QP_DATA_NOT_SAVED = 61,
  RV_TQ_ABORTED = 62,
  RV_CHOLESKY_ABORTED = 63,
  RV_CYCLING_DETECTED = 64,
  RV_CYCLING_UNRESOLVABLE = 65,
  RV_CYCLING_RESOLVED = 66,
  RV_RESERVED_67 = 67,
  RV_RESERVED_68 = 68,
  RV_TYPE_SETUP_FAILED = 69,
  RV_CONSTRAINT_ADD_FAILED = 70,
  RV_CONSTRAINT_ADD_INFEASIBLE = 71,
  RV_BOUND_ADD_FAILED = 72,
  RV_BOUND_ADD_INFEASIBLE = 73,
  RV_CONSTRAINT_REMOVE_FAILED = 74,
  RV_BOUND_REMOVE_FAILED = 75,
  RV_REMOVING_FROM_ACTIVE_SET = 76,
  RV_ADDING_TO_ACTIVE_SET = 77,
  RV_ACTIVE_SET_REMOVE_FAILED = 78,
  RV_ACTIVE_SET_ADD_FAILED = 79,
  RV_CONSTRAINT_ALREADY_ACTIVE = 80,
  RV_ALL_CONSTRAINTS_ACTIVE = 81,
  RV_LINEARLY_DEPENDENT = 82,
  RV_LINEARLY_INDEPENDENT = 83,
  RV_LI_RESTORED = 84,
  RV_LI_NOT_ENSURED = 85,
  RV_LI_TQ_ABORTED = 86,
  RV_LI_NO_INDEX = 87,
  RV_LI_CYCLING = 88,
  RV_BOUND_ALREADY_ACTIVE = 89,
  RV_ALL_BOUNDS_ACTIVE = 90,
  RV_CONSTRAINT_NOT_ACTIVE = 91,
  RV_BOUND_NOT_ACTIVE = 92,
  RV_HESSIAN_NOT_POSITIVE_DEFINITE = 93,
  RV_MATRIX_UPDATE_FAILED = 94,
  RV_FACTORISATION_FAILED = 95,
  RV_ITERATION_PRINT_FAILED = 96,
  RV_NO_MESSAGE_FILE = 97,
  RV_FILE_OPEN_FAILED = 98,
  RV_FILE_WRITE_FAILED = 99,
  RV_FILE_READ_FAILED = 100,
  RV_FILE_DATA_INCONSISTENT = 101,
  RV_KKT_NOT_SATISFIED = 102,
  RV_KKT_INACCURATE = 103,
};

enum VisibilityStatus : int {
  VISIBILITY_SHOWN = 0,
  VISIBILITY_HIDDEN = 1
};

// One row of the message table.
struct MessageRecord {
  returnValue code;
  const char* text;             // fixed, NUL-terminated
  VisibilityStatus visibility;  // default visibility of the message
};

constexpr int RETURN_VALUE_LIST_LENGTH = 105;  // codes 0..103 and the terminator

// Codes 0..103 in increasing order, except that position 19 holds code 20 and position 20 holds
// code 19; position 104 is the terminator {RV_TABLE_END, "", VISIBILITY_HIDDEN}.
extern const MessageRecord returnValueList[RETURN_VALUE_LIST_LENGTH];

// Maps a raised code to the code that the raising operation returns. The display fields, the
// handle and the tally never change any result.
class MessageHandling {
 public:
  MessageHandling();
  explicit MessageHandling(int* outputHandle);
  MessageHandling(VisibilityStatus errorDisplay, VisibilityStatus warningDisplay,
                  VisibilityStatus infoDisplay);
  MessageHandling(int* outputHandle, VisibilityStatus errorDisplay,
                  VisibilityStatus warningDisplay, VisibilityStatus infoDisplay);
  MessageHandling(const MessageHandling& source);
  ~MessageHandling();
  MessageHandling& operator=(const MessageHandling& source);

  // code if code > 0, else RV_ERROR_NUMBER_UNDEFINED.
  returnValue throwError(returnValue code, const char* detailText, const char* routineName,
                         const char* sourceFile, unsigned long sourceLine,
                         VisibilityStatus visibility);
  // code if code > 0, else RV_WARNING_NUMBER_UNDEFINED.
  returnValue throwWarning(returnValue code, const char* detailText, const char* routineName,
                           const char* sourceFile, unsigned long sourceLine,
                           VisibilityStatus visibility);
  // code if code >= 0, else RV_INFO_NUMBER_UNDEFINED.
  returnValue throwInfo(returnValue code, const char* detailText, const char* routineName,
                        const char* sourceFile, unsigned long sourceLine,
                        VisibilityStatus visibility);
  // code unchanged.
  returnValue throwMessage(returnValue code, const char* detailText, const char* routineName,
                           const char* sourceFile, unsigned long sourceLine,
                           VisibilityStatus visibility, const char* kindLabel);

  // All five fields to zero; RV_SUCCESS.
  returnValue reset();
  // Does nothing; RV_SUCCESS.
  returnValue listAllMessages();

  VisibilityStatus getErrorDisplay() const { return errorDisplay; }
  VisibilityStatus getWarningDisplay() const { return warningDisplay; }
  VisibilityStatus getInfoDisplay() const { return infoDisplay; }
  int* getOutputHandle() const { return outputHandle; }
  int getErrorTally() const { return errorTally; }
  void setErrorDisplay(VisibilityStatus value) { errorDisplay = value; }
  void setWarningDisplay(VisibilityStatus value) { warningDisplay = value; }
  void setInfoDisplay(VisibilityStatus value) { infoDisplay = value; }
  void setOutputHandle(int* value) { outputHandle = value; }

 private:
  VisibilityStatus errorDisplay;    // of errors
  VisibilityStatus warningDisplay;  // of warnings
  VisibilityStatus infoDisplay;     // of infos
  int* outputHandle;                // output destination; never dereferenced
  int errorTally;                   // zero after construction and reset, never changed otherwise
};

// The one handler of the process, default-constructed at start-up.
extern MessageHandling globalMessageHandler;

// Never null; the same pointer on every call.
MessageHandling* getGlobalMessageHandler();
