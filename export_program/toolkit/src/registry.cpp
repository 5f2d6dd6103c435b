/*
 * Keeps one process-wide list of exporters, in which the first registration of a name wins, and
 * stores options as name and value pairs that are searched in order.
 */
#include <cstring>

#include "torvo/ocp_export.hpp"

namespace TORVO {
namespace {

std::vector<ExporterEntry>& registry() {
  // Built on the first call, so registrations made by static initialisers work whatever order the
  // units start in.
  static std::vector<ExporterEntry> entries;
  return entries;
}

}  // namespace

void registerExporter(const ExporterEntry& entry) {
  // Every unit that includes the toolkit header constructs the registrations once more.
  for (const ExporterEntry& known : registry()) {
    if (std::strcmp(known.name, entry.name) == 0) return;
  }
  registry().push_back(entry);
}

const std::vector<ExporterEntry>& registeredExporters() { return registry(); }

// number counts only entries of this kind: with kinds A, B, A, asking for A and 1 gives the third
// entry. A later registration may move the entries, so do not keep the pointer across one.
const ExporterEntry* findExporter(ExporterKind kind, int number) {
  int seen = 0;
  for (const ExporterEntry& entry : registry()) {
    if (entry.kind != kind) continue;
    if (seen == number) return &entry;
    ++seen;
  }
  return nullptr;
}

returnValue Options::set(OptionsName name, int value) {
  for (auto& option : values_) {
    if (option.first == name) {
      option.second = value;
      return RVT_SUCCESSFUL;
    }
  }
  values_.emplace_back(name, value);
  return RVT_SUCCESSFUL;
}

bool Options::get(OptionsName name, int& value) const {
  for (const auto& option : values_) {
    if (option.first == name) {
      value = option.second;
      return true;
    }
  }
  return false;
}

}  // namespace TORVO
