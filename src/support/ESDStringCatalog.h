// The localization table of the host's user-interface language, loaded once at start-up.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

/// The largest language file that is read, in bytes; the package's files are under 1 kB.
inline constexpr std::size_t kLargestLanguageFile = std::size_t{1024} * 1024;

/// True when `code` may name a language file: non-empty, only ASCII letters, digits, '-' and
/// '_', and no Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any letter case).
/// The code comes from the host, so anything that could step out of the plugin folder
/// (separators, "..", drive letters) or open a device instead of a file is refused.
bool IsSafeLanguageCode(const std::string& code);

/// Holds the "Localization" object of `<language>.json` in the plugin folder.
///
/// Loading never fails visibly: a missing plugin folder, an empty or unsafe language code, a
/// missing or unreadable file, a file larger than kLargestLanguageFile, text that is not exactly
/// one JSON document, a failure to obtain memory, or a document without a "Localization" object
/// all leave `entries` null. The constructors never throw.
class ESDStringCatalog {
 public:
  /// Loads from the plugin folder above the running executable.
  explicit ESDStringCatalog(const std::string& language);
  /// Loads from `pluginFolder` (tests, tools); an empty folder loads nothing.
  ESDStringCatalog(const std::string& language, const std::string& pluginFolder);

  /// The loaded object (possibly empty), or null when nothing was loaded.
  nlohmann::json entries;
};

/// The process's one catalog; null until start-up creates it, never cleared.
extern ESDStringCatalog* gStringCatalog;
