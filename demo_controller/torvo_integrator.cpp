// Planar turn model with forward sensitivities and its one-step, three-stage integrator.
#include <math.h>

#include "torvo_common.h"

namespace {

using torvo::NAUG;
using torvo::NSTAGES;
using torvo::NX;
namespace IS = torvo::IntegratorState;

constexpr double kSpeed = 28.0;
constexpr double kGravity = 9.81;
constexpr double kTurnGain = -0.35035714285714287;  // -9.81 / 28 in double precision

constexpr int kStateBank = 2;
constexpr int kStateHeading = 3;

// Layout of rhsAux: every sensitivity derivative but the constant d bank' / d bank_rate.
constexpr int kAuxSx = 0;     // 16: Sx' row-major, row 2 zero
constexpr int kAuxSuPx = 16;  // Su' entry 0
constexpr int kAuxSuPy = 17;  // Su' entry 1
constexpr int kAuxSuHeading = 18;  // Su' entry 3
static_assert(kAuxSuHeading + 1 == torvo::NRHSAUX, "rhsAux layout");

// Heun's third-order coefficients scaled by a step of 0.5.
constexpr double kRkStage2 = 0.16666666666666666;
constexpr double kRkStage3 = 0.3333333333333333;
constexpr double kRkWeight1 = 0.125;
constexpr double kRkWeight3 = 0.375;
constexpr double kRkTimeStep = 1.0;

}  // namespace

extern "C" void torvo_rhs_ext(const double* in, double* out) {
  double* aux = torvoWorkspace.rhsAux;
  const double* sx = in + IS::SX;
  const double* su = in + IS::SU;
  const double sinHeading = sin(in[kStateHeading]);
  const double cosHeading = cos(in[kStateHeading]);
  // d px' / d heading and d py' / d heading.
  const double a = (0.0 - cosHeading) * kSpeed;
  const double b = (-sinHeading) * kSpeed;

  // (df/dx) Sx: only px' and py' (through heading) and heading' (through bank) depend on x.
  for (int j = 0; j < NX; ++j) aux[kAuxSx + j] = a * sx[NX * kStateHeading + j];
  for (int j = 0; j < NX; ++j) aux[kAuxSx + NX + j] = b * sx[NX * kStateHeading + j];
  for (int j = 0; j < NX; ++j) aux[kAuxSx + 2 * NX + j] = 0.0;
  for (int j = 0; j < NX; ++j) aux[kAuxSx + 3 * NX + j] = kTurnGain * sx[NX * kStateBank + j];
  aux[kAuxSuPx] = a * su[kStateHeading];
  aux[kAuxSuPy] = b * su[kStateHeading];
  aux[kAuxSuHeading] = kTurnGain * su[kStateBank];

  // f. The heading rate keeps the unfolded form; the sensitivities use the folded gain.
  out[0] = (0.0 - sinHeading) * kSpeed;
  out[1] = cosHeading * kSpeed;
  out[2] = in[IS::CONTROL];
  out[3] = ((0.0 - in[kStateBank]) * kGravity) / kSpeed;

  for (int e = 0; e < NX * NX; ++e) out[IS::SX + e] = aux[kAuxSx + e];
  out[IS::SU + 0] = aux[kAuxSuPx];
  out[IS::SU + 1] = aux[kAuxSuPy];
  out[IS::SU + 2] = 1.0;  // df/du: bank integrates bank_rate
  out[IS::SU + 3] = aux[kAuxSuHeading];
}

extern "C" int integrate(double* v, int /*reset_flag*/) {
  SolverWorkspace& ws = torvoWorkspace;
  double* stage = ws.rkStage;
  double* k1 = ws.rkSlopes;
  double* k2 = ws.rkSlopes + NAUG;
  double* k3 = ws.rkSlopes + 2 * NAUG;
  static_assert(NSTAGES == 3, "three-stage scheme");

  ws.rkTime = 0.0;
  // Every interval starts its sensitivities afresh.
  for (int e = IS::SX; e < IS::CONTROL; ++e) v[e] = 0.0;
  for (int i = 0; i < NX; ++i) v[IS::SX + NX * i + i] = 1.0;

  stage[IS::CONTROL] = v[IS::CONTROL];
  for (int i = 0; i < NAUG; ++i) stage[i] = v[i];
  torvo_rhs_ext(stage, k1);
  for (int i = 0; i < NAUG; ++i) stage[i] = k1[i] * kRkStage2 + v[i];
  torvo_rhs_ext(stage, k2);
  for (int i = 0; i < NAUG; ++i) stage[i] = k2[i] * kRkStage3 + v[i];
  torvo_rhs_ext(stage, k3);

  // k2 enters only through the third stage.
  for (int i = 0; i < NAUG; ++i) v[i] = (k1[i] * kRkWeight1 + k3[i] * kRkWeight3) + v[i];
  ws.rkTime = ws.rkTime + kRkTimeStep;
  return 0;
}
