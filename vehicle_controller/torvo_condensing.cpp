// Vehicle controller: block-matrix kernels, preparation and feedback condensing, expansion.
//
// The condensed QP has the control increments as variables, NU per interval. The deviation of
// node k+1 from the trajectory guess is C_k Dx0 + d_k + sum_{j <= k} E(k, j) du_j, with C_k the
// cumulative state sensitivity (kept in Gx) and d_k the accumulated defect (kept in d).
//
// Every sum runs over ascending index; an accumulated target gets the finished product sum first
// and its old value added last. The exact values of the condensed QP depend on that order.
#include "torvo_common.h"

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
constexpr double kCondControlLo[kCondNU] = {-0.1, -3.14159265359, -1.570796326795, -1e12, -1e12};
constexpr double kCondControlHi[kCondNU] = {0.1, 3.14159265359, 1.570796326795, 1e12, 1e12};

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

// Element offset of block (k, j) of E or QE.
constexpr int condEBlock(int k, int j) { return torvo::blockIndex(k, j) * kCondBSize; }

// Weight of node k+1: block k+1 of Q1, and QN1 for the last interval.
const double* condNodeWeight(int k) {
  return k < kCondN - 1 ? &torvoWorkspace.Q1[(k + 1) * kCondGSize] : torvoWorkspace.QN1;
}

}  // namespace

extern "C" {

// ---- Block-matrix kernels ------------------------------------------------------------------

void multGxd(const double* v, const double* G, double* w) {
  for (int i = 0; i < kCondNX; ++i) {
    double s = G[i * kCondNX] * v[0];
    for (int k = 1; k < kCondNX; ++k) s += G[i * kCondNX + k] * v[k];
    w[i] = s + w[i];
  }
}

void moveGxT(const double* G, double* T) {
  for (int i = 0; i < kCondGSize; ++i) T[i] = G[i];
}

void multGxGx(const double* G1, const double* G2, double* G3) {
  for (int i = 0; i < kCondNX; ++i) {
    for (int j = 0; j < kCondNX; ++j) {
      double s = G1[i * kCondNX] * G2[j];
      for (int k = 1; k < kCondNX; ++k) s += G1[i * kCondNX + k] * G2[k * kCondNX + j];
      G3[i * kCondNX + j] = s;
    }
  }
}

void multGxGu(const double* G, const double* B1, double* B2) {
  for (int i = 0; i < kCondNX; ++i) {
    for (int n = 0; n < kCondNU; ++n) {
      double s = G[i * kCondNX] * B1[n];
      for (int k = 1; k < kCondNX; ++k) s += G[i * kCondNX + k] * B1[k * kCondNU + n];
      B2[i * kCondNU + n] = s;
    }
  }
}

void moveGuE(const double* B, double* E) {
  for (int i = 0; i < kCondBSize; ++i) E[i] = B[i];
}

void setBlockH11(int iRow, int iCol, const double* B1, const double* B2) {
  double* H = torvoWorkspace.H;
  for (int m = 0; m < kCondNU; ++m) {
    for (int n = 0; n < kCondNU; ++n) {
      double s = B1[m] * B2[n];
      for (int k = 1; k < kCondNX; ++k) s += B1[k * kCondNU + m] * B2[k * kCondNU + n];
      double* h = &H[(kCondNU * iRow + m) * kCondNV + kCondNU * iCol + n];
      *h = s + *h;
    }
  }
}

void zeroBlockH11(int iRow, int iCol) {
  double* H = torvoWorkspace.H;
  for (int m = 0; m < kCondNU; ++m)
    for (int n = 0; n < kCondNU; ++n) H[(kCondNU * iRow + m) * kCondNV + kCondNU * iCol + n] = 0.0;
}

void copyHTH(int iRow, int iCol) {
  double* H = torvoWorkspace.H;
  for (int m = 0; m < kCondNU; ++m)
    for (int n = 0; n < kCondNU; ++n)
      H[(kCondNU * iRow + m) * kCondNV + kCondNU * iCol + n] =
          H[(kCondNU * iCol + n) * kCondNV + kCondNU * iRow + m];
}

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

void multEQDy(const double* E, const double* v, double* u) {
  for (int n = 0; n < kCondNU; ++n) {
    double s = E[n] * v[0];
    for (int k = 1; k < kCondNX; ++k) s += E[k * kCondNU + n] * v[k];
    u[n] = s + u[n];
  }
}

void multQETGx(const double* QE, const double* G, double* M) {
  for (int n = 0; n < kCondNU; ++n) {
    for (int j = 0; j < kCondNX; ++j) {
      double s = QE[n] * G[j];
      for (int k = 1; k < kCondNX; ++k) s += QE[k * kCondNU + n] * G[k * kCondNX + j];
      M[n * kCondNX + j] = s + M[n * kCondNX + j];
    }
  }
}

void zeroBlockH10(double* M) {
  for (int i = 0; i < kCondMSize; ++i) M[i] = 0.0;
}

void multEDu(const double* E, const double* u, double* w) {
  for (int i = 0; i < kCondNX; ++i) {
    double s = E[i * kCondNU] * u[0];
    for (int n = 1; n < kCondNU; ++n) s += E[i * kCondNU + n] * u[n];
    w[i] = s + w[i];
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
  // T keeps the interval's own block G_k while Gx_k is overwritten.
  moveGuE(&w.Gu[0], &w.E[condEBlock(0, 0)]);
  for (int k = 1; k < kCondN; ++k) {
    moveGxT(&w.Gx[k * kCondGSize], w.T);
    multGxd(&w.d[(k - 1) * kCondNX], &w.Gx[k * kCondGSize], &w.d[k * kCondNX]);
    multGxGx(w.T, &w.Gx[(k - 1) * kCondGSize], &w.Gx[k * kCondGSize]);
    for (int j = 0; j < k; ++j) multGxGu(w.T, &w.E[condEBlock(k - 1, j)], &w.E[condEBlock(k, j)]);
    moveGuE(&w.Gu[k * kCondBSize], &w.E[condEBlock(k, k)]);
  }

  for (int k = 0; k < kCondN; ++k)
    for (int j = 0; j <= k; ++j)
      multGxGu(condNodeWeight(k), &w.E[condEBlock(k, j)], &w.QE[condEBlock(k, j)]);

  for (int j = 0; j < kCondN; ++j) {
    zeroBlockH10(&w.H10[j * kCondMSize]);
    for (int k = j; k < kCondN; ++k)
      multQETGx(&w.QE[condEBlock(k, j)], &w.Gx[k * kCondGSize], &w.H10[j * kCondMSize]);
  }

  // Upper blocks only; the lower ones are exact transposes.
  for (int i = 0; i < kCondN; ++i) {
    for (int j = i; j < kCondN; ++j) {
      zeroBlockH11(i, j);
      for (int k = j; k < kCondN; ++k) setBlockH11(i, j, &w.E[condEBlock(k, i)], &w.QE[condEBlock(k, j)]);
    }
  }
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

  for (int j = 0; j < kCondN; ++j)
    for (int k = j; k < kCondN; ++k)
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
