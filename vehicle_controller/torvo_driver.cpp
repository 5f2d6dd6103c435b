// Real-time-iteration driver of the vehicle controller: preparation and feedback steps, the
// constant part of the constraint matrix, forward simulation, shifts, KKT tolerance, objective.
#include <cmath>
#include <cstring>

#include "torvo_common.h"

namespace {

// Multipliers of at most this magnitude count as inactive in the KKT tolerance.
constexpr double kDriverMultiplierZero = 1e-12;

// Stage weights W and end weights WN of the least-squares objective.
constexpr double kDriverStageWeights[torvo::NY] = {1.0, 1.0, 800.0, 800.0, 1e7, 1e8, 1e8};
constexpr double kDriverEndWeights[torvo::NYN] = {1.0, 1.0, 800.0, 800.0};

// Control slots of the two slack controls that enter the path rows with coefficient 1.
constexpr int kDriverAlphaSlack = 3;
constexpr int kDriverBetaSlack = 4;

double* driverStateNode(int k) { return torvoVariables.X + k * torvo::NX; }
double* driverControlInterval(int k) { return torvoVariables.U + k * torvo::NU; }
double* driverIntegratorControl() {
  return torvoWorkspace.integratorState + torvo::IntegratorState::CONTROL;
}

}  // namespace

