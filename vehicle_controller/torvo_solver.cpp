// Vehicle controller: the global records, the model simulation over the horizon and the
// least-squares objective with its Gauss-Newton products.
#include <math.h>

#include "torvo_common.h"

SolverVariables torvoVariables;
SolverWorkspace torvoWorkspace;

namespace {

using torvo::N;
using torvo::NU;
using torvo::NX;
using torvo::NY;
using torvo::NYN;
namespace IS = torvo::IntegratorState;

// Stage weights W and end weights WN: x, y, footprint x, footprint y, phi_rate and the slacks.
constexpr double kLsqStageWeights[NY] = {1.0, 1.0, 800.0, 800.0, 1e7, 1e8, 1e8};
constexpr double kLsqEndWeights[NYN] = {1.0, 1.0, 800.0, 800.0};

constexpr int kLsqX = 0;
constexpr int kLsqY = 1;
constexpr int kLsqZ = 2;
constexpr int kLsqPhi = 5;
constexpr int kLsqPsi = 6;
constexpr int kLsqAlpha = 7;
constexpr int kLsqBeta = 8;
constexpr int kLsqPhiRate = 11;
constexpr int kLsqAlphaSlack = 14;
constexpr int kLsqBetaSlack = 15;

// Position and footprint residuals (h[0 .. 3]) and their state Jacobian rows (J, 4 x NX) at the
// state x. The ground point is where the pointing axis meets the plane z = 0.
void lsqPointingRows(const double* x, double* h, double* J) {
  double sinPsi, cosPsi, sinPhi, cosPhi, sinAlpha, cosAlpha, sinBeta, cosBeta;
  sincos(x[kLsqPsi], &sinPsi, &cosPsi);
  sincos(x[kLsqPhi], &sinPhi, &cosPhi);
  sincos(x[kLsqAlpha], &sinAlpha, &cosAlpha);
  sincos(x[kLsqBeta], &sinBeta, &cosBeta);
  const double z = x[kLsqZ];

  const double axisX = (-sinPsi * cosPhi * sinAlpha + cosPsi * cosAlpha) * sinBeta + sinPsi * sinPhi * cosBeta;
  const double axisY = (cosPsi * cosPhi * sinAlpha + sinPsi * cosAlpha) * sinBeta - cosPsi * sinPhi * cosBeta;
  const double axisZ = sinPhi * sinAlpha * sinBeta + cosPhi * cosBeta;
  const double groundRange = (0.0 - z) / axisZ;

  const double dAxisXdPhi = sinPsi * sinPhi * sinAlpha * sinBeta + sinPsi * cosPhi * cosBeta;
  const double dAxisXdPsi = (-cosPsi * cosPhi * sinAlpha - sinPsi * cosAlpha) * sinBeta + cosPsi * sinPhi * cosBeta;
  const double dAxisXdAlpha = (-sinPsi * cosPhi * cosAlpha - cosPsi * sinAlpha) * sinBeta;
  const double dAxisXdBeta = (-sinPsi * cosPhi * sinAlpha + cosPsi * cosAlpha) * cosBeta - sinPsi * sinPhi * sinBeta;
  const double dAxisYdPhi = -cosPsi * sinPhi * sinAlpha * sinBeta - cosPsi * cosPhi * cosBeta;
  const double dAxisYdPsi = (-sinPsi * cosPhi * sinAlpha + cosPsi * cosAlpha) * sinBeta + sinPsi * sinPhi * cosBeta;
  const double dAxisYdAlpha = (cosPsi * cosPhi * cosAlpha - sinPsi * sinAlpha) * sinBeta;
  const double dAxisYdBeta = (cosPsi * cosPhi * sinAlpha + sinPsi * cosAlpha) * cosBeta + cosPsi * sinPhi * sinBeta;
  const double dAxisZdPhi = cosPhi * sinAlpha * sinBeta - sinPhi * cosBeta;
  const double dAxisZdAlpha = sinPhi * cosAlpha * sinBeta;
  const double dAxisZdBeta = sinPhi * sinAlpha * cosBeta - cosPhi * sinBeta;

  // The ground range does not depend on the heading. Its zero derivative still enters the psi
  // column, where it decides the sign of a zero entry.
  const double axisZSquared = axisZ * axisZ;
  const double dRangedPhi = -dAxisZdPhi * (0.0 - z) / axisZSquared;
  const double dRangedPsi = 0.0;
  const double dRangedAlpha = -dAxisZdAlpha * (0.0 - z) / axisZSquared;
  const double dRangedBeta = -dAxisZdBeta * (0.0 - z) / axisZSquared;
  const double dRangedZ = -1.0 / axisZ;

  h[0] = x[kLsqX];
  h[1] = x[kLsqY];
  h[2] = axisX * groundRange + x[kLsqX];
  h[3] = axisY * groundRange + x[kLsqY];

  for (int e = 0; e < 4 * NX; ++e) J[e] = 0.0;
  J[0 * NX + kLsqX] = 1.0;
  J[1 * NX + kLsqY] = 1.0;

  double* row2 = J + 2 * NX;
  row2[kLsqX] = 1.0;
  row2[kLsqZ] = axisX * dRangedZ;
  row2[kLsqPhi] = dAxisXdPhi * groundRange + axisX * dRangedPhi;
  row2[kLsqPsi] = dAxisXdPsi * groundRange + axisX * dRangedPsi;
  row2[kLsqAlpha] = dAxisXdAlpha * groundRange + axisX * dRangedAlpha;
  row2[kLsqBeta] = dAxisXdBeta * groundRange + axisX * dRangedBeta;

  double* row3 = J + 3 * NX;
  row3[kLsqY] = 1.0;
  row3[kLsqZ] = axisY * dRangedZ;
  row3[kLsqPhi] = dAxisYdPhi * groundRange + axisY * dRangedPhi;
  row3[kLsqPsi] = dAxisYdPsi * groundRange + axisY * dRangedPsi;
  row3[kLsqAlpha] = dAxisYdAlpha * groundRange + axisY * dRangedAlpha;
  row3[kLsqBeta] = dAxisYdBeta * groundRange + axisY * dRangedBeta;
}

// QW = J' W (NX x rows) and QJ = QW J (NX x NX) for a diagonal weight W, summed over the rows of J
// in ascending order.
template <int kRows>
void lsqWeightedProducts(const double* J, const double (&weights)[kRows], double* QJ, double* QW) {
  for (int i = 0; i < NX; ++i) {
    for (int r = 0; r < kRows; ++r) QW[kRows * i + r] = J[NX * r + i] * weights[r];
  }
  for (int i = 0; i < NX; ++i) {
    for (int j = 0; j < NX; ++j) {
      double sum = QW[kRows * i] * J[j];
      for (int r = 1; r < kRows; ++r) sum = sum + QW[kRows * i + r] * J[NX * r + j];
      QJ[NX * i + j] = sum;
    }
  }
}

}  // namespace

