// Fuzz target: the contents of a language file, loaded by the string catalog from a plugin
// folder of its own. Loading never throws, and the table is the document's "Localization"
// object when the whole file is one JSON document of at most kLargestLanguageFile bytes, null in
// every other case.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ESDJson.h"
#include "ESDStringCatalog.h"
#include "FuzzSupport.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Require;

// A plugin folder of this process's own, removed with everything in it when the process ends.
const fs::path& PluginFolder() {
  static const TempDir root;
  static const fs::path folder = [] {
    const fs::path path = root.Path() / "com.orvanta.fuzz.sdPlugin";
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// What the file should give, read here without the code under test.
nlohmann::json ExpectedTable(const std::string& contents) {
  if (contents.size() > kLargestLanguageFile) return nullptr;
  const nlohmann::json document = fuzz::ParseAccepted(contents);
  if (!document.is_object()) return nullptr;
  const auto table = document.find("Localization");
  if (table == document.end() || !table->is_object()) return nullptr;
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string contents = fuzz::AsText(data, size);
  {
    std::ofstream file(PluginFolder() / "en.json", std::ios::binary | std::ios::trunc);
    file << contents;
  }
  // The constructor is declared never to throw; an escaping exception ends the run as a crash.
  const ESDStringCatalog catalog("en", PluginFolder().string());
  Require(catalog.entries.is_null() || catalog.entries.is_object(),
          "the table is null or an object");
  Require(catalog.entries == ExpectedTable(contents),
          "the table is the document's Localization object, or null");
  return 0;
}
