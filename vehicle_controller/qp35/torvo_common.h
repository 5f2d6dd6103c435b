// Third controller instance, as far as this repository fixes it: 35 QP variables, 35 QP
// constraints and the QP block of the workspace record. Only the QP interface is built against it.
#pragma once

namespace torvo {

constexpr int NV = 35;  // QP variables
constexpr int NC = 35;  // QP constraints

}  // namespace torvo

// Scratch record of this instance: the QP block, in the order of every instance's workspace.
struct SolverWorkspace {
  double H[torvo::NV * torvo::NV];       // NV x NV: QP Hessian
  double A[torvo::NC * torvo::NV];       // NC x NV: QP constraint matrix, row stride NV
  double g[torvo::NV];                   // NV: QP gradient
  double lb[torvo::NV];                  // NV: lower bounds of the variables
  double ub[torvo::NV];                  // NV: upper bounds of the variables
  double lbA[torvo::NC];                 // NC: lower constraint bounds
  double ubA[torvo::NC];                 // NC: upper constraint bounds
  double qpPrimal[torvo::NV];            // NV: primal solution
  double qpDual[torvo::NV + torvo::NC];  // NV bound, then NC constraint multipliers
};

extern "C" SolverWorkspace torvoWorkspace;

extern "C" {

// Cold-started solve of the QP block; the QP solver's result code.
int solve(void);
// Working-set changes of the last solve (0 before the first).
int getNWSR(void);

}  // extern "C"
