/*
 * Collects an optimal control problem piece by piece: objective terms, model equations and bounds
 * are appended in call order, and apart from incomplete models nothing is checked until the
 * exporter derives its layout.
 */
#include "torvo/ocp.hpp"

namespace TORVO {

ConstraintComponent::ConstraintComponent(const Expression& expression, double lb)
    : expression_(expression) {
  setLB(lb);
}

// Completes a two-sided bound: -1 <= u <= 1 groups from the left, so the lower bound is already in
// this object, and the copy returned adds ub_ = {1}.
ConstraintComponent ConstraintComponent::operator<=(const double& ub) const {
  ConstraintComponent bounded(*this);
  bounded.setUB(ub);
  return bounded;
}

void ConstraintComponent::setLB(double lb) { lb_.assign(getDim(), lb); }
void ConstraintComponent::setUB(double ub) { ub_.assign(getDim(), ub); }

ConstraintComponent operator<=(double lb, const Expression& expression) {
  return ConstraintComponent(expression, lb);
}

OCP::OCP(const double& start, const double& end, const int& intervals)
    : start_(start), end_(end), intervals_(intervals) {}

returnValue OCP::minimizeLSQ(const ExportVariable& weights, const Function& residual) {
  stageTerms_.push_back(LeastSquaresTerm{weights.getValue(), residual});
  return RVT_SUCCESSFUL;
}

returnValue OCP::minimizeLSQEndTerm(const ExportVariable& weights, const Function& residual) {
  endTerms_.push_back(LeastSquaresTerm{weights.getValue(), residual});
  return RVT_SUCCESSFUL;
}

returnValue OCP::subjectTo(const DifferentialEquation& model) {
  model_.insert(model_.end(), model.equations().begin(), model.equations().end());
  if (!model.hasOpenEquation() && !model.hasLostEquation()) return RVT_SUCCESSFUL;
  // The equations are already stored and a caller may ignore the return value, so this flag makes
  // the export fail; a later complete model does not clear it.
  incompleteModel_ = true;
  return RVT_INCONSISTENT_PROBLEM;
}

returnValue OCP::subjectTo(const ConstraintComponent& component) {
  bounds_.push_back(component);
  return RVT_SUCCESSFUL;
}

}  // namespace TORVO
