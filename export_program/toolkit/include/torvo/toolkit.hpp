// The torvo toolkit for programs: every class, and the exporter registrations that each unit
// including this header constructs at start-up, before main.
#pragma once

#include "torvo/ocp.hpp"
#include "torvo/ocp_export.hpp"
#include "torvo/symbolic.hpp"

namespace TORVO {

// Registrations, in this order: the integrator exporters, then the solver exporters.
static RegisterExplicitEulerExport registerExplicitEulerExport;
static RegisterExplicitRungeKutta2Export registerExplicitRungeKutta2Export;
static RegisterExplicitRungeKutta3Export registerExplicitRungeKutta3Export;
static RegisterExplicitRungeKutta4Export registerExplicitRungeKutta4Export;
static RegisterGaussLegendre2Export registerGaussLegendre2Export;
static RegisterGaussLegendre4Export registerGaussLegendre4Export;
static RegisterGaussLegendre6Export registerGaussLegendre6Export;
static RegisterGaussLegendre8Export registerGaussLegendre8Export;
static RegisterRadauIIA1Export registerRadauIIA1Export;
static RegisterRadauIIA3Export registerRadauIIA3Export;
static RegisterRadauIIA5Export registerRadauIIA5Export;
static RegisterGaussNewtonCondensed registerGaussNewtonCondensed;
static RegisterGaussNewtonForces registerGaussNewtonForces;
static RegisterGaussNewtonLumbra registerGaussNewtonLumbra;
static RegisterGaussNewtonCN2 registerGaussNewtonCN2;

}  // namespace TORVO
