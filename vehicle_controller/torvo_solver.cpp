// Vehicle controller: the global records, the model simulation over the horizon, the
// least-squares objective with its Gauss-Newton products, the condensing of the horizon into one
// dense QP with the expansion of its solution, and the real-time-iteration driver.
#include <math.h>
#include <cstring>
#include <utility>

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

// ---- Block-matrix kernels, preparation and feedback condensing, expansion.
//
// The condensed QP has the control increments as variables, NU per interval. The deviation of
// node k+1 from the trajectory guess is C_k Dx0 + d_k + sum_{j <= k} E(k, j) du_j, with C_k the
// cumulative state sensitivity (kept in Gx) and d_k the accumulated defect (kept in d).
//
// Every sum runs over ascending index; an accumulated target gets the finished product sum first
// and its old value added last. The exact values of the condensed QP depend on that order.

namespace {

constexpr int kCondN = torvo::N;
constexpr int kCondNX = torvo::NX;
constexpr int kCondNU = torvo::NU;
constexpr int kCondNY = torvo::NY;
constexpr int kCondNYN = torvo::NYN;
constexpr int kCondNPATH = torvo::NPATH;
constexpr int kCondNXB = torvo::NXB;
constexpr int kCondNV = torvo::NV;

constexpr int kCondGSize = kCondNX * kCondNX;   // one state-sensitivity block
constexpr int kCondBSize = kCondNX * kCondNU;   // one control-sensitivity block
constexpr int kCondMSize = kCondNU * kCondNX;   // one block of H10
constexpr int kCondPSize = kCondNPATH * kCondNX;  // one block of HxC

// States that the path constraints select (alpha, beta), and the slack controls added to them.
constexpr int kCondPathState[kCondNPATH] = {7, 8};
constexpr int kCondPathControl[kCondNPATH] = {3, 4};

// Stage weights of the controls that enter the stage residual (residual entries 4, 5, 6).
constexpr double kCondWeightPhiRate = 1e7;
constexpr double kCondWeightSlack = 1e8;

// Control bounds, in control order: phi_rate, alpha_rate, beta_rate, alpha_slack, beta_slack.
constexpr const double* kCondControlLo = torvo::CONTROL_LO;
constexpr const double* kCondControlHi = torvo::CONTROL_HI;

// Path bounds: alpha + alpha_slack, beta + beta_slack (10 and 90 degrees with pi 3.14159265359).
constexpr double kCondPathLo[kCondNPATH] = {-3.14159265359, 0.17453292519944444};
constexpr double kCondPathHi[kCondNPATH] = {3.14159265359, 1.5707963267950003};

// Bound of phi at nodes 1 .. N (30 degrees with pi 3.14159265359).
constexpr double kCondPhiBound = 0.5235987755983333;

// Row i of A bounds the entry xBoundIndices[i] of the flat X trajectory: phi (5) of node i+1.
constexpr int kCondXBoundIndices[kCondNXB] = {
    16,  27,  38,  49,  60,  71,  82,  93,  104, 115, 126, 137, 148, 159, 170, 181, 192, 203,
    214, 225, 236, 247, 258, 269, 280, 291, 302, 313, 324, 335, 346, 357, 368, 379, 390};

constexpr bool condBoundsPhiOfNextNode() {
  for (int i = 0; i < kCondNXB; ++i)
    if (kCondXBoundIndices[i] != (i + 1) * kCondNX + 5) return false;
  return true;
}
static_assert(condBoundsPhiOfNextNode(), "state-bound row i must bound phi of node i+1");

// Scratch row buffers of the condensing, NX x NV each (see the runs of blocks in the kernels).
double condRowsIn[kCondNX * kCondNV];
double condRowsOut[kCondNX * kCondNV];

// Element offset of block (k, j) of E or QE.
constexpr int condEBlock(int k, int j) { return torvo::blockIndex(k, j) * kCondBSize; }

// Weight of node k+1: block k+1 of Q1, and QN1 for the last interval.
const double* condNodeWeight(int k) {
  return k < kCondN - 1 ? &torvoWorkspace.Q1[(k + 1) * kCondGSize] : torvoWorkspace.QN1;
}

}  // namespace

