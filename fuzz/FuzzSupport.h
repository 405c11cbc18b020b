// Helpers shared by the fuzz targets: invariant checks and cutting one input into pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fuzz {

/// Aborts with the broken invariant's description. libFuzzer reports the abort as a crash and
/// keeps the input; the replay program dies and so fails its test.
inline void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

/// The input as text.
inline std::string AsText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

/// The input cut at every `separator`; n separators give n + 1 pieces, empty ones included.
inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

/// How many arrays and objects nest inside one another in `value` (0 for a scalar), counted
/// without recursion so that any depth can be measured.
inline int Nesting(const nlohmann::json& value) {
  int deepest = 0;
  std::vector<std::pair<const nlohmann::json*, int>> pending = {{&value, 1}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const nlohmann::json& element : *current) pending.emplace_back(&element, level + 1);
  }
  return deepest;
}

/// `text` as one JSON document, or a discarded value when it is not one or when it nests
/// deeper than `maxNesting`: what the plugin's reader of outside documents must accept.
inline nlohmann::json ParseAccepted(const std::string& text, int maxNesting) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_discarded() && Nesting(document) > maxNesting) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return document;
}

}  // namespace fuzz
