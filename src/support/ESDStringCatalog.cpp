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

// The table from `pluginFolder`, or from the folder above the running executable when that is
// null; null on any failure, which is dropped on purpose. The folder search may throw as well.
nlohmann::json LoadTableQuietly(const std::string& language, const std::string* pluginFolder) {
  try {
    return LoadTable(language, pluginFolder ? *pluginFolder : ESDPathTools::FindPluginFolder());
  } catch (...) {
    return nullptr;
  }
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

ESDStringCatalog::ESDStringCatalog(const std::string& language)
    : entries(LoadTableQuietly(language, nullptr)) {}

ESDStringCatalog::ESDStringCatalog(const std::string& language, const std::string& pluginFolder)
    : entries(LoadTableQuietly(language, &pluginFolder)) {}
