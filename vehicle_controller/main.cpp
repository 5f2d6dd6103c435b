// vehicle_sim: 200 s of closed-loop flight with the vehicle controller. An explicit Euler model of
// the vehicle stands in for the real one; once per simulated second the controller is asked for
// new rates, which are then held. Writes the state and control histories to ./plotvalues/.
#include <cmath>
#include <cstdio>

#include "file_set.h"
#include "torvo_common.h"

namespace {

constexpr double kStep = 0.001;                // Euler step length
constexpr int kSteps = 200000;                 // Euler steps in all
constexpr int kStepsPerRequest = 1000;         // one control request per simulated second
constexpr int kRequests = kSteps / kStepsPerRequest;
constexpr int kHistoryCapacity = kRequests + 1;

constexpr double kSpeed = 28.0;
constexpr double kDriftX = 10.0;
constexpr double kDriftY = 0.0;
constexpr double kHeadingFactor = 0.35035714285714287;  // 9.81 / 28, folded
constexpr double kHeight = -300.0;                        // passed and recorded, never integrated
constexpr double kTargetX = 200.0;
constexpr double kTargetY = 300.0;
constexpr double kInitialBeta = 0.17453292519944444;      // 10 degrees

constexpr int kStateColumns = 10;  // x, y, z, phi, psi, alpha, beta, target x, target y, 0

void writeRows(std::FILE* states, std::FILE* controls,
               const double (*stateHistory)[kStateColumns], const double* requestTime,
               const double (*rateHistory)[3]) {
  for (int r = 0; r < kRequests; ++r) {
    const double* s = stateHistory[r];
    std::fprintf(states, "%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\n", s[0], s[1], s[2], s[3],
                 s[4], s[5], s[6], s[7], s[8], s[9], requestTime[r]);
    std::fprintf(controls, "%f\t%f\t%f\t\n", rateHistory[r][0], rateHistory[r][1],
                 rateHistory[r][2]);
  }
}

// Writes both result files whole or leaves the old ones; 0, or 1 after a message naming the file
// and, on standard error, one line for each old file that could not be put back.
int writeResults(const double (*stateHistory)[kStateColumns], const double* requestTime,
                 const double (*rateHistory)[3]) {
  constexpr int kResultFiles = 2;
  fileset::File files[kResultFiles];
  files[0].path = "./plotvalues/states.txt";
  files[1].path = "./plotvalues/controls.txt";
  fileset::Failure failure;
  if (fileset::openAll(files, kResultFiles, &failure)) {
    writeRows(files[0].stream, files[1].stream, stateHistory, requestTime, rateHistory);
    if (fileset::commitAll(files, kResultFiles, &failure)) return 0;
  }
  std::printf("%s %s\n", fileset::describe(failure.stage), failure.path);
  for (const fileset::File& file : files) {
    if (fileset::leftAside(file) != nullptr) {
      std::fprintf(stderr, "vehicle_sim: Old file %s kept as %s\n", file.path,
                   fileset::leftAside(file));
    }
  }
  return 1;
}

}  // namespace

int main() {
  double rateHistory[kHistoryCapacity][3];               // rates returned by request j
  double requestTime[kHistoryCapacity];                  // wall-clock seconds of request j
  double stateHistory[kHistoryCapacity][kStateColumns];  // row 0 initial, row j+1 at request j

  double x = 0.0, y = 0.0, phi = 0.0, psi = 0.0, alpha = 0.0, beta = kInitialBeta;
  double u0 = 0.0, u1 = 0.0, u2 = 0.0;
  double totalTime = 0.0, maxTime = 0.0;
  const double initialRow[kStateColumns] = {x, y, kHeight, phi, psi, alpha, beta,
                                            kTargetX, kTargetY, 0.0};
  for (int c = 0; c < kStateColumns; ++c) stateHistory[0][c] = initialRow[c];

  Timer timer;
  double cosPsi = 1.0, sinPsi = 0.0;
  for (int i = 0;;) {
    if (i % kStepsPerRequest == 0) {
      const int j = i / kStepsPerRequest;
      std::printf("I:%d x:%f y:%f phi:%f psi:%f alpha:%f beta:%f\n", j, x, y, phi, psi, alpha,
                  beta);
      tic(&timer);
      getControl(&u0, &u1, &u2, x, y, kHeight, kDriftX, kDriftY, phi, psi, alpha, beta, kTargetX,
                 kTargetY);
      const double t = toc(&timer);
      rateHistory[j][0] = u0;
      rateHistory[j][1] = u1;
      rateHistory[j][2] = u2;
      requestTime[j] = t;
      totalTime += t;
      const double row[kStateColumns] = {x, y, kHeight, phi, psi, alpha, beta,
                                         kTargetX, kTargetY, 0.0};
      for (int c = 0; c < kStateColumns; ++c) stateHistory[j + 1][c] = row[c];
      if (t > maxTime) maxTime = t;
    }
    phi = phi + u0 * kStep;
    alpha = alpha + u1 * kStep;
    x = x + (kSpeed * cosPsi + kDriftX) * kStep;
    y = y + (kSpeed * sinPsi + kDriftY) * kStep;
    psi = psi + (kHeadingFactor * phi) * kStep;
    beta = beta + u2 * kStep;
    ++i;
    if (i == kSteps) break;
    cosPsi = std::cos(psi);
    sinPsi = std::sin(psi);
  }

  std::printf("average time: %f \nmax time: %f\n", totalTime / kRequests, maxTime);

  const int status = writeResults(stateHistory, requestTime, rateHistory);
  // Lost console lines are a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("vehicle_sim: error writing standard output\n", stderr);
    return 1;
  }
  return status;
}