extern "C" void modelSimulation(void) {
  SolverWorkspace& ws = torvoWorkspace;
  const SolverVariables& vars = torvoVariables;
  double* v = ws.integratorState;
  for (int k = 0; k < N; ++k) {
    for (int i = 0; i < NX; ++i) v[IS::STATE + i] = vars.X[NX * k + i];
    for (int i = 0; i < NU; ++i) v[IS::CONTROL + i] = vars.U[NU * k + i];
    integrate(v, 1);
    for (int i = 0; i < NX; ++i) ws.d[NX * k + i] = v[IS::STATE + i] - vars.X[NX * (k + 1) + i];
    for (int e = 0; e < NX * NX; ++e) ws.Gx[NX * NX * k + e] = v[IS::SX + e];
    for (int e = 0; e < NX * NU; ++e) ws.Gu[NX * NU * k + e] = v[IS::SU + e];
  }
}

extern "C" void evaluateLSQ(const double* in, double* out) {
  double* J = out + NY;
  lsqPointingRows(in, out, J);
  out[4] = in[kLsqPhiRate];
  out[5] = in[kLsqAlphaSlack];
  out[6] = in[kLsqBetaSlack];
  // The control-only entries have no state dependence.
  for (int e = 4 * NX; e < NY * NX; ++e) J[e] = 0.0;
}

extern "C" void evaluateLSQEndTerm(const double* in, double* out) { lsqPointingRows(in, out, out + NYN); }

extern "C" void setObjQ1Q2(const double* Jx, double* Q1, double* Q2) {
  lsqWeightedProducts<NY>(Jx, kLsqStageWeights, Q1, Q2);
}

extern "C" void setObjQN1QN2(const double* JxN, double* QN1, double* QN2) {
  lsqWeightedProducts<NYN>(JxN, kLsqEndWeights, QN1, QN2);
}

extern "C" void evaluateObjective(void) {
  SolverWorkspace& ws = torvoWorkspace;
  const SolverVariables& vars = torvoVariables;
  for (int k = 0; k < N; ++k) {
    for (int i = 0; i < NX; ++i) ws.lsqIn[i] = vars.X[NX * k + i];
    for (int i = 0; i < NU; ++i) ws.lsqIn[NX + i] = vars.U[NU * k + i];
    evaluateLSQ(ws.lsqIn, ws.lsqOut);
    for (int i = 0; i < NY; ++i) ws.Dy[NY * k + i] = ws.lsqOut[i];
    lsqWeightedProducts<NY>(ws.lsqOut + NY, kLsqStageWeights, ws.Q1 + NX * NX * k, ws.Q2 + NX * NY * k);
  }
  // The end term reads the state only; the controls of the last interval stay in lsqIn.
  for (int i = 0; i < NX; ++i) ws.lsqIn[i] = vars.X[NX * N + i];
  evaluateLSQEndTerm(ws.lsqIn, ws.lsqOut);
  for (int i = 0; i < NYN; ++i) ws.DyN[i] = ws.lsqOut[i];
  lsqWeightedProducts<NYN>(ws.lsqOut + NYN, kLsqEndWeights, ws.QN1, ws.QN2);
}
