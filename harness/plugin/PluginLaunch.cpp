// The plugin under test, laid out and started.
#include "PluginLaunch.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "Bound.h"
#include "CompanionRecords.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both ways of failing, an unreadable file and malformed JSON (an empty file included), leave as
// PluginFolderError, so callers need not know the JSON library's exceptions.
nlohmann::json ReadJson(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw PluginFolderError("cannot read " + file.string());
  try {
    return nlohmann::json::parse(stream);
  } catch (const nlohmann::json::exception& error) {
    throw PluginFolderError(file.string() + " is not JSON: " + error.what());
  }
}

// A missing member and one of another type both read as empty. find gives end() on a value that is
// not an object, so such a document yields only empty strings.
std::string StringMember(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

PluginFacts ReadPluginFacts(const fs::path& tree) {
  const nlohmann::json facts = ReadJson(tree / "plugin-facts.json");
  PluginFacts read{StringMember(facts, "uuid"), StringMember(facts, "version"),
                   StringMember(facts, "folder"), StringMember(facts, "archive")};
  // The uuid and version may be empty; only these two names are required.
  if (read.folder.empty() || read.archive.empty()) {
    throw PluginFolderError((tree / "plugin-facts.json").string() +
                            " names no folder or no archive");
  }
  return read;
}

void LayOutPlugin(const fs::path& tree, const fs::path& folder) {
  const nlohmann::json layout = ReadJson(tree / "plugin-layout.json");
  for (const nlohmann::json& entry : layout) {
    // Each entry is a pair: the destination relative to `folder`, then the source, which is used
    // as it stands and not joined to `tree`.
    const fs::path destination = folder / fs::u8path(entry.at(0).get<std::string>());
    fs::create_directories(destination.parent_path());
    // Laying out again over an existing folder refreshes its files, but a file that the layout no
    // longer lists stays there.
    fs::copy_file(fs::u8path(entry.at(1).get<std::string>()), destination,
                  fs::copy_options::overwrite_existing);
  }
}

ManifestLaunch ReadPluginManifest(const fs::path& folder, bool windows) {
  const nlohmann::json manifest = ReadJson(folder / "manifest.json");
  if (!manifest.is_object()) throw PluginFolderError("manifest.json holds no object");
  // On Windows, "CodePathWin" takes the place of "CodePath" where there is one.
  std::string code = StringMember(manifest, "CodePath");
  // With "CodePath" bin/a and "CodePathWin" bin/a.exe, a Windows start takes bin/a.exe and a
  // native one bin/a. Without "CodePathWin", both take "CodePath".
  if (const std::string windowsCode = StringMember(manifest, "CodePathWin");
      windows && !windowsCode.empty()) {
    code = windowsCode;
  }
  if (code.empty()) throw PluginFolderError("the manifest names no executable (\"CodePath\")");
  // Tested before the file is looked for, so a native start gets this distinct error even when the
  // .exe is absent.
  if (!windows && fs::path(code).extension() == ".exe") {
    throw WindowsExecutableError("the manifest names a Windows executable (\"" + code + "\")");
  }
  const fs::path executable = folder / fs::u8path(code);
  if (!fs::is_regular_file(executable)) {
    throw PluginFolderError("the manifest names " + code + ", and there is no such file in " +
                            folder.string());
  }
  return {executable, StringMember(manifest, "UUID"), StringMember(manifest, "Version")};
}

// At a scale of 3, the native 10 s become 30000 ms.
std::chrono::milliseconds PluginBound(bool windows) { return HangBound(windows ? 60s : 10s); }

ChildProcess::Options PluginStartOptions(const PluginStart& start,
                                         const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.workingDirectory = start.workingDirectory;
  options.keepOutput = start.keepOutput;
  if (start.wine.empty()) {
    options.argv = {start.executable.string()};
    if (!start.companionFolder.empty()) {
      options.environment = CompanionEnvironment(start.companionFolder, start.companionRecords);
    } else if (!start.companionRecords.empty()) {
      // Without a companion folder the records path is still passed on, and the search path stays
      // as inherited.
      options.environment.emplace_back(standin::kRecordsVariable, start.companionRecords.string());
    }
  } else {
    // The shell finds the companion on the search path that WINEPATH extends, as an installed
    // companion is found, never in the plugin folder.
    options.argv = {start.wine.string(), start.executable.string()};
    options.environment = WineEnvironment();
    if (!start.winePrefix.empty())
      options.environment.emplace_back("WINEPREFIX", start.winePrefix.string());
    // Set even when empty: the child's environment starts from this process's, so an inherited
    // WINEPATH would otherwise reach the plugin.
    options.environment.emplace_back(
        "WINEPATH", start.companionFolder.empty() ? "" : WinePath(start.companionFolder));
    if (!start.companionRecords.empty()) {
      options.environment.emplace_back(standin::kRecordsVariable, WinePath(start.companionRecords));
    }
  }
  // EnvironmentWith lets the later of two entries with the same name win, so the caller's entries
  // must come last to override those above.
  options.environment.insert(options.environment.end(), start.environment.begin(),
                             start.environment.end());
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  return options;
}
