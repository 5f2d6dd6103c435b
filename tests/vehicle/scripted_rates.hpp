// Rates that the scripted request of the vehicle_sim test build returns: they change sign from
// request to request and stay within the control bounds.
#pragma once

namespace scripted_rates {

inline void varying(int request, double rates[3]) {
  rates[0] = 0.1 * ((request % 7) - 3) / 3.0;  // phi_rate
  rates[1] = 0.05 * ((request % 5) - 2);       // alpha_rate
  rates[2] = -0.02 * ((request % 3) - 1);      // beta_rate
}

}  // namespace scripted_rates
