/*
 * Builds expression trees out of immutable, shared nodes: each operator or function call makes a
 * new node that points at its operands, and nothing is evaluated or simplified here. States and
 * controls are leaves that carry a running number, and constants are leaves that carry a value. An
 * equation is collected in two steps, the left side through << and the right side through ==, and
 * is stored only when both have arrived.
 */
#include "torvo/symbolic.hpp"

#include <utility>

namespace TORVO {
namespace {

NodePtr makeNode(NodeKind kind, double value, int index, NodePtr left, NodePtr right) {
  return std::make_shared<const Node>(Node{kind, value, index, std::move(left), std::move(right)});
}

NodePtr constantNode(double value) {
  return makeNode(NodeKind::Constant, value, -1, nullptr, nullptr);
}

Expression binary(NodeKind kind, const Expression& lhs, const Expression& rhs) {
  return Expression(makeNode(kind, 0.0, -1, lhs.node(), rhs.node()));
}

// Variables are numbered per kind for the whole process, in construction order.
int nextIndex(NodeKind kind) {
  // The counters are never reset, so a second model built in the same process continues the
  // numbering: after two states the next one gets index 2, while the first control still gets 0.
  static int states = 0;
  static int controls = 0;
  return kind == NodeKind::State ? states++ : controls++;
}

}  // namespace

Expression::Expression() : node_(constantNode(0.0)) {}
Expression::Expression(double value) : node_(constantNode(value)) {}
Expression::Expression(NodePtr node) : node_(std::move(node)) {}

Expression Expression::operator+(const Expression& rhs) const {
  return binary(NodeKind::Add, *this, rhs);
}
Expression Expression::operator-(const Expression& rhs) const {
  return binary(NodeKind::Sub, *this, rhs);
}
Expression Expression::operator*(const Expression& rhs) const {
  return binary(NodeKind::Mul, *this, rhs);
}
Expression Expression::operator/(const Expression& rhs) const {
  return binary(NodeKind::Div, *this, rhs);
}
// The explicit wrap selects the Expression overload; passing rhs on as a plain double would call
// this same operator again without end.
Expression Expression::operator+(const double& rhs) const { return *this + Expression(rhs); }
Expression Expression::operator-(const double& rhs) const { return *this - Expression(rhs); }
Expression Expression::operator*(const double& rhs) const { return *this * Expression(rhs); }
Expression Expression::operator/(const double& rhs) const { return *this / Expression(rhs); }
Expression Expression::operator-() const {
  // A unary node keeps its operand on the left and leaves the right side null, so code walking the
  // tree must expect a null child.
  return Expression(makeNode(NodeKind::Neg, 0.0, -1, node_, nullptr));
}

Expression operator-(const double& lhs, const Expression& rhs) { return Expression(lhs) - rhs; }

DifferentialState::DifferentialState()
    : Expression(makeNode(NodeKind::State, 0.0, nextIndex(NodeKind::State), nullptr, nullptr)) {}

Control::Control()
    : Expression(makeNode(NodeKind::Control, 0.0, nextIndex(NodeKind::Control), nullptr, nullptr)) {
}

// In f << dot(x) == rhs the shift binds tighter than the comparison, so this runs first and
// returns the object on which operator== then completes the equation.
DifferentialEquation& DifferentialEquation::operator<<(const Expression& lhs) {
  if (open_) lost_ = true;  // the waiting left side is replaced
  pendingLhs_ = lhs;
  open_ = true;
  return *this;
}

DifferentialEquation& DifferentialEquation::operator==(const Expression& rhs) {
  // A right side without a left side belongs to no state; it is dropped, and the state it was
  // meant for stays without an equation, which the exporter reports.
  if (open_) {
    equations_.push_back(Equation{pendingLhs_, rhs});
    open_ = false;
  } else {
    lost_ = true;
  }
  return *this;
}

DifferentialEquation& DifferentialEquation::operator==(const double& rhs) {
  return *this == Expression(rhs);
}

Function& Function::operator<<(const Expression& entry) {
  entries_.push_back(entry);
  return *this;
}

// rows is widened before the multiplication, so the element count is not computed in unsigned
// arithmetic, where it could wrap.
Matrix::Matrix(unsigned rows, unsigned cols)
    : rows_(rows), cols_(cols), data_(std::size_t(rows) * cols) {}

void Matrix::setAll(double value) {
  for (unsigned i = 0; i < getDim(); ++i) data_[i] = value;
}

}  // namespace TORVO

using TORVO::Expression;
using TORVO::NodeKind;

Expression sin(const Expression& arg) {
  return Expression(std::make_shared<const TORVO::Node>(
      TORVO::Node{NodeKind::Sin, 0.0, -1, arg.node(), nullptr}));
}

Expression cos(const Expression& arg) {
  return Expression(std::make_shared<const TORVO::Node>(
      TORVO::Node{NodeKind::Cos, 0.0, -1, arg.node(), nullptr}));
}

// The left side of a model equation; index -1 when the argument is not a plain state.
Expression dot(const Expression& state) {
  // The number of the state is copied into the new node: dot of the state with index 2 carries 2,
  // while dot of a product carries -1 and still keeps the product as its left child.
  const int index = state.node()->kind == NodeKind::State ? state.node()->index : -1;
  return Expression(std::make_shared<const TORVO::Node>(
      TORVO::Node{NodeKind::Dot, 0.0, index, state.node(), nullptr}));
}
