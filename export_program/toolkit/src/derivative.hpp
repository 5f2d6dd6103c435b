// Symbolic differentiation of expression graphs, with the simplifications that keep the
// derivatives small: structural zeros vanish, unit factors drop out and operations on two
// constants are folded.
#pragma once

#include <map>
#include <utility>

#include "torvo/symbolic.hpp"

namespace TORVO {
namespace detail {

NodePtr constant(double value);
NodePtr inputLeaf(int slot);  // a leaf read from in[slot] of an exported function
bool isConstant(const NodePtr& node, double value);
bool isZero(const NodePtr& node);

NodePtr add(const NodePtr& a, const NodePtr& b);
NodePtr sub(const NodePtr& a, const NodePtr& b);
NodePtr mul(const NodePtr& a, const NodePtr& b);
NodePtr div(const NodePtr& a, const NodePtr& b);
NodePtr neg(const NodePtr& a);

// Partial derivatives by one variable (a state or a control). Shared subgraphs are
// differentiated once. A Dot or Input node cannot be differentiated: valid() turns false.
class Differentiator {
 public:
  Differentiator(NodeKind kind, int index) : kind_(kind), index_(index) {}
  NodePtr derivative(const NodePtr& expr);
  bool valid() const { return valid_; }

 private:
  NodeKind kind_;
  int index_;
  bool valid_ = true;
  std::map<const Node*, std::pair<NodePtr, NodePtr>> memo_;  // node -> (node, derivative)
};

}  // namespace detail
}  // namespace TORVO