extern "C" {

// ---- Block-matrix kernels ------------------------------------------------------------------

#include "torvo_block_kernels.inc"

void multQ1d(const double* Q, const double* v, double* w) {
  for (int i = 0; i < kCondNX; ++i) {
    double s = Q[i * kCondNX] * v[0];
    for (int k = 1; k < kCondNX; ++k) s += Q[i * kCondNX + k] * v[k];
    w[i] = s;
  }
}

// The end weight is always the workspace's QN1; its callers pass that same block as Q.
void multQN1d(const double* /*Q*/, const double* v, double* w) {
  const double* QN1 = torvoWorkspace.QN1;
  for (int i = 0; i < kCondNX; ++i) {
    double s = QN1[i * kCondNX] * v[0];
    for (int k = 1; k < kCondNX; ++k) s += QN1[i * kCondNX + k] * v[k];
    w[i] = s;
  }
}

void multRDy(const double* y, double* u) {
  u[0] = kCondWeightPhiRate * y[4];
  u[1] = 0.0;
  u[2] = 0.0;
  u[3] = kCondWeightSlack * y[5];
  u[4] = kCondWeightSlack * y[6];
}

void multQDy(const double* Q2, const double* y, double* w) {
  for (int i = 0; i < kCondNX; ++i) {
    double s = Q2[i * kCondNY] * y[0];
    for (int e = 1; e < kCondNY; ++e) s += Q2[i * kCondNY + e] * y[e];
    w[i] = s;
  }
}

// Hx selects the path states, so Hx G is a copy of their rows.
void multHxC(const double* G, double* P) {
  for (int r = 0; r < kCondNPATH; ++r)
    for (int j = 0; j < kCondNX; ++j) P[r * kCondNX + j] = G[kCondPathState[r] * kCondNX + j];
}

void multHxE(const double* E, int iRow, int iCol) {
  double* A = torvoWorkspace.A;
  for (int r = 0; r < kCondNPATH; ++r)
    for (int n = 0; n < kCondNU; ++n)
      A[(kCondNXB + kCondNPATH * iRow + r) * kCondNV + kCondNU * iCol + n] =
          E[kCondPathState[r] * kCondNU + n];
}

void macHxd(const double* v, double* lo, double* hi) {
  double* Hxd = torvoWorkspace.Hxd;
  for (int r = 0; r < kCondNPATH; ++r) Hxd[r] = v[kCondPathState[r]];
  for (int r = 0; r < kCondNPATH; ++r) lo[r] = lo[r] - Hxd[r];
  for (int r = 0; r < kCondNPATH; ++r) hi[r] = hi[r] - Hxd[r];
}

void evaluatePathConstraints(const double* p, double* out) {
  for (int r = 0; r < kCondNPATH; ++r)
    out[r] = p[kCondPathState[r]] + p[kCondNX + kCondPathControl[r]];
}

// ---- Preparation condensing ------------------------------------------------------------------

void condensePrep(void) {
  SolverWorkspace& w = torvoWorkspace;
  const SolverVariables& var = torvoVariables;

  // Forward recursion: C_k in place of Gx_k, accumulated defects in place of d_k, and E.
  // T keeps the interval's own block G_k while Gx_k is overwritten. eRows carries the rows of
  // E(k-1, 0 .. k-1) side by side from one interval to the next.
  double* eRows = condRowsIn;
  double* eNext = condRowsOut;
  moveGuE(&w.Gu[0], &w.E[condEBlock(0, 0)]);
  gatherBlockRows(&w.Gu[0], 1, eRows);
  for (int k = 1; k < kCondN; ++k) {
    moveGxT(&w.Gx[k * kCondGSize], w.T);
    multGxd(&w.d[(k - 1) * kCondNX], &w.Gx[k * kCondGSize], &w.d[k * kCondNX]);
    multGxGx(w.T, &w.Gx[(k - 1) * kCondGSize], &w.Gx[k * kCondGSize]);
    multGxRows(w.T, eRows, kCondNU * k, eNext);
    scatterBlockRows(eNext, k, &w.E[condEBlock(k, 0)]);
    moveGuE(&w.Gu[k * kCondBSize], &w.E[condEBlock(k, k)]);
    gatherBlockRows(&w.Gu[k * kCondBSize], 1, eNext + kCondNU * k);
    std::swap(eRows, eNext);
  }

  // QE(k, j) = Q[k] E(k, j) for the whole run j = 0 .. k of interval k at once.
  for (int k = 0; k < kCondN; ++k) {
    gatherBlockRows(&w.E[condEBlock(k, 0)], k + 1, condRowsIn);
    multGxRows(condNodeWeight(k), condRowsIn, kCondNU * (k + 1), condRowsOut);
    scatterBlockRows(condRowsOut, k + 1, &w.QE[condEBlock(k, 0)]);
  }

  // Upper blocks of H only; the lower ones are exact transposes.
  setH10AndUpperH11(w.E, w.QE, w.Gx, condRowsIn, condRowsOut, w.H10, w.H);
  for (int i = 0; i < kCondN; ++i) {
    const int base = kCondNU * i;
    w.H[(base + 0) * kCondNV + base + 0] += kCondWeightPhiRate;
    w.H[(base + 3) * kCondNV + base + 3] += kCondWeightSlack;
    w.H[(base + 4) * kCondNV + base + 4] += kCondWeightSlack;
  }
  for (int i = 1; i < kCondN; ++i)
    for (int j = 0; j < i; ++j) copyHTH(i, j);

  for (int k = 0; k < kCondN - 1; ++k)
    multQ1d(&w.Q1[(k + 1) * kCondGSize], &w.d[k * kCondNX], &w.Qd[k * kCondNX]);
  multQN1d(w.QN1, &w.d[(kCondN - 1) * kCondNX], &w.Qd[(kCondN - 1) * kCondNX]);

  // Control bounds are not clipped: a control beyond its bound gives an interval excluding 0.
  for (int k = 0; k < kCondN; ++k) {
    for (int q = 0; q < kCondNU; ++q) {
      w.lb[kCondNU * k + q] = kCondControlLo[q] - var.U[kCondNU * k + q];
      w.ub[kCondNU * k + q] = kCondControlHi[q] - var.U[kCondNU * k + q];
    }
  }

  // State-bound rows: the bounded entry's row of E(node-1, j); their bounds need Dx0.
  for (int i = 0; i < kCondNXB; ++i) {
    const int v = kCondXBoundIndices[i];
    const int node = v / kCondNX;
    const int s = v % kCondNX;
    for (int j = 0; j < node; ++j)
      for (int q = 0; q < kCondNU; ++q)
        w.A[i * kCondNV + kCondNU * j + q] = w.E[condEBlock(node - 1, j) + s * kCondNU + q];
  }

  for (int k = 0; k < kCondN; ++k) {
    for (int i = 0; i < kCondNX; ++i) w.pathIn[i] = var.X[k * kCondNX + i];
    for (int q = 0; q < kCondNU; ++q) w.pathIn[kCondNX + q] = var.U[k * kCondNU + q];
    evaluatePathConstraints(w.pathIn, w.pathOut);
    for (int r = 0; r < kCondNPATH; ++r) w.pathValues[k * kCondNPATH + r] = w.pathOut[r];
  }

  // Node 0 deviates by Dx0 alone, so its path rows see Hx itself.
  for (int i = 0; i < kCondPSize; ++i) w.HxC[i] = 0.0;
  for (int r = 0; r < kCondNPATH; ++r) w.HxC[r * kCondNX + kCondPathState[r]] = 1.0;
  for (int k = 1; k < kCondN; ++k) multHxC(&w.Gx[(k - 1) * kCondGSize], &w.HxC[k * kCondPSize]);

  // Columns of interval k itself hold the constant slack entries written at initialisation.
  for (int k = 1; k < kCondN; ++k)
    for (int j = 0; j < k; ++j) multHxE(&w.E[condEBlock(k - 1, j)], k, j);

  for (int k = 0; k < kCondN; ++k) {
    const int row = kCondNXB + kCondNPATH * k;
    for (int r = 0; r < kCondNPATH; ++r) {
      w.lbA[row + r] = kCondPathLo[r] - w.pathValues[k * kCondNPATH + r];
      w.ubA[row + r] = kCondPathHi[r] - w.pathValues[k * kCondNPATH + r];
    }
    if (k > 0) macHxd(&w.d[(k - 1) * kCondNX], &w.lbA[row], &w.ubA[row]);
  }
}

// ---- Feedback condensing ---------------------------------------------------------------------

void condenseFdb(void) {
  SolverWorkspace& w = torvoWorkspace;
  const SolverVariables& var = torvoVariables;

  for (int x = 0; x < kCondNX; ++x) w.Dx0[x] = var.X0[x] - var.X[x];

  // References come off in place; the driver runs this once per preparation step.
  for (int m = 0; m < kCondN * kCondNY; ++m) w.Dy[m] = w.Dy[m] - var.Y[m];
  for (int m = 0; m < kCondNYN; ++m) w.DyN[m] = w.DyN[m] - var.YN[m];

  for (int k = 0; k < kCondN; ++k) multRDy(&w.Dy[k * kCondNY], &w.g[k * kCondNU]);

  // Node 0 is fixed by Dx0, so QDy_0 takes no part.
  for (int k = 1; k < kCondN; ++k)
    multQDy(&w.Q2[k * kCondNX * kCondNY], &w.Dy[k * kCondNY], &w.QDy[k * kCondNX]);
  for (int r = 0; r < kCondNX; ++r) {
    double s = w.QN2[r * kCondNYN] * w.DyN[0];
    for (int e = 1; e < kCondNYN; ++e) s += w.QN2[r * kCondNYN + e] * w.DyN[e];
    w.QDy[kCondN * kCondNX + r] = s;
  }

  for (int k = 0; k < kCondN; ++k)
    for (int r = 0; r < kCondNX; ++r)
      w.QDy[(k + 1) * kCondNX + r] = w.QDy[(k + 1) * kCondNX + r] + w.Qd[k * kCondNX + r];

  // E in memory order, interval k outermost; each block of g still takes k = j .. N-1 ascending.
  for (int k = 0; k < kCondN; ++k)
    for (int j = 0; j <= k; ++j)
      multEQDy(&w.E[condEBlock(k, j)], &w.QDy[(k + 1) * kCondNX], &w.g[j * kCondNU]);

  for (int j = 0; j < kCondN; ++j) {
    for (int q = 0; q < kCondNU; ++q) {
      const double* M = &w.H10[j * kCondMSize + q * kCondNX];
      double s = M[0] * w.Dx0[0];
      for (int x = 1; x < kCondNX; ++x) s += M[x] * w.Dx0[x];
      w.g[j * kCondNU + q] = w.g[j * kCondNU + q] + s;
    }
  }

  // Predicted bounded entry: C_n Dx0 + X + accumulated defect, plus the E part in A du.
  for (int i = 0; i < kCondNXB; ++i) {
    const int v = kCondXBoundIndices[i];
    const int n = (v - kCondNX) / kCondNX;
    const int s = (v - kCondNX) % kCondNX;
    const double* C = &w.Gx[n * kCondGSize + s * kCondNX];
    double t = C[0] * w.Dx0[0];
    for (int x = 1; x < kCondNX; ++x) t += C[x] * w.Dx0[x];
    t = t + var.X[v];
    t = t + w.d[n * kCondNX + s];
    w.lbA[i] = -kCondPhiBound - t;
    w.ubA[i] = kCondPhiBound - t;
  }

  for (int k = 0; k < kCondN; ++k) {
    for (int r = 0; r < kCondNPATH; ++r) {
      const double* P = &w.HxC[k * kCondPSize + r * kCondNX];
      double s = P[0] * w.Dx0[0];
      for (int x = 1; x < kCondNX; ++x) s += P[x] * w.Dx0[x];
      w.HxCDx0[k * kCondNPATH + r] = s;
    }
  }
  for (int m = 0; m < kCondN * kCondNPATH; ++m)
    w.lbA[kCondNXB + m] = w.lbA[kCondNXB + m] - w.HxCDx0[m];
  for (int m = 0; m < kCondN * kCondNPATH; ++m)
    w.ubA[kCondNXB + m] = w.ubA[kCondNXB + m] - w.HxCDx0[m];
}

// ---- Expansion -------------------------------------------------------------------------------

void expand(void) {
  SolverWorkspace& w = torvoWorkspace;
  SolverVariables& var = torvoVariables;

  for (int i = 0; i < kCondNV; ++i) var.U[i] = var.U[i] + w.qpPrimal[i];
  for (int m = 0; m < kCondNX; ++m) var.X[m] = var.X[m] + w.Dx0[m];

  // Initial-state and defect parts of every node before any control part.
  for (int k = 0; k < kCondN; ++k) {
    double* x = &var.X[(k + 1) * kCondNX];
    const double* C = &w.Gx[k * kCondGSize];
    for (int m = 0; m < kCondNX; ++m) {
      double s = C[m * kCondNX] * w.Dx0[0];
      for (int c = 1; c < kCondNX; ++c) s += C[m * kCondNX + c] * w.Dx0[c];
      x[m] = (s + w.d[k * kCondNX + m]) + x[m];
    }
  }
  for (int k = 0; k < kCondN; ++k)
    for (int j = 0; j <= k; ++j)
      multEDu(&w.E[condEBlock(k, j)], &w.qpPrimal[j * kCondNU], &var.X[(k + 1) * kCondNX]);
}

}  // extern "C"

