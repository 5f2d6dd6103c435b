// The controller's only contact with the QP solver: a cold-started solve of the condensed QP that
// the condensing steps left in the QP block of torvoWorkspace.
#include "QProblem.hpp"
// The instance header comes from the include path: the same source builds for several
// controller instances, so it must not pick up the header beside it.
#include <torvo_common.h>

static_assert(torvo::NV == NV && torvo::NC == NC,
              "the QP solver must be built with the controller's QP dimensions");

namespace {

// Limit of working-set changes given to the solver, and what the last solve left in it.
int nWSR = 0;

constexpr int kWorkingSetChangeLimit = 3 * (torvo::NV + torvo::NC);

}  // namespace

extern "C" {

int solve() {
  nWSR = kWorkingSetChangeLimit;
  // A fresh object per call: every solve starts cold, and nothing carries over to the next one.
  QProblem qp(torvo::NV, torvo::NC);
  SolverWorkspace& w = torvoWorkspace;
  const returnValue status =
      qp.init(w.H, w.g, w.A, w.lb, w.ub, w.lbA, w.ubA, nWSR, nullptr, nullptr);
  // Each getter writes only when the solver holds an iterate; otherwise the previous contents stay.
  qp.getPrimalSolution(w.qpPrimal);
  qp.getDualSolution(w.qpDual);
  return status;
}

int getNWSR() { return nWSR; }

}  // extern "C"
