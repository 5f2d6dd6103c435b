// Demonstration controller: the global records, the model simulation, the unit-weight
// least-squares objective, the block-matrix kernels, the condensing and expansion, and the
// real-time-iteration driver.
//
// The condensed QP has the control increments as variables, one per interval. The deviation of
// node k+1 from the trajectory guess is C_k Dx0 + d_k + sum_{j <= k} E(k, j) du_j, with C_k the
// cumulative state sensitivity (kept in Gx) and d_k the accumulated defect (kept in d). The only
// state bounds are on bank at nodes 1 .. N; there are no path rows.
//
// Every sum runs over ascending index; an accumulated target gets the finished product sum first
// and its old value added last. The exact values of the condensed QP depend on that order.
#include <math.h>
#include <string.h>
#include <utility>

#include "torvo_common.h"
// Steps and trajectory helpers shared with the vehicle controller.
#include "../vehicle_controller/torvo_rti_steps.inc"

SolverVariables torvoVariables;
SolverWorkspace torvoWorkspace;

namespace {

using torvo::N;
using torvo::NU;
using torvo::NV;
using torvo::NX;
using torvo::NXB;
using torvo::NY;
using torvo::NYN;
namespace IS = torvo::IntegratorState;

constexpr int kGSize = NX * NX;  // one state-sensitivity block
constexpr int kBSize = NX * NU;  // one control-sensitivity block (and one E block)
constexpr int kMSize = NU * NX;  // one block of H10

constexpr int kStatePx = 0;
constexpr int kStatePy = 1;
constexpr int kStateBank = 2;
constexpr int kLsqBankRate = NX;  // bank_rate in [x, u]
constexpr int kDyBankRate = 2;    // bank_rate entry of the stage residual

constexpr double kBankRateBound = 0.1;
constexpr double kBankBound = 0.5233333333333333;  // 3.14 / 6

// Row i of A bounds the entry xBoundIndices[i] of the flat X trajectory: bank (2) of node i+1.
constexpr int kXBoundIndices[NXB] = {
    6,   10,  14,  18,  22,  26,  30,  34,  38,  42,  46,  50,  54,  58,  62,
    66,  70,  74,  78,  82,  86,  90,  94,  98,  102, 106, 110, 114, 118, 122,
    126, 130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182,
    186, 190, 194, 198, 202, 206, 210, 214, 218, 222, 226, 230, 234, 238, 242};

constexpr bool boundsBankOfNextNode() {
  for (int i = 0; i < NXB; ++i)
    if (kXBoundIndices[i] != (i + 1) * NX + kStateBank) return false;
  return true;
}
static_assert(boundsBankOfNextNode(), "state-bound row i must bound bank of node i+1");

// Scratch row buffers of the condensing, NX x NV each (see the runs of blocks in the kernels).
double rowsIn[NX * NV];
double rowsOut[NX * NV];

// Element offset of block (k, j) of E or QE.
constexpr int eBlock(int k, int j) { return torvo::blockIndex(k, j) * kBSize; }

// Position weight diag(1, 1, 0, 0) of the stage and end terms applied to a state vector.
void weighPosition(const double* v, double* w) {
  w[0] = v[kStatePx];
  w[1] = v[kStatePy];
  w[2] = 0.0;
  w[3] = 0.0;
}

}  // namespace