// ---- Real-time-iteration driver: the steps shared with the other instances, then the constant
// part of the constraint matrix and the objective value of this instance.

#include "torvo_rti_steps.inc"

namespace {

// Control slots of the two slack controls that enter the path rows with coefficient 1.
constexpr int kDriverAlphaSlack = 3;
constexpr int kDriverBetaSlack = 4;

}  // namespace

extern "C" {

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

double getObjective() {
  SolverWorkspace& w = torvoWorkspace;
  for (int k = 0; k < torvo::N; ++k) {
    std::memcpy(w.lsqIn, rtiStateNode(k), sizeof(double) * torvo::NX);
    std::memcpy(w.lsqIn + torvo::NX, rtiControlInterval(k), sizeof(double) * torvo::NU);
    evaluateLSQ(w.lsqIn, w.lsqOut);
    for (int j = 0; j < torvo::NY; ++j) {
      w.Dy[k * torvo::NY + j] = w.lsqOut[j] - torvoVariables.Y[k * torvo::NY + j];
    }
  }
  std::memcpy(w.lsqIn, rtiStateNode(torvo::N), sizeof(double) * torvo::NX);
  evaluateLSQEndTerm(w.lsqIn, w.lsqOut);
  for (int j = 0; j < torvo::NYN; ++j) w.DyN[j] = w.lsqOut[j] - torvoVariables.YN[j];

  double stageSum = 0.0;
  for (int k = 0; k < torvo::N; ++k) {
    const double* dy = w.Dy + k * torvo::NY;
    double term = (dy[0] * kLsqStageWeights[0]) * dy[0];
    for (int j = 1; j < torvo::NY; ++j) term += (dy[j] * kLsqStageWeights[j]) * dy[j];
    stageSum += term;
  }
  double endSum = (w.DyN[0] * kLsqEndWeights[0]) * w.DyN[0];
  for (int j = 1; j < torvo::NYN; ++j) endSum += (w.DyN[j] * kLsqEndWeights[j]) * w.DyN[j];
  return 0.5 * (endSum + stageSum);
}

}  // extern "C"
