// Installing a package (a folder copied, an archive unpacked by cmake), reading its manifest, and
// the start options for a plugin.
#include "PluginLaunch.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "Bound.h"
#include "CompanionRecords.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

nlohmann::json ReadJson(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw PluginFolderError("cannot read " + file.string());
  try {
    return nlohmann::json::parse(stream);
  } catch (const nlohmann::json::exception& error) {
    throw PluginFolderError(file.string() + " is not JSON: " + error.what());
  }
}

std::string StringMember(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

fs::path PackageUnderTest() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set no variable while one is being read.
  const char* named = std::getenv("ORVANTA_PACKAGE_UNDER_TEST");
  if (named == nullptr || *named == '\0') {
    throw PluginFolderError(
        "no package named: ctest names the package under test in ORVANTA_PACKAGE_UNDER_TEST");
  }
  return named;
}

fs::path InstallPackage(const fs::path& package, const fs::path& plugins) {
  fs::create_directories(plugins);
  if (fs::is_directory(package)) {
    fs::path folder = plugins / package.filename();
    fs::copy(package, folder, fs::copy_options::recursive);
    return folder;
  }
  if (!fs::is_regular_file(package)) {
    throw PluginFolderError("no package at " + package.string());
  }
  // The archive is unpacked where no plugin is yet, and must give one folder there.
  const fs::path unpacked = plugins / ".unpacking";
  fs::create_directories(unpacked);
  ChildProcess::Options unpack;
  unpack.argv = {ORVANTA_CMAKE_COMMAND, "-E", "tar", "xf", package.string()};
  unpack.workingDirectory = unpacked;
  unpack.keepOutput = true;
  // In the POSIX locale (that of a bare environment) cmake -E tar reads an archive whose path
  // holds a non-ASCII letter as empty, extracts nothing and succeeds; a UTF-8 locale, which
  // glibc always has, names the path as it is.
  unpack.environment = {{"LC_ALL", "C.UTF-8"}};
  ChildProcess unpacking(unpack);
  if (unpacking.WaitForExit(HangBound(60s)) != 0) {
    throw PluginFolderError("cannot unpack " + package.string() + ": " + unpacking.Output());
  }
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(unpacked)) {
    folders.push_back(entry.path());
  }
  if (folders.size() != 1 || !fs::is_directory(folders[0])) {
    throw PluginFolderError(package.string() + " holds " + std::to_string(folders.size()) +
                            " entries at its root, not one plugin folder");
  }
  fs::path folder = plugins / folders[0].filename();
  fs::rename(folders[0], folder);
  fs::remove(unpacked);
  return folder;
}

ManifestLaunch ReadPluginManifest(const fs::path& folder, bool windows) {
  const nlohmann::json manifest = ReadJson(folder / "manifest.json");
  if (!manifest.is_object()) throw PluginFolderError("manifest.json holds no object");
  // On Windows, "CodePathWin" takes the place of "CodePath" where there is one.
  std::string code = StringMember(manifest, "CodePath");
  if (const std::string windowsCode = StringMember(manifest, "CodePathWin");
      windows && !windowsCode.empty()) {
    code = windowsCode;
  }
  if (code.empty()) throw PluginFolderError("the manifest names no executable (\"CodePath\")");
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
      options.environment.emplace_back(standin::kRecordsVariable, start.companionRecords.string());
    }
  } else {
    // The shell finds the companion on the search path that WINEPATH extends, as an installed
    // companion is found, never in the plugin folder.
    options.argv = {start.wine.string(), start.executable.string()};
    options.environment = WineEnvironment();
    if (!start.winePrefix.empty())
      options.environment.emplace_back("WINEPREFIX", start.winePrefix.string());
    options.environment.emplace_back(
        "WINEPATH", start.companionFolder.empty() ? "" : WinePath(start.companionFolder));
    if (!start.companionRecords.empty()) {
      options.environment.emplace_back(standin::kRecordsVariable, WinePath(start.companionRecords));
    }
  }
  options.environment.insert(options.environment.end(), start.environment.begin(),
                             start.environment.end());
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  return options;
}
