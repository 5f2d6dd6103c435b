// getControl for vehicle_sim built as a test program: no controller, scripted rates.
// VEHICLE_SIM_RATES=varying: the rates of scripted_rates::varying; otherwise zero rates.
// VEHICLE_SIM_RECORD: a file that receives one line per request with its eleven arguments in
// hexadecimal floating point, so that the test reads back the exact simulated state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scripted_rates.hpp"
#include "torvo_common.h"

extern "C" void getControl(double* phi_rate_out, double* alpha_rate_out, double* beta_rate_out,
                           double x, double y, double z, double drift_x, double drift_y,
                           double phi, double psi, double alpha, double beta, double target_x,
                           double target_y) {
  static int request = 0;
  static std::FILE* record = nullptr;
  if (request == 0) {
    const char* path = std::getenv("VEHICLE_SIM_RECORD");
    if (path != nullptr) record = std::fopen(path, "w");
  }
  if (record != nullptr) {
    std::fprintf(record, "%a %a %a %a %a %a %a %a %a %a %a\n", x, y, z, drift_x, drift_y, phi, psi,
                 alpha, beta, target_x, target_y);
    std::fflush(record);
  }
  double rates[3] = {0.0, 0.0, 0.0};
  const char* script = std::getenv("VEHICLE_SIM_RATES");
  if (script != nullptr && std::strcmp(script, "varying") == 0) {
    scripted_rates::varying(request, rates);
  }
  *phi_rate_out = rates[0];
  *alpha_rate_out = rates[1];
  *beta_rate_out = rates[2];
  ++request;
}
