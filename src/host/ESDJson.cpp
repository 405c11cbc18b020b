// The lookups, each through one helper that finds a member of an object and nothing else.
#include "ESDJson.h"

#include <utility>

namespace {

// The member `name` of `value` when `value` is an object holding it, else null; const or not.
template <typename Json>
Json* Member(Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  const auto member = value.find(name);
  return member == value.end() ? nullptr : &*member;
}

}  // namespace

const nlohmann::json* FindMember(const nlohmann::json& value, const char* name) {
  return Member(value, name);
}

const nlohmann::json* FindObjectMember(const nlohmann::json& value, const char* name) {
  const nlohmann::json* member = Member(value, name);
  return member != nullptr && member->is_object() ? member : nullptr;
}

bool GetObjectMember(const nlohmann::json& value, const std::string& name, nlohmann::json& out) {
  const nlohmann::json* member = FindObjectMember(value, name.c_str());
  if (member == nullptr) return false;
  out = *member;
  return true;
}

bool TakeObjectMember(nlohmann::json& value, const char* name, nlohmann::json& out) {
  nlohmann::json* member = Member(value, name);
  if (member == nullptr || !member->is_object()) return false;
  out = std::move(*member);
  return true;
}

std::string GetStringMember(const nlohmann::json& value, const std::string& name,
                            const std::string& defaultValue) {
  const nlohmann::json* member = Member(value, name.c_str());
  if (member == nullptr || !member->is_string()) return defaultValue;
  return member->get_ref<const std::string&>();
}

std::string TakeStringMember(nlohmann::json& value, const char* name) {
  nlohmann::json* member = Member(value, name);
  if (member == nullptr || !member->is_string()) return std::string();
  return std::move(member->get_ref<std::string&>());
}
