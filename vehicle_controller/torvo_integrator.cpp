// Vehicle model with forward sensitivities and the one-step Runge-Kutta integrator.
#include <math.h>

#include "torvo_common.h"

namespace {

using torvo::NAUG;
using torvo::NSTAGES;
using torvo::NU;
using torvo::NX;
namespace IS = torvo::IntegratorState;

constexpr double kSpeed = 28.0;
constexpr double kGravity = 9.81;
constexpr double kHeadingGain = 0.35035714285714287;  // 9.81 / 28 in double precision

// Layout of rhsAux: rows 0 and 1 of each block interleave the copied drift sensitivity with the
// finished row entry, so the pair stays together on its way to the output.
constexpr int kAuxSxRow0 = 0;     // 2j: Sx[3][j], 2j + 1: row 0 entry j
constexpr int kAuxSxRow1 = 22;    // 22 + 2j: Sx[4][j], 23 + 2j: row 1 entry j
constexpr int kAuxSxZeros25 = 44;  // rows 2 .. 5: zero
constexpr int kAuxSxRow6 = 88;    // row 6 entries
constexpr int kAuxSxZeros710 = 99;  // rows 7 .. 10: zero
constexpr int kAuxSuRow0 = 143;   // 143 + 2j: Su[3][j], 144 + 2j: row 0 entry j
constexpr int kAuxSuRow1 = 153;   // 153 + 2j: Su[4][j], 154 + 2j: row 1 entry j
constexpr int kAuxSuRow6 = 163;   // row 6 entries
static_assert(kAuxSuRow6 + NU == torvo::NRHSAUX, "rhsAux layout");

constexpr int kStateX = 0;
constexpr int kStateY = 1;
constexpr int kStateDriftX = 3;
constexpr int kStateDriftY = 4;
constexpr int kStatePhi = 5;
constexpr int kStatePsi = 6;

constexpr double kRkHalf = 0.5;
constexpr double kRkSixth = 0.16666666666666666;
constexpr double kRkThird = 0.3333333333333333;
constexpr double kRkTimeStep = 1.0;

}  // namespace

