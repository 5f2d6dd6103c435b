// The message table of the return codes, record by record: the code, the text and the default
// visibility of every position, written out here so that any changed entry shows.

#include <gtest/gtest.h>

#include "MessageHandling.hpp"

namespace {

// The visibility expected of ordinary records. A record that is hidden in the table but carries
// this value here fails with its position.
constexpr VisibilityStatus kShown = VISIBILITY_SHOWN;
// Used by two rows: position 8, whose function exists under Linux only, and the terminator at
// position 104.
constexpr VisibilityStatus kHidden = VISIBILITY_HIDDEN;

// The expected content of one record. The rows are written out by hand and not derived from the
// table under test, so an edit there has to be repeated here on purpose.
struct Row {
  // A plain int instead of the enumerator, so that a renumbered enumerator shows up as a
  // difference between two numbers.
  int code;
  // Points to a string literal, which lives as long as the program. Records without a message hold
  // an empty string, not null.
  const char* text;
  VisibilityStatus visibility;
};

// Position p holds code p, except that positions 19 and 20 hold 20 and 19; the terminator last.
const Row kTable[] = {
    {0, "Successful return", kShown},
    {1, "Division by zero", kShown},
    {2, "Index out of bounds", kShown},
    {3, "At least one of the arguments is invalid", kShown},
    {4, "Error number undefined", kShown},
    {5, "Warning number undefined", kShown},
    {6, "Info number undefined", kShown},
    {7, "Error/warning/info number undefined", kShown},
    {8, "This function is available under Linux only", kHidden},
    {9, "The error occured is not yet known", kShown},
    {10, "Print level changed", kShown},
    {11, "Requested function is not yet implemented.", kShown},
    {12, "Index list has to be reordered", kShown},
    {13, "Index list exceeds its maximal physical length", kShown},
    {14, "Index list corrupted", kShown},
    {15, "Physical index is out of bounds", kShown},
    {16, "Adding indices from another index set failed", kShown},
    {17, "Intersection with another index set failed", kShown},
    {18, "Index is already of desired status", kShown},
    {20, "Cannot swap between different indexsets", kShown},
    {19, "Adding index to index set failed", kShown},
    {21, "Nothing to do", kShown},
    {22, "Setting up bound index failed", kShown},
    {23, "Setting up constraint index failed", kShown},
    {24, "Moving bound between index sets failed", kShown},
    {25, "Moving constraint between index sets failed", kShown},
    {26, "QProblem has already been initialised", kShown},
    {27, "Initialisation via extern QP solver is not yet implemented", kShown},
    {28, "Reset failed", kShown},
    {29, "Initialisation failed", kShown},
    {30, "Initialisation failed due to TQ factorisation", kShown},
    {31, "Initialisation failed due to Cholesky decomposition", kShown},
    {32, "Initialisation failed! QP could not be solved!", kShown},
    {33, "Initial QP could not be solved due to infeasibility!", kShown},
    {34, "Initial QP could not be solved due to unboundedness!", kShown},
    {35, "Initialisation done", kShown},
    {36, "Failed to obtain working set for auxiliary QP", kShown},
    {37, "Failed to setup working set for auxiliary QP", kShown},
    {38, "Failed to setup auxiliary QP for initialised homotopy", kShown},
    {39, "No extern QP solver available", kShown},
    {40, "QP is unbounded", kShown},
    {41, "QP is infeasible", kShown},
    {42, "Problems occured while solving QP with standard solver", kShown},
    {43, "QP successfully solved", kShown},
    {44, "Problems occured while solving QP", kShown},
    {45, "Starting problem initialisation...", kShown},
    {46, "Unable to perform homotopy due to internal error", kShown},
    {47, "Unable to initialise problem", kShown},
    {48, "Unable to perform homotopy as previous QP is not solved", kShown},
    {49, "Iteration", kShown},
    {50, "Determination of shift of the QP data failed", kShown},
    {51, "Determination of step direction failed", kShown},
    {52, "Determination of step direction failed", kShown},
    {53, "Optimal solution of neighbouring QP found", kShown},
    {54, "Unable to perform homotopy step", kShown},
    {55, "Premature homotopy termination because QP is infeasible", kShown},
    {56, "Premature homotopy termination because QP is unbounded", kShown},
    {57, "Unable to update working sets according to initial guesses", kShown},
    {58, "Maximum number of working set recalculations performed", kShown},
    {59, "Problem does comprise constraints! You have to specify new constraints' bounds", kShown},
    {60, "Invalid factorisation flag", kShown},
    {61, "Unable to save QP data", kShown},
    {62, "Abnormal termination due to TQ factorisation", kShown},
    {63, "Abnormal termination due to Cholesky factorisation", kShown},
    {64, "Cycling detected", kShown},
    {65, "Cycling cannot be resolved, QP is probably infeasible", kShown},
    {66, "Cycling probably resolved", kShown},
    {67, "", kShown},
    {68, "", kShown},
    {69, "Setup of SubjectToTypes failed", kShown},
    {70, "Addition of constraint to working set failed", kShown},
    {71, "Addition of constraint to working set failed", kShown},
    {72, "Addition of bound to working set failed", kShown},
    {73, "Addition of bound to working set failed", kShown},
    {74, "Removal of constraint from working set failed", kShown},
    {75, "Removal of bound from working set failed", kShown},
    {76, "Removing from active set:", kShown},
    {77, "Adding to active set:", kShown},
    {78, "Removing from active set failed", kShown},
    {79, "Adding to active set failed", kShown},
    {80, "Constraint is already active", kShown},
    {81, "All constraints are active, no further constraint can be added", kShown},
    {82, "New bound/constraint is linearly dependent", kShown},
    {83, "New bound/constraint is linearly independent", kShown},
    {84, "Linear independence of active contraint matrix successfully resolved", kShown},
    {85, "Failed to ensure linear indepence of active contraint matrix", kShown},
    {86, "Abnormal termination due to TQ factorisation", kShown},
    {87, "No index found, QP is probably infeasible", kShown},
    {88, "Cycling detected, QP is probably infeasible", kShown},
    {89, "Bound is already active", kShown},
    {90, "All bounds are active, no further bound can be added", kShown},
    {91, "Constraint is not active", kShown},
    {92, "Bound is not active", kShown},
    {93, "Projected Hessian matrix not positive definite", kShown},
    {94, "Unable to update matrices or to transform vectors", kShown},
    {95, "Unable to calculate new matrix factorisations", kShown},
    {96, "Unable to print information on current iteration", kShown},
    {97, "No global message output file initialised", kShown},
    {98, "Unable to open file", kShown},
    {99, "Unable to write into file", kShown},
    {100, "Unable to read from file", kShown},
    {101, "File contains inconsistent data", kShown},
    {102, "QP solution does not satisfy KKT optimality conditions", kShown},
    {103, "KKT optimality conditions not satisfied to sufficient accuracy", kShown},
    {-1, "", kHidden},
};

// Walks both tables side by side by position, not by code, so a record with the right content in
// the wrong place fails as well. Two neighbours exchanged by mistake would give two code
// mismatches, one at each position.
TEST(MessageTable, EveryRecordHoldsItsCodeTextAndVisibility) {
  // The quotient is the number of rows and follows the table when rows are added. It works because
  // kTable is an array here; a pointer to its first row would give a wrong count.
  constexpr int kRows = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));
  // Codes 0 to 103 make 104 rows and the terminator is the 105th. This guards the expectations
  // themselves against a lost or doubled row.
  ASSERT_EQ(kRows, 105);
  // Has to come before the loop, which uses kRows as the limit for both tables: a shorter
  // returnValueList would be read past its end. Being an ASSERT, it leaves the test on a mismatch.
  ASSERT_EQ(RETURN_VALUE_LIST_LENGTH, kRows);
  // Code, text and visibility are checked with EXPECT, so one run lists the differing records
  // instead of stopping at the first.
  for (int p = 0; p < kRows; ++p) {
    const MessageRecord& record = returnValueList[p];
    // The cast brings the enumerator to the int of the expected row. Position 19 expects 20 and
    // position 20 expects 19; the last position expects -1.
    EXPECT_EQ(static_cast<int>(record.code), kTable[p].code) << "position " << p;
    // Null is not the same as an empty text: positions 67, 68 and 104 pass with a pointer to an
    // empty string, while a null pointer ends the test.
    ASSERT_NE(record.text, nullptr) << "position " << p;
    // Compares the characters. EXPECT_EQ on two char pointers would compare addresses, which may
    // differ for equal literals in two translation units.
    EXPECT_STREQ(record.text, kTable[p].text) << "position " << p;
    // The visibility is compared separately from the text, so position 8 fails if its message is
    // kept but becomes shown by default.
    EXPECT_EQ(record.visibility, kTable[p].visibility) << "position " << p;
  }
}

}  // namespace
