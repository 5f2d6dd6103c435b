// The vehicle controller's request function: real-time iterations from a zero trajectory guess
// until the KKT tolerance is small, and the first rates of the optimised control trajectory,
// always finite and within the control bounds.
#include <cmath>
#include <cstring>

#include "torvo_common.h"

namespace {

constexpr double kRequestKktTolerance = 1e-4;
constexpr int kRequestMaxFeedbackSteps = 20;
constexpr int kRequestArguments = 11;
constexpr int kReturnedRates = 3;  // phi_rate, alpha_rate, beta_rate of interval 0

// QP results whose iterate the expansion may use: solved, or the working-set limit reached.
constexpr int kQpSolved = 0;
constexpr int kQpRecalculationLimit = 58;

// A solved QP may leave a rate beyond its bound by rounding (about 1e-13 seen); such rates are
// returned as they are, anything further out is set to the bound.
constexpr double kRateBoundSlack = 1e-9;

bool allFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

double limitToBound(double rate, double lo, double hi) {
  if (rate < lo - kRateBoundSlack) return lo;
  if (rate > hi + kRateBoundSlack) return hi;
  return rate;
}

}  // namespace

extern "C" void getControl(double* phi_rate_out, double* alpha_rate_out, double* beta_rate_out,
                           double x, double y, double z, double drift_x, double drift_y,
                           double phi, double psi, double alpha, double beta, double target_x,
                           double target_y) {
  // Zero rates hold the current attitude; they are the answer whenever no QP gives one.
  double rates[kReturnedRates] = {0.0, 0.0, 0.0};
  *phi_rate_out = rates[0];
  *alpha_rate_out = rates[1];
  *beta_rate_out = rates[2];
  const double arguments[kRequestArguments] = {x,   y,     z,    drift_x,  drift_y, phi,
                                               psi, alpha, beta, target_x, target_y};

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
  // The arguments enter the QP from the first feedback step on; a non-finite one would make every
  // QP meaningless.
  if (!allFinite(arguments, kRequestArguments)) return;
  for (int i = 1;; ++i) {
    const int status = feedbackStep();
    // A failed QP leaves U moved by stale or broken increments: only a usable iterate counts.
    if ((status == kQpSolved || status == kQpRecalculationLimit) &&
        allFinite(torvoVariables.U, kReturnedRates)) {
      std::memcpy(rates, torvoVariables.U, sizeof(rates));
    }
    const double kkt = getKKT();
    // The first QP of a request starts from the all-zero guess, so its tolerance proves nothing.
    // A NaN tolerance fails the comparison and counts as not converged.
    if (kkt < kRequestKktTolerance && i != 1) break;
    preparationStep();
    if (i == kRequestMaxFeedbackSteps) break;
  }

  *phi_rate_out = limitToBound(rates[0], torvo::CONTROL_LO[0], torvo::CONTROL_HI[0]);
  *alpha_rate_out = limitToBound(rates[1], torvo::CONTROL_LO[1], torvo::CONTROL_HI[1]);
  *beta_rate_out = limitToBound(rates[2], torvo::CONTROL_LO[2], torvo::CONTROL_HI[2]);
}
