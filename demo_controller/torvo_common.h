// Demonstration controller: compiled-in dimensions, the two global records and the C-linkage
// function set of a planar turn model (px, py, bank, heading; control bank_rate) over 60 intervals.
//
// Same scheme as every controller instance: dimensions in namespace torvo, the records
// SolverVariables and SolverWorkspace (all doubles, fields in a fixed order, sizes from the
// dimensions), the globals torvoVariables and torvoWorkspace, and the function declarations. The
// shared QP interface and auxiliary functions are compiled against this header when they build for
// this instance. This instance has no path constraints and no stored weighted products: its
// least-squares weights are unit weights compiled into the kernels.
#pragma once

#include <time.h>

namespace torvo {

constexpr int N = 60;                         // shooting intervals; nodes 0 .. N
constexpr int NX = 4;                         // differential states: px, py, bank, heading
constexpr int NU = 1;                         // controls: bank_rate
constexpr int NY = 3;                         // stage residual: px, py, bank_rate
constexpr int NYN = 2;                        // end residual: px, py
constexpr int NPATH = 0;                      // path constraints per interval
constexpr int NXB = 60;                       // bounded state entries (bank of nodes 1 .. N)
constexpr int NV = N * NU;                    // QP variables: the control increments
constexpr int NC = NXB + N * NPATH;           // QP constraints: state-bound rows only
constexpr int NAUG = NX + NX * NX + NX * NU;  // state with its forward sensitivities

constexpr int NSTAGES = 3;                 // Runge-Kutta stages of integrate
constexpr int NRHSAUX = 19;                // sensitivity products of one model evaluation
constexpr int NLSQ_IN = NX + NU;           // residual input [x, u]
constexpr int NLSQ_OUT = NY;               // residual output h; no Jacobian is written
constexpr int NEBLOCKS = N * (N + 1) / 2;  // blocks of the lower-triangular arrays E and QE

// Layout of an IntegratorState: offsets of its parts in a vector of LENGTH doubles.
namespace IntegratorState {
constexpr int STATE = 0;                // NX: the state
constexpr int SX = NX;                  // NX x NX: d state_i / d start_j at SX + NX i + j
constexpr int SU = NX + NX * NX;        // NX x NU: d state_i / d control_j at SU + NU i + j
constexpr int CONTROL = NAUG;           // NU: controls of the interval, held constant
constexpr int LENGTH = NAUG + NU;
}  // namespace IntegratorState

// Block index of block (k, j), j <= k, of the lower-triangular block arrays E and QE.
constexpr int blockIndex(int k, int j) { return k * (k + 1) / 2 + j; }

}  // namespace torvo

// Interface record: trajectories, references and the current state. The application writes Y, YN
// and X0 and reads U; the steps own X and U otherwise.
struct SolverVariables {
  double X[(torvo::N + 1) * torvo::NX];  // (N+1) x NX: state trajectory guess, one row per node
  double U[torvo::N * torvo::NU];        // N x NU: control trajectory, one row per interval
  double Y[torvo::N * torvo::NY];        // N x NY: stage references, one row per interval
  double YN[torvo::NYN];                 // NYN: end reference
  double X0[torvo::NX];                  // NX: measured state at the start of the horizon
};

// Scratch record: every intermediate array of the real-time iteration, ending with the QP block.
// Matrices are row-major; per-interval families lie block after block.
struct SolverWorkspace {
  double rhsAux[torvo::NRHSAUX];                      // Sx' (16), Su' entries 0, 1 and 3
  double rkTime;                                      // integrator time: 0, then 1.0 after a step
  double rkStage[torvo::IntegratorState::LENGTH];     // IntegratorState of the current stage
  double rkSlopes[torvo::NSTAGES * torvo::NAUG];      // NSTAGES x NAUG: k1, k2, k3
  double integratorState[torvo::IntegratorState::LENGTH];  // IntegratorState handed to integrate
  double d[torvo::N * torvo::NX];                     // N x NX: defects, later accumulated
  double Dy[torvo::N * torvo::NY];                    // N x NY: stage residuals h, then h - Y
  double DyN[torvo::NYN];                             // NYN: end residual hN, then hN - YN
  double Gx[torvo::N * torvo::NX * torvo::NX];        // N x (NX x NX): d x_{k+1}/d x_k, later C_k
  double Gu[torvo::N * torvo::NX * torvo::NU];        // N x (NX x NU): d x_{k+1}/d u_k
  double lsqIn[torvo::NLSQ_IN];                       // [x, u] for the residual functions
  double lsqOut[torvo::NLSQ_OUT];                     // h (NY)
  double Dx0[torvo::NX];                              // X0 - X_0
  double T[torvo::NX * torvo::NX];                    // NX x NX: copy of Gx_k during condensing
  double E[torvo::NEBLOCKS * torvo::NX * torvo::NU];  // block (k, j) at blockIndex(k, j): d x_{k+1}/d u_j
  double QE[torvo::NEBLOCKS * torvo::NX * torvo::NU];  // as E: weight of node k+1 times E(k, j)
  double Qd[torvo::N * torvo::NX];                    // N x NX: weight of node k+1 times d_k
  double QDy[(torvo::N + 1) * torvo::NX];             // (N+1) x NX: gradient parts per node
  double H10[torvo::N * torvo::NU * torvo::NX];       // N x (NU x NX): coupling with Dx0
  double H[torvo::NV * torvo::NV];                    // NV x NV: condensed QP Hessian
  double A[torvo::NC * torvo::NV];                    // NC x NV: state-bound rows
  double g[torvo::NV];                                // NV: QP gradient
  double lb[torvo::NV];                               // NV: lower bounds of the increments
  double ub[torvo::NV];                               // NV: upper bounds of the increments
  double lbA[torvo::NC];                              // NC: lower constraint bounds
  double ubA[torvo::NC];                              // NC: upper constraint bounds
  double qpPrimal[torvo::NV];                         // NV: control increments
  double qpDual[torvo::NV + torvo::NC];               // NV bound, then NC constraint multipliers
};

