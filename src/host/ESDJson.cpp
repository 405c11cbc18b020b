// Type-tolerant member lookups on JSON values.
#include "ESDJson.h"

bool GetObjectMember(const nlohmann::json& value, const std::string& name, nlohmann::json& out) {
  if (!value.is_object()) return false;
  const auto member = value.find(name);
  if (member == value.end() || !member->is_object()) return false;
  out = *member;
  return true;
}

std::string GetStringMember(const nlohmann::json& value, const std::string& name,
                            const std::string& defaultValue) {
  if (!value.is_object()) return defaultValue;
  const auto member = value.find(name);
  if (member == value.end() || !member->is_string()) return defaultValue;
  return member->get_ref<const std::string&>();
}
