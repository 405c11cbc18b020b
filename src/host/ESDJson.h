// Type-tolerant member lookups on JSON values, shared by the entry, the host link and the catalog.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

/// True, and `out` a copy of the member, when `value` is an object whose member `name` is an
/// object; otherwise false with `out` untouched. Never throws for a wrong type.
bool GetObjectMember(const nlohmann::json& value, const std::string& name, nlohmann::json& out);

/// The member's text when `value` is an object whose member `name` is a string; otherwise a
/// copy of `defaultValue`. Never throws for a wrong type.
std::string GetStringMember(const nlohmann::json& value, const std::string& name,
                            const std::string& defaultValue);
