// Optimal control problem of the torvo toolkit: least-squares terms, model and bounds on a
// horizon split into equal intervals.
#pragma once

#include <vector>

#include "torvo/symbolic.hpp"

namespace TORVO {

// Bounds lb <= expression <= ub, one entry per dimension of the expression.
class ConstraintComponent {
 public:
  ConstraintComponent(const Expression& expression, double lb);

  // A copy with the upper bound set to ub.
  ConstraintComponent operator<=(const double& ub) const;

  void setLB(double lb);  // sizes the lower-bound vector to getDim() and fills it with lb
  void setUB(double ub);  // sizes the upper-bound vector to getDim() and fills it with ub

  unsigned getDim() const { return expression_.getDim(); }
  const Expression& getExpression() const { return expression_; }
  const std::vector<double>& getLB() const { return lb_; }
  const std::vector<double>& getUB() const { return ub_; }  // empty: no upper bound given

 private:
  Expression expression_;
  std::vector<double> lb_;
  std::vector<double> ub_;
};

ConstraintComponent operator<=(double lb, const Expression& expression);

// A matrix handed to the exporter as data; here it carries least-squares weights.
class ExportVariable {
 public:
  explicit ExportVariable(const Matrix& value) : value_(value) {}
  const Matrix& getValue() const { return value_; }

 private:
  Matrix value_;
};

class OCP {
 public:
  // A least-squares term: weights, then the residual function they weigh.
  struct LeastSquaresTerm {
    Matrix weights;
    Function residual;
  };

  OCP(const double& start, const double& end, const int& intervals);

  returnValue minimizeLSQ(const ExportVariable& weights, const Function& residual);
  returnValue minimizeLSQEndTerm(const ExportVariable& weights, const Function& residual);
  // Appends the model's completed equations. A model with a lost or open equation leaves the
  // problem incomplete for good, and the result is not RVT_SUCCESSFUL.
  returnValue subjectTo(const DifferentialEquation& model);
  returnValue subjectTo(const ConstraintComponent& component);  // appends one bound

  double getStartTime() const { return start_; }
  double getEndTime() const { return end_; }
  int getNumIntervals() const { return intervals_; }
  const std::vector<LeastSquaresTerm>& getStageTerms() const { return stageTerms_; }
  const std::vector<LeastSquaresTerm>& getEndTerms() const { return endTerms_; }
  const std::vector<DifferentialEquation::Equation>& getModel() const { return model_; }
  const std::vector<ConstraintComponent>& getBounds() const { return bounds_; }
  bool hasIncompleteModel() const { return incompleteModel_; }

 private:
  double start_;
  double end_;
  int intervals_;
  std::vector<LeastSquaresTerm> stageTerms_;
  std::vector<LeastSquaresTerm> endTerms_;
  std::vector<DifferentialEquation::Equation> model_;
  std::vector<ConstraintComponent> bounds_;
  bool incompleteModel_ = false;  // some model handed in had lost or open equations
};

}  // namespace TORVO
