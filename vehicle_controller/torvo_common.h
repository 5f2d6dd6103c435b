// Vehicle controller: compiled-in dimensions, the two global records and the C-linkage function set.
//
// Every controller instance has a header of this name with the same scheme: its dimensions in
// namespace torvo, the records SolverVariables and SolverWorkspace (all doubles, fields in a fixed
// order, sizes from the dimensions), the globals torvoVariables and torvoWorkspace, and the
// declarations of its functions. Units shared by several instances (the QP interface, the auxiliary
// functions) include whichever torvo_common.h is on the include path and use only torvo::N, NX,
// NU, NV, NC and the fields X, U, Y, YN and the QP block (H, A, g, lb, ub, lbA, ubA, qpPrimal,
// qpDual).
//
// The dimensions stay inside namespace torvo: the QP solver keeps its own capacities NV and NC in
// the global namespace, and both headers meet in the QP interface.
#pragma once

#include <time.h>

namespace torvo {

constexpr int N = 35;                         // shooting intervals; nodes 0 .. N
constexpr int NX = 11;                        // differential states
constexpr int NU = 5;                         // controls
constexpr int NY = 7;                         // entries of the stage least-squares residual
constexpr int NYN = 4;                        // entries of the end least-squares residual
constexpr int NPATH = 2;                      // path constraints per interval
constexpr int NXB = 35;                       // bounded state entries (state-bound rows of the QP)
constexpr int NV = N * NU;                    // QP variables: the control increments
constexpr int NC = NXB + N * NPATH;           // QP constraints: state-bound rows, then path rows
constexpr int NAUG = NX + NX * NX + NX * NU;  // state with its forward sensitivities

constexpr int NSTAGES = 4;                 // Runge-Kutta stages of integrate
constexpr int NRHSAUX = 168;               // common subexpressions of one model evaluation
constexpr int NLSQ_IN = NX + NU;           // residual input [x, u]
constexpr int NLSQ_OUT = NY + NY * NX;     // residual output [h, dh/dx]
constexpr int NLSQ_END_OUT = NYN + NYN * NX;  // end residual output [hN, dhN/dx]
constexpr int NEBLOCKS = N * (N + 1) / 2;  // blocks of the lower-triangular arrays E and QE

// Control bounds, in control order: phi_rate, alpha_rate, beta_rate, alpha_slack, beta_slack.
constexpr double CONTROL_LO[NU] = {-0.1, -3.14159265359, -1.570796326795, -1e12, -1e12};
constexpr double CONTROL_HI[NU] = {0.1, 3.14159265359, 1.570796326795, 1e12, 1e12};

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
  double rhsAux[torvo::NRHSAUX];                      // model subexpressions of one evaluation
  double rkTime;                                      // integrator time: 0, then 1.0 after a step
  double rkStage[torvo::IntegratorState::LENGTH];     // IntegratorState of the current stage
  double rkSlopes[torvo::NSTAGES * torvo::NAUG];      // NSTAGES x NAUG: k1, k2, k3, k4
  double integratorState[torvo::IntegratorState::LENGTH];  // IntegratorState handed to integrate
  double d[torvo::N * torvo::NX];                     // N x NX: defects, later accumulated
  double Dy[torvo::N * torvo::NY];                    // N x NY: stage residuals h, then h - Y
  double DyN[torvo::NYN];                             // NYN: end residual hN, then hN - YN
  double Gx[torvo::N * torvo::NX * torvo::NX];        // N x (NX x NX): d x_{k+1}/d x_k, later C_k
  double Gu[torvo::N * torvo::NX * torvo::NU];        // N x (NX x NU): d x_{k+1}/d u_k
  double lsqIn[torvo::NLSQ_IN];                       // [x, u] for the residual functions
  double lsqOut[torvo::NLSQ_OUT];                     // [h (NY), dh/dx (NY x NX)]
  double Q1[torvo::N * torvo::NX * torvo::NX];        // N x (NX x NX): Jx' W Jx
  double Q2[torvo::N * torvo::NX * torvo::NY];        // N x (NX x NY): Jx' W
  double QN1[torvo::NX * torvo::NX];                  // NX x NX: JxN' WN JxN
  double QN2[torvo::NX * torvo::NYN];                 // NX x NYN: JxN' WN
  double pathIn[torvo::NX + torvo::NU];               // [x_k, u_k] of the path-constraint function
  double pathOut[torvo::NPATH];                       // path-constraint values of one interval
  double pathValues[torvo::N * torvo::NPATH];         // N x NPATH: path values per interval
  double Hxd[torvo::NPATH];                           // Hx d of the path rows
  double Dx0[torvo::NX];                              // X0 - X_0
  double T[torvo::NX * torvo::NX];                    // NX x NX: copy of Gx_k during condensing
  double E[torvo::NEBLOCKS * torvo::NX * torvo::NU];  // block (k, j) at blockIndex(k, j): d x_{k+1}/d u_j
  double QE[torvo::NEBLOCKS * torvo::NX * torvo::NU];  // as E: weight of node k+1 times E(k, j)
  double Qd[torvo::N * torvo::NX];                    // N x NX: weight of node k+1 times d_k
  double QDy[(torvo::N + 1) * torvo::NX];             // (N+1) x NX: gradient parts per node
  double H10[torvo::N * torvo::NU * torvo::NX];       // N x (NU x NX): coupling with Dx0
  double HxC[torvo::N * torvo::NPATH * torvo::NX];    // N x (NPATH x NX): Hx C_{k-1}
  double HxCDx0[torvo::N * torvo::NPATH];             // N x NPATH: HxC times Dx0
  double H[torvo::NV * torvo::NV];                    // NV x NV: condensed QP Hessian
  double A[torvo::NC * torvo::NV];                    // NC x NV: state-bound rows, then path rows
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
// One Runge-Kutta step of length 1.0 on an IntegratorState; resets Sx and Su first. Returns 0.
int integrate(double* integratorState, int reset_flag);
// Integrates every interval from X, U: writes d, Gx, Gu.
void modelSimulation(void);

// Least-squares objective.
// in: [x (NX), u (NU)]; out: [h (NY), dh/dx (NY x NX)], all entries written.
void evaluateLSQ(const double* in, double* out);
// in: x (NX); out: [hN (NYN), dhN/dx (NYN x NX)], nothing beyond written.
void evaluateLSQEndTerm(const double* in, double* out);
// Q2 = Jx' W (NX x NY), Q1 = Q2 Jx (NX x NX) from the stage Jacobian Jx (NY x NX).
void setObjQ1Q2(const double* Jx, double* Q1, double* Q2);
// QN2 = JxN' WN (NX x NYN), QN1 = QN2 JxN (NX x NX) from the end Jacobian JxN (NYN x NX).
void setObjQN1QN2(const double* JxN, double* QN1, double* QN2);
// Residuals and weighted products along X, U: writes Dy, DyN, Q1, Q2, QN1, QN2.
void evaluateObjective(void);

// Block-matrix kernels (shapes: G, T, Q NX x NX; B, E, QE NX x NU; Q2 NX x NY; M NU x NX;
// P NPATH x NX; v, w NX; u NU; y NY; p NX + NU). Accumulated targets get the product sum first,
// then their old value added.
void multGxd(const double* v, const double* G, double* w);      // w = G v + w
void moveGxT(const double* G, double* T);                       // T = G
void multGxGx(const double* G1, const double* G2, double* G3);  // G3 = G1 G2
void multGxGu(const double* G, const double* B1, double* B2);   // B2 = G B1
void moveGuE(const double* B, double* E);                       // E = B
void setBlockH11(int iRow, int iCol, const double* B1, const double* B2);  // H(iRow, iCol) += B1' B2
void zeroBlockH11(int iRow, int iCol);                          // H(iRow, iCol) = 0
void copyHTH(int iRow, int iCol);                               // H(iRow, iCol) = H(iCol, iRow)'
void multQ1d(const double* Q, const double* v, double* w);      // w = Q v
void multQN1d(const double* Q, const double* v, double* w);     // w = QN1 v (workspace QN1)
void multRDy(const double* y, double* u);                       // u = control weights times y
void multQDy(const double* Q2, const double* y, double* w);     // w = Q2 y
void multEQDy(const double* E, const double* v, double* u);     // u = E' v + u
void multQETGx(const double* QE, const double* G, double* M);   // M = QE' G + M
void zeroBlockH10(double* M);                                   // M = 0
void multEDu(const double* E, const double* u, double* w);      // w = E u + w
void multHxC(const double* G, double* P);                       // P = Hx G
void multHxE(const double* E, int iRow, int iCol);              // path rows of A from Hx E
void macHxd(const double* v, double* lo, double* hi);           // Hxd = Hx v; lo, hi -= Hxd
void evaluatePathConstraints(const double* p, double* out);     // out = path function at p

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

// Control request of the closed-loop program: the first three controls of interval 0 after the
// last feedback step whose QP was solved (or stopped at its working-set limit), a rate more than
// 1e-9 beyond its control bound set to the bound. Zero rates when no QP of the request was
// solved, or when an argument is not finite: the request then clears the records, sets them up
// and runs the first preparation step, and stops before the first feedback step.
void getControl(double* phi_rate_out, double* alpha_rate_out, double* beta_rate_out, double x,
                double y, double z, double drift_x, double drift_y, double phi, double psi,
                double alpha, double beta, double target_x, double target_y);

}  // extern "C"
