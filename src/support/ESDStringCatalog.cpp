// The localization table of the host's user-interface language, loaded once at start-up.
#include "ESDStringCatalog.h"

#include <fstream>

#include "ESDJson.h"
#include "ESDPathTools.h"
#include "Platform.h"

ESDStringCatalog* gStringCatalog = nullptr;

namespace {

// The table, or null. May throw (syntax errors, memory); the constructors absorb that.
nlohmann::json LoadTable(const std::string& language, const std::string& pluginFolder) {
  nlohmann::json table;
  if (pluginFolder.empty() || !IsSafeLanguageCode(language)) return table;

  const std::string path = ESDPathTools::JoinPath(pluginFolder, language + ".json");
  std::ifstream file(platform::NativeFilePath(path));
  if (!file.is_open()) return table;

  nlohmann::json document = nlohmann::json::parse(file);
  TakeObjectMember(document, "Localization", table);
  return table;
}

}  // namespace

bool IsSafeLanguageCode(const std::string& code) {
  if (code.empty()) return false;
  for (const char c : code) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_') return false;
  }
  return true;
}

ESDStringCatalog::ESDStringCatalog(const std::string& language) {
  // Not a delegating constructor: the folder search must sit inside the catch as well.
  try {
    entries = LoadTable(language, ESDPathTools::FindPluginFolder());
  } catch (...) {
    // Dropped on purpose; `entries` is only assigned a complete table, so it is still null.
  }
}

ESDStringCatalog::ESDStringCatalog(const std::string& language, const std::string& pluginFolder) {
  try {
    entries = LoadTable(language, pluginFolder);
  } catch (...) {
    // Dropped on purpose; `entries` is only assigned a complete table, so it is still null.
  }
}
