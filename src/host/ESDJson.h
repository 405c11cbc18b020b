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

// The lookups below give what the two above give, without copying the member. The JSON library
// copies (and compares) values recursively, so a copy of a member from a document nested deeply
// enough would exhaust the stack; parsing does not recurse, nor does destroying since the
// library's 3.7.2 (in linear time since 3.7.3, the lowest release the build accepts). Documents
// from outside the process are therefore read through these.

/// The member `name` of `value` when `value` is an object that has it, of whatever type;
/// otherwise null.
const nlohmann::json* FindMember(const nlohmann::json& value, const char* name);

/// The member `name` of `value` when `value` is an object and that member is an object;
/// otherwise null.
const nlohmann::json* FindObjectMember(const nlohmann::json& value, const char* name);

/// Like GetObjectMember, but moves the member out of `value`, which its caller owns and reads
/// no further.
bool TakeObjectMember(nlohmann::json& value, const char* name, nlohmann::json& out);

/// Like GetStringMember with an empty default, but moves the text out of `value`.
std::string TakeStringMember(nlohmann::json& value, const char* name);