extern "C" void torvo_rhs_ext(const double* in, double* out) {
  double* aux = torvoWorkspace.rhsAux;
  const double* sx = in + IS::SX;
  const double* su = in + IS::SU;
  const double* u = in + IS::CONTROL;
  const double sinPsi = sin(in[kStatePsi]);
  const double cosPsi = cos(in[kStatePsi]);

  // State sensitivities: (df/dx) Sx. Only rows 0, 1 and 6 of df/dx are nonzero.
  for (int j = 0; j < NX; ++j) {
    aux[kAuxSxRow0 + 2 * j] = sx[NX * kStateDriftX + j];
    aux[kAuxSxRow0 + 2 * j + 1] = (-sinPsi * kSpeed) * sx[NX * kStatePsi + j] + aux[kAuxSxRow0 + 2 * j];
  }
  for (int j = 0; j < NX; ++j) {
    aux[kAuxSxRow1 + 2 * j] = sx[NX * kStateDriftY + j];
    aux[kAuxSxRow1 + 2 * j + 1] = (cosPsi * kSpeed) * sx[NX * kStatePsi + j] + aux[kAuxSxRow1 + 2 * j];
  }
  for (int e = kAuxSxZeros25; e < kAuxSxRow6; ++e) aux[e] = 0.0;
  for (int j = 0; j < NX; ++j) aux[kAuxSxRow6 + j] = sx[NX * kStatePhi + j] * kHeadingGain;
  for (int e = kAuxSxZeros710; e < kAuxSuRow0; ++e) aux[e] = 0.0;

  // Control sensitivities: (df/dx) Su; df/du is added as constants below.
  for (int j = 0; j < NU; ++j) {
    aux[kAuxSuRow0 + 2 * j] = su[NU * kStateDriftX + j];
    aux[kAuxSuRow0 + 2 * j + 1] = (-sinPsi * kSpeed) * su[NU * kStatePsi + j] + aux[kAuxSuRow0 + 2 * j];
  }
  for (int j = 0; j < NU; ++j) {
    aux[kAuxSuRow1 + 2 * j] = su[NU * kStateDriftY + j];
    aux[kAuxSuRow1 + 2 * j + 1] = (cosPsi * kSpeed) * su[NU * kStatePsi + j] + aux[kAuxSuRow1 + 2 * j];
  }
  for (int j = 0; j < NU; ++j) aux[kAuxSuRow6 + j] = su[NU * kStatePhi + j] * kHeadingGain;

  // f. The heading rate keeps the unfolded form; the sensitivities use the folded gain.
  out[0] = cosPsi * kSpeed + in[kStateDriftX];
  out[1] = sinPsi * kSpeed + in[kStateDriftY];
  out[2] = 0.0;
  out[3] = 0.0;
  out[4] = 0.0;
  out[5] = u[0];
  out[6] = (kGravity * in[kStatePhi]) / kSpeed;
  out[7] = u[1];
  out[8] = u[2];
  out[9] = u[3];
  out[10] = u[4];

  double* outSx = out + IS::SX;
  for (int j = 0; j < NX; ++j) outSx[NX * kStateX + j] = aux[kAuxSxRow0 + 2 * j + 1];
  for (int j = 0; j < NX; ++j) outSx[NX * kStateY + j] = aux[kAuxSxRow1 + 2 * j + 1];
  for (int e = kAuxSxZeros25; e < kAuxSuRow0; ++e) outSx[2 * NX + (e - kAuxSxZeros25)] = aux[e];

  double* outSu = out + IS::SU;
  for (int j = 0; j < NU; ++j) outSu[NU * kStateX + j] = aux[kAuxSuRow0 + 2 * j + 1];
  for (int j = 0; j < NU; ++j) outSu[NU * kStateY + j] = aux[kAuxSuRow1 + 2 * j + 1];
  for (int e = 2 * NU; e < NX * NU; ++e) outSu[e] = 0.0;
  for (int j = 0; j < NU; ++j) outSu[NU * kStatePsi + j] = aux[kAuxSuRow6 + j];
  // df/du: phi, alpha, beta and the two slack sums integrate one control each.
  outSu[NU * 5 + 0] = 1.0;
  outSu[NU * 7 + 1] = 1.0;
  outSu[NU * 8 + 2] = 1.0;
  outSu[NU * 9 + 3] = 1.0;
  outSu[NU * 10 + 4] = 1.0;
}

extern "C" int integrate(double* v, int /*reset_flag*/) {
  SolverWorkspace& ws = torvoWorkspace;
  double* stage = ws.rkStage;
  double* k1 = ws.rkSlopes;
  double* k2 = ws.rkSlopes + NAUG;
  double* k3 = ws.rkSlopes + 2 * NAUG;
  double* k4 = ws.rkSlopes + 3 * NAUG;
  static_assert(NSTAGES == 4, "classic Runge-Kutta");

  ws.rkTime = 0.0;
  // Every interval starts its sensitivities afresh.
  for (int e = IS::SX; e < IS::CONTROL; ++e) v[e] = 0.0;
  for (int i = 0; i < NX; ++i) v[IS::SX + NX * i + i] = 1.0;

  for (int i = 0; i < IS::LENGTH; ++i) stage[i] = v[i];
  torvo_rhs_ext(stage, k1);
  for (int i = 0; i < NAUG; ++i) stage[i] = k1[i] * kRkHalf + v[i];
  torvo_rhs_ext(stage, k2);
  for (int i = 0; i < NAUG; ++i) stage[i] = k2[i] * kRkHalf + v[i];
  torvo_rhs_ext(stage, k3);
  for (int i = 0; i < NAUG; ++i) stage[i] = k3[i] + v[i];
  torvo_rhs_ext(stage, k4);

  // Weighted slopes first, the old value last.
  for (int i = 0; i < NAUG; ++i) {
    v[i] = (((k1[i] * kRkSixth + k2[i] * kRkThird) + k3[i] * kRkThird) + k4[i] * kRkSixth) + v[i];
  }
  ws.rkTime = ws.rkTime + kRkTimeStep;
  return 0;
}
