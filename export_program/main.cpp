// mpc_codegen: states the vehicle's optimal control problem and exports its controller sources
// into ./export.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <torvo/toolkit.hpp>

// Builds the problem symbolically, then generates C from it; nothing is solved or simulated here.
// The states and controls feed the footprint expressions, which feed the residuals, and the OCP
// gathers these with the model and the bounds. The exporter takes the finished OCP, writes the
// sources and reports the QP size. A failed export or lost output ends the program with status 1.
int main() {
  const double start_time = 0.0;
  const double end_time = 35.0;
  const int interval_count = 35;  // intervals of length 1.0
  const double ground_z = 0.0;
  const double speed = 28.0;
  const double gravity = 9.81;

  // Construction order numbers the states and the controls of the controller.
  TORVO::DifferentialState x;
  TORVO::DifferentialState y;
  TORVO::DifferentialState z;
  TORVO::DifferentialState drift_x;
  TORVO::DifferentialState drift_y;
  TORVO::DifferentialState phi;
  TORVO::DifferentialState psi;
  TORVO::DifferentialState alpha;
  TORVO::DifferentialState beta;
  TORVO::DifferentialState alpha_slack_sum;
  TORVO::DifferentialState beta_slack_sum;

  TORVO::Control phi_rate;
  TORVO::Control alpha_rate;
  TORVO::Control beta_rate;
  TORVO::Control alpha_slack;
  TORVO::Control beta_slack;

  // Distance along the pointing axis to the ground, and the ground point's offsets.
  TORVO::Expression ground_range =
      (ground_z - z) / (((sin(phi) * sin(alpha)) * sin(beta)) + (cos(phi) * cos(beta)));
  // With phi, psi and alpha at 0, beta at pi/4 and z at -100, ground_range is about 141.4,
  // footprint_dx is 100 and footprint_dy is 0.
  TORVO::Expression footprint_dx =
      ((((((-sin(psi)) * cos(phi)) * sin(alpha)) + (cos(psi) * cos(alpha))) * sin(beta)) +
       ((sin(psi) * sin(phi)) * cos(beta))) *
      ground_range;
  TORVO::Expression footprint_dy =
      (((((cos(psi) * cos(phi)) * sin(alpha)) + (sin(psi) * cos(alpha))) * sin(beta)) -
       ((cos(psi) * sin(phi)) * cos(beta))) *
      ground_range;

  TORVO::DifferentialEquation model_equations;
  // << binds tighter than ==, so each line first opens an equation with its left side and then
  // completes it.
  model_equations << dot(x) == (cos(psi) * speed) + drift_x;
  model_equations << dot(y) == (sin(psi) * speed) + drift_y;
  // A zero derivative holds the value constant over the horizon. The equation is still required,
  // since the export refuses a state that has none.
  model_equations << dot(z) == 0.0;
  model_equations << dot(drift_x) == 0.0;
  model_equations << dot(drift_y) == 0.0;
  model_equations << dot(phi) == phi_rate;
  // Turn rate with phi standing in for tan(phi); at the 30 degree bound it is about 0.183 rad/s.
  model_equations << dot(psi) == (phi * gravity) / speed;
  model_equations << dot(alpha) == alpha_rate;
  model_equations << dot(beta) == beta_rate;
  model_equations << dot(alpha_slack_sum) == alpha_slack;
  model_equations << dot(beta_slack_sum) == beta_slack;

  // Row and column i weigh the i-th entry of residual_function, so both must change together; a
  // size mismatch fails the export.
  TORVO::Matrix stage_weights(7, 7);
  stage_weights.setZero();
  stage_weights(0, 0) = 1.0;
  stage_weights(1, 1) = 1.0;
  stage_weights(2, 2) = 800.0;
  stage_weights(3, 3) = 800.0;
  stage_weights(4, 4) = 10000000.0;
  stage_weights(5, 5) = 100000000.0;
  stage_weights(6, 6) = 100000000.0;

  TORVO::Function residual_function;
  residual_function << x;
  residual_function << y;
  residual_function << footprint_dx + x;
  residual_function << footprint_dy + y;
  residual_function << phi_rate;
  residual_function << alpha_slack;
  residual_function << beta_slack;

  TORVO::Matrix end_weights(4, 4);
  end_weights.setZero();
  end_weights(0, 0) = 1.0;
  end_weights(1, 1) = 1.0;
  end_weights(2, 2) = 800.0;
  end_weights(3, 3) = 800.0;

  // Only states may appear here, because the end node has no controls; hence four entries instead
  // of seven.
  TORVO::Function end_residual_function;
  end_residual_function << x;
  end_residual_function << y;
  end_residual_function << footprint_dx + x;
  end_residual_function << footprint_dy + y;

  TORVO::OCP ocp(start_time, end_time, interval_count);
  ocp.minimizeLSQ(TORVO::ExportVariable(stage_weights), residual_function);
  ocp.minimizeLSQEndTerm(TORVO::ExportVariable(end_weights), end_residual_function);
  ocp.subjectTo(model_equations);

  // pi is 3.14159265359 in every bound: 30, 10 and 90 degrees, and pi/2.
  ocp.subjectTo(-0.5235987755983333 <= phi <= 0.5235987755983333);
  // A sum is not a plain state, so this becomes a path constraint on each interval. The slack lets
  // alpha pass the limit at a cost weighted by 1e8.
  ocp.subjectTo(-3.14159265359 <= alpha + alpha_slack <= 3.14159265359);
  ocp.subjectTo(0.17453292519944444 <= beta + beta_slack <= 1.5707963267950003);
  ocp.subjectTo(-0.1 <= phi_rate <= 0.1);
  ocp.subjectTo(-3.14159265359 <= alpha_rate <= 3.14159265359);
  ocp.subjectTo(-1.570796326795 <= beta_rate <= 1.570796326795);

  // The exporter copies the problem, so every term and bound must be in ocp by now.
  TORVO::OCPexport exporter(ocp);
  exporter.set(TORVO::HESSIAN_MODEL, 1);
  exporter.set(TORVO::SHOOTING_SCHEME, 1);
  // Counts registered integrators from 0, so 3 selects ExplicitRungeKutta4.
  exporter.set(TORVO::INTEGRATOR_SCHEME, 3);
  exporter.set(TORVO::QP_FORM, 0);
  exporter.set(TORVO::WRITE_TEST_PROGRAM, 0);
  exporter.set(TORVO::WRITE_BUILD_FILE, 0);
  exporter.set(TORVO::WRITE_BLOCK_INTERFACE, 0);  // 82 before 81
  exporter.set(TORVO::WRITE_SCRIPT_INTERFACE, 0);

  if (exporter.exportCode("./export", "real_t", "int", 16) != TORVO::RVT_SUCCESSFUL) {
    // One line per line of the failure, each with the program's name.
    const std::string& failure = exporter.getExportFailure();
    // Without a further newline, end becomes the text's size and start moves one past it, which
    // ends the loop after the last line.
    for (size_t start = 0; start <= failure.size();) {
      const size_t end = std::min(failure.find('\n', start), failure.size());
      std::fprintf(stderr, "mpc_codegen: %s\n", failure.substr(start, end - start).c_str());
      start = end + 1;
    }
    exit(1);
  }
  // 35 intervals with 5 controls give 175 variables; 35 phi rows plus 35 x 2 path rows give 105
  // constraints.
  exporter.printDimensionsQP();
  // Lost output is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("mpc_codegen: error writing standard output\n", stderr);
    return 1;
  }
  return 0;
}
