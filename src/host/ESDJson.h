// Type-tolerant member lookups on JSON values, shared by the entry, the host link and the catalog.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

/// True, and `out` a copy of the member, when `value` is an object whose member `name` is an
/// object; otherwise false with `out` untouched. Never throws for a wrong type.
bool GetObjectMember(const nlohmann::json& value, const std::string& name, nlohmann::json& out);

/// The member's text when `value` is an object whose member `name` is a string; otherwise a
/// copy of `defaultValue`. Never throws for a wrong type.
std::string GetStringMember(const nlohmann::json& value, const std::string& name,
                            const std::string& defaultValue);

/// The deepest nesting of arrays and objects accepted in a document whose members are then
/// copied out with GetObjectMember (the launch information, the language file). The JSON library
/// copies values recursively, so copying from a deeper document could exhaust the stack.
inline constexpr int kMaxJsonNesting = 512;

/// Parses `input` (a string or an input stream) strictly as one JSON document and throws as
/// nlohmann::json::parse does for bad text; also throws nlohmann::json::out_of_range when
/// arrays and objects nest more than kMaxJsonNesting deep.
template <typename Input>
nlohmann::json ParseJsonDocument(Input&& input) {
  return nlohmann::json::parse(
      std::forward<Input>(input),
      [](int depth, nlohmann::json::parse_event_t event, nlohmann::json& /*parsed*/) {
        // `depth` counts the arrays and objects around the one that starts here.
        const bool starts = event == nlohmann::json::parse_event_t::object_start ||
                            event == nlohmann::json::parse_event_t::array_start;
        if (starts && depth >= kMaxJsonNesting) {
          throw nlohmann::json::out_of_range::create(406, "nesting too deep", nullptr);
        }
        return true;
      });
}
