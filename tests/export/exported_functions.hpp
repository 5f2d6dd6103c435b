// The exported controller functions under the names the tests compile them with (the exported
// sources get the same renames on their command line).
#pragma once

#define torvo_rhs_ext exported_rhs_ext
#define evaluateLSQ exported_evaluateLSQ
#define evaluateLSQEndTerm exported_evaluateLSQEndTerm
#define evaluatePathConstraints exported_evaluatePathConstraints
#include "torvo_problem.h"
#undef torvo_rhs_ext
#undef evaluateLSQ
#undef evaluateLSQEndTerm
#undef evaluatePathConstraints
