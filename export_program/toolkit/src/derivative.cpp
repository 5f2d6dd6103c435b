/*
 * Differentiates expression graphs symbolically with respect to one state or control.
 * Differentiator::derivative recurses over the operands and combines their results through add,
 * sub, mul, div and neg, which fold constants and drop zero and unit terms, so entries that do not
 * depend on the variable shrink to a constant zero. Results share subgraphs with the original
 * expression, which is never modified.
 */
#include "derivative.hpp"

#include <cmath>
#include <utility>

namespace TORVO {
namespace detail {
namespace {

// Builds the operation as given, without folding; the index of -1 marks a node that is no
// variable.
NodePtr make(NodeKind kind, NodePtr left, NodePtr right) {
  return std::make_shared<const Node>(Node{kind, 0.0, -1, std::move(left), std::move(right)});
}

bool isConst(const NodePtr& node) { return node->kind == NodeKind::Constant; }

}  // namespace

NodePtr constant(double value) {
  return std::make_shared<const Node>(Node{NodeKind::Constant, value, -1, nullptr, nullptr});
}

NodePtr inputLeaf(int slot) {
  return std::make_shared<const Node>(Node{NodeKind::Input, 0.0, slot, nullptr, nullptr});
}

// The comparison is exact, and -0.0 equals 0.0, so the negated zero that neg can produce is still
// dropped as a zero term.
bool isConstant(const NodePtr& node, double value) { return isConst(node) && node->value == value; }
bool isZero(const NodePtr& node) { return isConstant(node, 0.0); }

NodePtr add(const NodePtr& a, const NodePtr& b) {
  if (isZero(a)) return b;
  if (isZero(b)) return a;
  if (isConst(a) && isConst(b)) return constant(a->value + b->value);
  return make(NodeKind::Add, a, b);
}

// The test of b comes first so that 0 - 0 yields a itself and not the -0.0 that neg would make.
NodePtr sub(const NodePtr& a, const NodePtr& b) {
  if (isZero(b)) return a;
  if (isZero(a)) return neg(b);
  if (isConst(a) && isConst(b)) return constant(a->value - b->value);
  return make(NodeKind::Sub, a, b);
}

// A zero factor wins whatever the other operand is, which removes whole branches from a
// derivative.
NodePtr mul(const NodePtr& a, const NodePtr& b) {
  if (isZero(a) || isZero(b)) return constant(0.0);
  if (isConstant(a, 1.0)) return b;
  if (isConstant(b, 1.0)) return a;
  if (isConst(a) && isConst(b)) return constant(a->value * b->value);
  return make(NodeKind::Mul, a, b);
}

NodePtr div(const NodePtr& a, const NodePtr& b) {
  if (isZero(a)) return constant(0.0);
  if (isConstant(b, 1.0)) return a;
  if (isConst(a) && isConst(b)) return constant(a->value / b->value);
  return make(NodeKind::Div, a, b);
}

// A double negation returns the inner operand, so signs do not pile up through nested derivatives.
NodePtr neg(const NodePtr& a) {
  if (isConst(a)) return constant(-a->value);
  if (a->kind == NodeKind::Neg) return a->left;
  return make(NodeKind::Neg, a, nullptr);
}

// Memo entries depend on kind_ and index_, so they hold only for that one variable. They also
// spare a shared subexpression from being differentiated again at each use.
NodePtr Differentiator::derivative(const NodePtr& expr) {
  const auto known = memo_.find(expr.get());
  if (known != memo_.end()) return known->second.second;

  NodePtr result;
  switch (expr->kind) {
    case NodeKind::Constant:
      result = constant(0.0);
      break;
    case NodeKind::State:
    case NodeKind::Control:
      // States and controls are numbered separately, so state 0 and control 0 differ only in kind
      // and both fields must match.
      result = constant(expr->kind == kind_ && expr->index == index_ ? 1.0 : 0.0);
      break;
    case NodeKind::Input:
    case NodeKind::Dot:
      // Neither leaf can be differentiated here; the zero only lets the recursion finish, and
      // valid_ records the failure.
      valid_ = false;
      result = constant(0.0);
      break;
    case NodeKind::Neg:
      result = neg(derivative(expr->left));
      break;
    case NodeKind::Sin:
      result = mul(make(NodeKind::Cos, expr->left, nullptr), derivative(expr->left));
      break;
    case NodeKind::Cos:
      result = mul(neg(make(NodeKind::Sin, expr->left, nullptr)), derivative(expr->left));
      break;
    case NodeKind::Add:
      result = add(derivative(expr->left), derivative(expr->right));
      break;
    case NodeKind::Sub:
      result = sub(derivative(expr->left), derivative(expr->right));
      break;
    case NodeKind::Mul:
      // For x * x this folds 1 * x + x * 1 to x + x.
      result =
          add(mul(derivative(expr->left), expr->right), mul(expr->left, derivative(expr->right)));
      break;
    case NodeKind::Div: {
      // (a / b)' = a' / b - (a b') / (b b)
      const NodePtr da = derivative(expr->left);
      const NodePtr db = derivative(expr->right);
      // With a constant divisor db is zero and the second term vanishes: (phi * 9.81) / 28 by phi
      // becomes the constant 9.81 / 28 = 0.350.
      result = sub(div(da, expr->right), div(mul(expr->left, db), mul(expr->right, expr->right)));
      break;
    }
  }
  // Storing expr beside the result keeps it alive, so the address used as key stays unique.
  memo_.emplace(expr.get(), std::make_pair(expr, result));
  return result;
}

}  // namespace detail
}  // namespace TORVO