extern "C" {

// ---- Model simulation and objective ----------------------------------------------------------

void modelSimulation(void) {
  SolverWorkspace& ws = torvoWorkspace;
  const double* v = ws.integratorState;
  for (int k = 0; k < N; ++k) {
    rtiIntegrateFrom(rtiStateNode(k), rtiControlInterval(k), 1);
    for (int i = 0; i < NX; ++i) ws.d[NX * k + i] = v[IS::STATE + i] - rtiStateNode(k + 1)[i];
    for (int e = 0; e < kGSize; ++e) ws.Gx[kGSize * k + e] = v[IS::SX + e];
    for (int e = 0; e < kBSize; ++e) ws.Gu[kBSize * k + e] = v[IS::SU + e];
  }
}

void evaluateLSQ(const double* in, double* out) {
  out[0] = in[kStatePx];
  out[1] = in[kStatePy];
  out[2] = in[kLsqBankRate];
}

void evaluateLSQEndTerm(const double* in, double* out) {
  out[0] = in[kStatePx];
  out[1] = in[kStatePy];
}

void evaluateObjective(void) {
  SolverWorkspace& ws = torvoWorkspace;
  for (int k = 0; k < N; ++k) {
    memcpy(ws.lsqIn, rtiStateNode(k), sizeof(double) * NX);
    memcpy(ws.lsqIn + NX, rtiControlInterval(k), sizeof(double) * NU);
    evaluateLSQ(ws.lsqIn, ws.lsqOut);
    memcpy(ws.Dy + NY * k, ws.lsqOut, sizeof(double) * NY);
  }
  // The end term reads the state only; the control of the last interval stays in lsqIn.
  memcpy(ws.lsqIn, rtiStateNode(N), sizeof(double) * NX);
  evaluateLSQEndTerm(ws.lsqIn, ws.lsqOut);
  memcpy(ws.DyN, ws.lsqOut, sizeof(double) * NYN);
}

// ---- Block-matrix kernels --------------------------------------------------------------------

#include "../vehicle_controller/torvo_block_kernels.inc"

void multQ1d(const double* v, double* w) { weighPosition(v, w); }

void multQN1d(const double* v, double* w) { weighPosition(v, w); }

void multRDy(const double* y, double* u) { u[0] = y[kDyBankRate]; }

void multQDy(const double* y, double* w) {
  w[0] = y[0];
  w[1] = y[1];
  w[2] = 0.0;
  w[3] = 0.0;
}

void multQ1Gx(const double* G, double* QG) {
  for (int j = 0; j < NX; ++j) QG[kStatePx * NX + j] = G[kStatePx * NX + j];
  for (int j = 0; j < NX; ++j) QG[kStatePy * NX + j] = G[kStatePy * NX + j];
  for (int e = 2 * NX; e < kGSize; ++e) QG[e] = 0.0;
}

void multQN1Gx(const double* G, double* QG) { multQ1Gx(G, QG); }

void multQ1Gu(const double* B, double* QB) { weighPosition(B, QB); }

void multQN1Gu(const double* B, double* QB) { weighPosition(B, QB); }

// ---- Preparation condensing ------------------------------------------------------------------

void condensePrep(void) {
  SolverWorkspace& w = torvoWorkspace;

  // Forward recursion: C_k in place of Gx_k, accumulated defects in place of d_k, and E.
  // T keeps the interval's own block G_k while Gx_k is overwritten. eRows carries the rows of
  // E(k-1, 0 .. k-1) side by side from one interval to the next.
  double* eRows = rowsIn;
  double* eNext = rowsOut;
  moveGuE(&w.Gu[0], &w.E[eBlock(0, 0)]);
  gatherBlockRows(&w.Gu[0], 1, eRows);
  for (int k = 1; k < N; ++k) {
    moveGxT(&w.Gx[k * kGSize], w.T);
    multGxd(&w.d[(k - 1) * NX], &w.Gx[k * kGSize], &w.d[k * NX]);
    multGxGx(w.T, &w.Gx[(k - 1) * kGSize], &w.Gx[k * kGSize]);
    multGxRows(w.T, eRows, NU * k, eNext);
    scatterBlockRows(eNext, k, &w.E[eBlock(k, 0)]);
    moveGuE(&w.Gu[k * kBSize], &w.E[eBlock(k, k)]);
    gatherBlockRows(&w.Gu[k * kBSize], 1, eNext + NU * k);
    std::swap(eRows, eNext);
  }

  for (int k = 0; k < N - 1; ++k)
    for (int j = 0; j <= k; ++j) multQ1Gu(&w.E[eBlock(k, j)], &w.QE[eBlock(k, j)]);
  for (int j = 0; j < N; ++j) multQN1Gu(&w.E[eBlock(N - 1, j)], &w.QE[eBlock(N - 1, j)]);

  // Upper triangle of H only; the lower one is its exact transpose.
  setH10AndUpperH11(w.E, w.QE, w.Gx, rowsIn, rowsOut, w.H10, w.H);
  // Unit weight of bank_rate.
  for (int i = 0; i < NV; ++i) w.H[i * NV + i] += 1.0;
  for (int i = 1; i < N; ++i)
    for (int j = 0; j < i; ++j) copyHTH(i, j);

  for (int k = 0; k < N - 1; ++k) multQ1d(&w.d[k * NX], &w.Qd[k * NX]);
  multQN1d(&w.d[(N - 1) * NX], &w.Qd[(N - 1) * NX]);

  // Control bounds are not clipped: a control beyond its bound gives an interval excluding 0.
  for (int k = 0; k < N; ++k) {
    w.lb[k] = -kBankRateBound - rtiControlInterval(k)[0];
    w.ub[k] = kBankRateBound - rtiControlInterval(k)[0];
  }

  // State-bound rows: the bounded entry's row of E(node-1, j). Entries right of the row's own
  // interval are never written and keep the zero of the cleared workspace.
  for (int r = 0; r < NXB; ++r) {
    const int x = kXBoundIndices[r];
    const int k = x / NX - 1;
    const int s = x % NX;
    for (int j = 0; j <= k; ++j) w.A[r * NV + j] = w.E[eBlock(k, j) + s];
  }
}

// ---- Feedback condensing ---------------------------------------------------------------------

void condenseFdb(void) {
  SolverWorkspace& w = torvoWorkspace;
  const SolverVariables& var = torvoVariables;

  for (int x = 0; x < NX; ++x) w.Dx0[x] = var.X0[x] - var.X[x];

  // References come off in place; the driver runs this once per preparation step.
  for (int m = 0; m < N * NY; ++m) w.Dy[m] = w.Dy[m] - var.Y[m];
  for (int m = 0; m < NYN; ++m) w.DyN[m] = w.DyN[m] - var.YN[m];

  for (int k = 0; k < N; ++k) multRDy(&w.Dy[k * NY], &w.g[k]);

  // Node 0 is fixed by Dx0, so QDy_0 takes no part.
  for (int k = 1; k < N; ++k) multQDy(&w.Dy[k * NY], &w.QDy[k * NX]);
  double* qdyEnd = &w.QDy[N * NX];
  qdyEnd[0] = w.DyN[0];
  qdyEnd[1] = w.DyN[1];
  qdyEnd[2] = 0.0;
  qdyEnd[3] = 0.0;

  for (int k = 0; k < N; ++k)
    for (int r = 0; r < NX; ++r) w.QDy[(k + 1) * NX + r] = w.QDy[(k + 1) * NX + r] + w.Qd[k * NX + r];

  // E in memory order, interval k outermost; each entry of g still takes k = j .. N-1 ascending.
  for (int k = 0; k < N; ++k)
    for (int j = 0; j <= k; ++j) multEQDy(&w.E[eBlock(k, j)], &w.QDy[(k + 1) * NX], &w.g[j]);

  for (int j = 0; j < N; ++j) {
    const double* M = &w.H10[j * kMSize];
    double s = M[0] * w.Dx0[0];
    for (int x = 1; x < NX; ++x) s += M[x] * w.Dx0[x];
    w.g[j] = w.g[j] + s;
  }

  // Predicted bank at node i+1 without increments: C_i Dx0 + X + accumulated defect.
  for (int i = 0; i < NXB; ++i) {
    const int v = kXBoundIndices[i];
    const int n = v / NX - 1;
    const int s = v % NX;
    const double* C = &w.Gx[n * kGSize + s * NX];
    double t = C[0] * w.Dx0[0];
    for (int x = 1; x < NX; ++x) t += C[x] * w.Dx0[x];
    t = t + var.X[v];
    t = t + w.d[n * NX + s];
    w.lbA[i] = -kBankBound - t;
    w.ubA[i] = kBankBound - t;
  }
}

// ---- Expansion -------------------------------------------------------------------------------

void expand(void) {
  SolverWorkspace& w = torvoWorkspace;
  SolverVariables& var = torvoVariables;

  for (int i = 0; i < NV; ++i) var.U[i] = var.U[i] + w.qpPrimal[i];
  for (int m = 0; m < NX; ++m) var.X[m] = var.X[m] + w.Dx0[m];

  // Initial-state and defect parts of every node before any control part.
  for (int k = 0; k < N; ++k) {
    double* x = rtiStateNode(k + 1);
    const double* C = &w.Gx[k * kGSize];
    for (int m = 0; m < NX; ++m) {
      double s = C[m * NX] * w.Dx0[0];
      for (int c = 1; c < NX; ++c) s += C[m * NX + c] * w.Dx0[c];
      x[m] = (s + w.d[k * NX + m]) + x[m];
    }
  }
  for (int k = 0; k < N; ++k)
    for (int j = 0; j <= k; ++j) multEDu(&w.E[eBlock(k, j)], &w.qpPrimal[j], rtiStateNode(k + 1));
}

// ---- Real-time-iteration driver: this instance's own steps; the shared ones (preparation,
// feedback, forward simulation, shifts, KKT tolerance) come from torvo_rti_steps.inc.

// Without path rows, A has no constant entries to set up.
int initializeSolver(void) { return 0; }

double getObjective(void) {
  SolverWorkspace& w = torvoWorkspace;
  const SolverVariables& var = torvoVariables;
  for (int k = 0; k < N; ++k) {
    memcpy(w.lsqIn, rtiStateNode(k), sizeof(double) * NX);
    memcpy(w.lsqIn + NX, rtiControlInterval(k), sizeof(double) * NU);
    evaluateLSQ(w.lsqIn, w.lsqOut);
    for (int j = 0; j < NY; ++j) w.Dy[k * NY + j] = w.lsqOut[j] - var.Y[k * NY + j];
  }
  memcpy(w.lsqIn, rtiStateNode(N), sizeof(double) * NX);
  evaluateLSQEndTerm(w.lsqIn, w.lsqOut);
  for (int j = 0; j < NYN; ++j) w.DyN[j] = w.lsqOut[j] - var.YN[j];

  // Unit weights.
  double stageSum = 0.0;
  for (int k = 0; k < N; ++k) {
    const double* dy = &w.Dy[k * NY];
    stageSum += (dy[0] * dy[0] + dy[1] * dy[1]) + dy[2] * dy[2];
  }
  const double endSum = w.DyN[0] * w.DyN[0] + w.DyN[1] * w.DyN[1];
  return 0.5 * (endSum + stageSum);
}

}  // extern "C"