extern "C" {

// condensePrep turns Gx and d into cumulative values in place, so each run needs freshly written
// interval blocks. It reads neither X0 nor the references Y and YN; condenseFdb brings those in,
// which lets this step run before the new measurement arrives.
void preparationStep() {
  modelSimulation();
  evaluateObjective();
  condensePrep();
}

// Takes one preparationStep per call, because condenseFdb subtracts the references from Dy and DyN
// in place. The status of solve is handed back unchanged.
int feedbackStep() {
  condenseFdb();
  const int status = solve();
  // A failed solve leaves the previous increments in qpPrimal; they are applied all the same.
  expand();
  return status;
}

// Writes the blocks of A that couple path rows of interval k to its own controls. condensePrep
// fills only columns of earlier intervals in these rows, so the entries persist and must be set
// before the first solve. With NXB 35, NPATH 2 and NU 5, interval 2 gets its ones at row 39,
// column 13 and row 40, column 14.
int initializeSolver() {
  for (int k = 0; k < torvo::N; ++k) {
    double* alphaRow = torvoWorkspace.A + (torvo::NXB + torvo::NPATH * k) * torvo::NV;
    double* betaRow = alphaRow + torvo::NV;
    for (int q = 0; q < torvo::NU; ++q) {
      alphaRow[torvo::NU * k + q] = (q == kDriverAlphaSlack) ? 1.0 : 0.0;
      betaRow[torvo::NU * k + q] = (q == kDriverBetaSlack) ? 1.0 : 0.0;
    }
  }
  return 0;
}

// Node 0 and all of U must be set beforehand; nodes 1 to N are overwritten, each pass starting
// from the node the previous one stored.
void initializeNodesByForwardSimulation() {
  for (int k = 0; k < torvo::N; ++k) {
    // Loading state and control is enough, since integrate resets the sensitivities between them.
    std::memcpy(torvoWorkspace.integratorState, driverStateNode(k), sizeof(double) * torvo::NX);
    std::memcpy(driverIntegratorControl(), driverControlInterval(k), sizeof(double) * torvo::NU);
    integrate(torvoWorkspace.integratorState, k == 0 ? 1 : 0);
    std::memcpy(driverStateNode(k + 1), torvoWorkspace.integratorState, sizeof(double) * torvo::NX);
  }
}

void shiftStates(int mode, double* end_state, double* end_control) {
  // Ascending order reads each node before it is overwritten. Node N keeps its value, so without
  // mode 1 and an end state, or mode 2, the last two nodes are equal.
  for (int k = 0; k < torvo::N; ++k) {
    std::memcpy(driverStateNode(k), driverStateNode(k + 1), sizeof(double) * torvo::NX);
  }
  double* last = driverStateNode(torvo::N);
  if (mode == 1 && end_state != nullptr) {
    std::memcpy(last, end_state, sizeof(double) * torvo::NX);
  }
  if (mode == 2) {
    const double* control =
        end_control != nullptr ? end_control : driverControlInterval(torvo::N - 1);
    std::memcpy(torvoWorkspace.integratorState, last, sizeof(double) * torvo::NX);
    std::memcpy(driverIntegratorControl(), control, sizeof(double) * torvo::NU);
    integrate(torvoWorkspace.integratorState, 1);
    std::memcpy(last, torvoWorkspace.integratorState, sizeof(double) * torvo::NX);
  }
}

// With a null end_control the last interval keeps its control, which then appears in the last two
// intervals.
void shiftControls(double* end_control) {
  for (int k = 0; k < torvo::N - 1; ++k) {
    std::memcpy(driverControlInterval(k), driverControlInterval(k + 1), sizeof(double) * torvo::NU);
  }
  if (end_control != nullptr) {
    std::memcpy(driverControlInterval(torvo::N - 1), end_control, sizeof(double) * torvo::NU);
  }
}

// Combines g, bounds and multipliers of one QP, so call it after feedbackStep and before the next
// preparationStep rewrites the bounds.
double getKKT() {
  const SolverWorkspace& w = torvoWorkspace;
  double sum = 0.0;
  for (int i = 0; i < torvo::NV; ++i) sum += w.g[i] * w.qpPrimal[i];
  double kkt = std::fabs(sum);
  // Strict comparisons: a NaN multiplier adds nothing.
  for (int i = 0; i < torvo::NV; ++i) {
    const double y = w.qpDual[i];
    if (y > kDriverMultiplierZero) {
      // Positive multipliers pair with the lower bound, negative ones with the upper: y = 2 and lb
      // = -0.15 add 0.3.
      kkt += std::fabs(y * w.lb[i]);
    } else if (y < -kDriverMultiplierZero) {
      kkt += std::fabs(y * w.ub[i]);
    }
  }
  for (int m = 0; m < torvo::NC; ++m) {
    const double y = w.qpDual[torvo::NV + m];
    if (y > kDriverMultiplierZero) {
      kkt += std::fabs(y * w.lbA[m]);
    } else if (y < -kDriverMultiplierZero) {
      kkt += std::fabs(y * w.ubA[m]);
    }
  }
  return kkt;
}

// Overwrites Dy and DyN with reference-free residuals; run between preparationStep and
// feedbackStep, it would make condenseFdb subtract the references a second time.
double getObjective() {
  SolverWorkspace& w = torvoWorkspace;
  for (int k = 0; k < torvo::N; ++k) {
    std::memcpy(w.lsqIn, driverStateNode(k), sizeof(double) * torvo::NX);
    std::memcpy(w.lsqIn + torvo::NX, driverControlInterval(k), sizeof(double) * torvo::NU);
    evaluateLSQ(w.lsqIn, w.lsqOut);
    for (int j = 0; j < torvo::NY; ++j) {
      w.Dy[k * torvo::NY + j] = w.lsqOut[j] - torvoVariables.Y[k * torvo::NY + j];
    }
  }
  std::memcpy(w.lsqIn, driverStateNode(torvo::N), sizeof(double) * torvo::NX);
  evaluateLSQEndTerm(w.lsqIn, w.lsqOut);
  for (int j = 0; j < torvo::NYN; ++j) w.DyN[j] = w.lsqOut[j] - torvoVariables.YN[j];

  double stageSum = 0.0;
  for (int k = 0; k < torvo::N; ++k) {
    const double* dy = w.Dy + k * torvo::NY;
    double term = (dy[0] * kDriverStageWeights[0]) * dy[0];
    // A residual of 0.1 in entry 2 gives 0.1 * 800 * 0.1 = 8, thus 4 after the final halving.
    for (int j = 1; j < torvo::NY; ++j) term += (dy[j] * kDriverStageWeights[j]) * dy[j];
    stageSum += term;
  }
  double endSum = (w.DyN[0] * kDriverEndWeights[0]) * w.DyN[0];
  for (int j = 1; j < torvo::NYN; ++j) endSum += (w.DyN[j] * kDriverEndWeights[j]) * w.DyN[j];
  return 0.5 * (endSum + stageSum);
}

}  // extern "C"
