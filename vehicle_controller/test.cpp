// The vehicle controller's request function: real-time iterations from a zero trajectory guess
// until the KKT tolerance is small, and the first rates of the optimised control trajectory.
#include <cstring>

#include "torvo_common.h"

namespace {

constexpr double kRequestKktTolerance = 1e-4;
constexpr int kRequestMaxFeedbackSteps = 20;

}  // namespace

extern "C" void getControl(double* phi_rate_out, double* alpha_rate_out, double* beta_rate_out,
                           double x, double y, double z, double drift_x, double drift_y,
                           double phi, double psi, double alpha, double beta, double target_x,
                           double target_y) {
  // Nothing survives from an earlier request: the result depends only on the arguments.
  std::memset(&torvoWorkspace, 0, sizeof(torvoWorkspace));
  std::memset(&torvoVariables, 0, sizeof(torvoVariables));
  initializeSolver();

  const double stageReference[torvo::NY] = {target_x, target_y, target_x, target_y, 0.0, 0.0, 0.0};
  for (int k = 0; k < torvo::N; ++k) {
    std::memcpy(torvoVariables.Y + k * torvo::NY, stageReference, sizeof(stageReference));
  }
  const double endReference[torvo::NYN] = {target_x, target_y, target_x, target_y};
  std::memcpy(torvoVariables.YN, endReference, sizeof(endReference));
  const double state[torvo::NX] = {x, y, z, drift_x, drift_y, phi, psi, alpha, beta, 0.0, 0.0};
  std::memcpy(torvoVariables.X0, state, sizeof(state));

  preparationStep();
  for (int i = 1;; ++i) {
    feedbackStep();
    const double kkt = getKKT();
    // The first QP of a request starts from the all-zero guess, so its tolerance proves nothing.
    // A NaN tolerance fails the comparison and counts as not converged.
    if (kkt < kRequestKktTolerance && i != 1) break;
    preparationStep();
    if (i == kRequestMaxFeedbackSteps) break;
  }

  *phi_rate_out = torvoVariables.U[0];
  *alpha_rate_out = torvoVariables.U[1];
  *beta_rate_out = torvoVariables.U[2];
}
