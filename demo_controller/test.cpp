// rti_demo: ten real-time iterations of the demonstration controller from a zero trajectory guess
// towards the origin, with the current state fixed at 0.1 in every entry. Prints the banner, the
// KKT tolerance after each feedback step and the final trajectories.
#include <stdio.h>
#include <string.h>

#include "torvo_common.h"

namespace {

constexpr int kIterations = 10;
constexpr double kInitialStateEntry = 0.1;

}  // namespace

int main() {
  Timer timer;

  memset(&torvoWorkspace, 0, sizeof(torvoWorkspace));
  memset(&torvoVariables, 0, sizeof(torvoVariables));
  initializeSolver();

  // Guesses and references stay at the zero just written.
  for (int i = 0; i < torvo::NX; ++i) torvoVariables.X0[i] = kInitialStateEntry;

  printHeader();
  preparationStep();
  tic(&timer);
  for (int i = 0; i < kIterations; ++i) {
    feedbackStep();
    const double kkt = getKKT();
    printf("\tReal-Time Iteration %d:  KKT Tolerance = %.3e\n\n", i, kkt);
    preparationStep();
  }
  toc(&timer);

  puts("\n\nEnd of the RTI loop. \n\n");
  printDifferentialVariables();
  printControlVariables();
  // Lost output is a failure.
  if (fflush(stdout) != 0 || ferror(stdout) != 0) {
    fputs("rti_demo: error writing standard output\n", stderr);
    return 1;
  }
  return 0;
}