// Two monotonic clock readings: start by tic, stop by toc.
struct Timer {
  struct timespec start;
  struct timespec stop;
};

extern "C" SolverVariables torvoVariables;
extern "C" SolverWorkspace torvoWorkspace;

extern "C" {

// Model and integrator.
// in: IntegratorState (LENGTH values); out: NAUG derivatives [f, (df/dx) Sx, (df/dx) Su + df/du].
// Also writes torvoWorkspace.rhsAux.
void torvo_rhs_ext(const double* in, double* out);
// One three-stage Runge-Kutta step on an IntegratorState; resets Sx and Su first. Returns 0.
int integrate(double* integratorState, int reset_flag);
// Integrates every interval from X, U: writes d, Gx, Gu.
void modelSimulation(void);

// Least-squares objective with unit weights.
// in: [x (NX), u (NU)]; out: h = (px, py, bank_rate).
void evaluateLSQ(const double* in, double* out);
// in: x (NX); out: hN = (px, py).
void evaluateLSQEndTerm(const double* in, double* out);
// Raw residuals along X, U: writes Dy and DyN.
void evaluateObjective(void);

// Block-matrix kernels (shapes: G, T NX x NX; B, E, QE NX x 1; M 1 x NX; v, w NX; u 1; y NY).
// The stage and end weights diag(1, 1, 0, 0) of the states and the weight 1 of bank_rate are
// compiled in. Accumulated targets get the product sum first, then their old value added.
void multGxd(const double* v, const double* G, double* w);      // w = G v + w
void moveGxT(const double* G, double* T);                       // T = G
void multGxGx(const double* G1, const double* G2, double* G3);  // G3 = G1 G2
void multGxGu(const double* G, const double* B1, double* B2);   // B2 = G B1
void moveGuE(const double* B, double* E);                       // E = B
void setBlockH11(int iRow, int iCol, const double* B1, const double* B2);  // H(iRow, iCol) += B1' B2
void zeroBlockH11(int iRow, int iCol);                          // H(iRow, iCol) = 0
void copyHTH(int iRow, int iCol);                               // H(iRow, iCol) = H(iCol, iRow)
void multQ1d(const double* v, double* w);                       // w = stage weight times v
void multQN1d(const double* v, double* w);                      // w = end weight times v
void multRDy(const double* y, double* u);                       // u = bank_rate residual y[2]
void multQDy(const double* y, double* w);                       // w = (y0, y1, 0, 0)
void multEQDy(const double* E, const double* v, double* u);     // u = E' v + u
void multQETGx(const double* QE, const double* G, double* M);   // M = QE' G + M
void zeroBlockH10(double* M);                                   // M = 0
void multEDu(const double* E, const double* u, double* w);      // w = E u + w
void multQ1Gx(const double* G, double* QG);                     // QG = stage weight times G
void multQN1Gx(const double* G, double* QG);                    // QG = end weight times G
void multQ1Gu(const double* B, double* QB);                     // QB = stage weight times B
void multQN1Gu(const double* B, double* QB);                    // QB = end weight times B

// Condensing and expansion.
void condensePrep(void);
void condenseFdb(void);
void expand(void);

// Real-time-iteration driver.
void preparationStep(void);
int feedbackStep(void);  // the QP status of solve
int initializeSolver(void);
void initializeNodesByForwardSimulation(void);
void shiftStates(int mode, double* end_state, double* end_control);
void shiftControls(double* end_control);
double getKKT(void);
double getObjective(void);

// QP interface.
int solve(void);
int getNWSR(void);

// Auxiliary functions and timing.
double* getTorvoVariablesX(void);
double* getTorvoVariablesU(void);
double* getTorvoVariablesY(void);
double* getTorvoVariablesYN(void);
double* getTorvoVariablesX0(void);  // always a null pointer
void printDifferentialVariables(void);
void printControlVariables(void);
void printHeader(void);
void tic(Timer* t);
double toc(Timer* t);

}  // extern "C"
