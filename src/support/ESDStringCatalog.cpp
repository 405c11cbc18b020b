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
    return LoadTable(language,
                     pluginFolder != nullptr ? *pluginFolder : ESDPathTools::FindPluginFolder());
  } catch (...) {
    return nullptr;
  }
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device, not a file, for these names whatever extension follows them, so
// "COM1.json" would wait on a serial port: CON, PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9, in any
// letter case.
bool NamesWindowsDevice(const std::string& code) {
  std::string upper;
  for (const char c : code) upper += AsciiUpper(c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 &&
         (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '0' &&
         upper[3] <= '9';
}

}  // namespace

bool IsSafeLanguageCode(const std::string& code) {
  if (code.empty()) return false;
  for (const char c : code) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_') return false;
  }
  return !NamesWindowsDevice(code);
}

ESDStringCatalog::ESDStringCatalog(const std::string& language)
    : entries(LoadTableQuietly(language, nullptr)) {}

ESDStringCatalog::ESDStringCatalog(const std::string& language, const std::string& pluginFolder)
    : entries(LoadTableQuietly(language, &pluginFolder)) {}
