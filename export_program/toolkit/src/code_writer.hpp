// C code of one exported function: every distinct operation becomes one constant temporary,
// each output entry one assignment. Literals carry the precision the exporter was given.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "torvo/symbolic.hpp"

namespace TORVO {
namespace detail {

class CodeWriter {
 public:
  // slotOf maps a leaf variable to the index it is read from in `in`, or -1 when the function
  // must not read it.
  CodeWriter(int precision, std::function<int(const Node&)> slotOf);

  // out[outSlot] = expr. False when expr reads a leaf without a slot, holds a Dot or a
  // literal that is not finite; the function is then unusable.
  bool assign(int outSlot, const NodePtr& expr);

  // The complete function definition.
  std::string function(const std::string& name, const std::string& realType) const;

  std::string literal(double value) const;

 private:
  std::string operand(const NodePtr& node);

  int precision_;
  std::function<int(const Node&)> slotOf_;
  bool valid_ = true;
  bool readsInput_ = false;
  std::map<const Node*, std::pair<NodePtr, std::string>> byNode_;  // node -> (node, operand)
  std::map<std::string, std::string> byOperation_;                 // operation text -> temporary
  std::vector<std::string> temporaries_;  // "tK = operation", in order of need
  std::vector<std::string> assignments_;  // "out[i] = operand", in order given
};

}  // namespace detail
}  // namespace TORVO
