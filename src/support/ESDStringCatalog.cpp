// Loading: the code checked, the file read up to its bound, parsed, its "Localization" object
// taken; every failure absorbed.
#include "ESDStringCatalog.h"

#include <fstream>
#include <optional>

#include "ESDJson.h"
#include "ESDPathTools.h"
#include "Platform.h"

ESDStringCatalog* gStringCatalog = nullptr;

namespace {

// The stream's whole text, or nothing when it holds more than `limit` bytes: reading stops
// there, so a file of any size costs at most that much memory.
std::optional<std::string> ReadAtMost(std::istream& stream, std::size_t limit) {
  std::string text;
  char chunk[4096];
  while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(stream.gcount()));
    if (text.size() > limit) return std::nullopt;
  }
  return text;
}

// The table, or null. May throw (syntax errors, memory); the constructors absorb that.
nlohmann::json LoadTable(const std::string& language, const std::string& pluginFolder) {
  nlohmann::json table;
  if (pluginFolder.empty() || !IsSafeLanguageCode(language)) return table;

  const std::string path = ESDPathTools::JoinPath(pluginFolder, language + ".json");
  std::ifstream file(platform::NativeFilePath(path));
  if (!file.is_open()) return table;
  // A larger file is left unread, as if it could not be read. What a parse needs grows with the
  // file, and the JSON library, when it fails to obtain memory in the middle of a document,
  // needs more to take the partial document apart, inside a destructor, where a failure ends
  // the process: the bound keeps that need small.
  const std::optional<std::string> text = ReadAtMost(file, kLargestLanguageFile);
  if (!text) return table;

  nlohmann::json document = nlohmann::json::parse(*text);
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
