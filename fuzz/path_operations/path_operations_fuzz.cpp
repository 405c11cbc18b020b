// Fuzz target: the path text operations and the upward search for the plugin folder. The input
// is one path; for JoinPath it is cut at its first NUL byte into a folder and a component.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ESDPathTools.h"
#include "FuzzSupport.h"

namespace {

using fuzz::Require;
namespace paths = ESDPathTools;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The parent is the path itself (a root), or shorter than the path, so the upward walk ends.
// Two outputs are not plain prefixes of the path: a drive written with a forward slash gets a
// backslash root (C:/a gives C:\), and a path without separators that ends in a colon gets its
// forward-slash root (C: gives C:/, whose parent is itself).
void CheckParentFolder(const std::string& path) {
  const std::string parent = paths::ParentFolder(path);
  const bool noSeparator = path.find_first_of("\\/") == std::string::npos;
  if (noSeparator && EndsWith(path, ":")) {
    Require(parent == path + "/", "a bare drive gives its forward-slash root");
    Require(paths::ParentFolder(parent) == parent, "a drive root is its own parent");
    return;
  }
  Require(parent == path || parent.size() < path.size(), "the parent is the path or shorter");
  std::string asWritten = parent;
  if (EndsWith(parent, ":\\") && path.find('\\') == std::string::npos) asWritten.back() = '/';
  Require(StartsWith(path, asWritten), "the parent is a leading part of the path");
}

// The walk from `path` reaches a root or the empty string in at most one step per character.
void CheckWalkEnds(const std::string& path) {
  std::string current = path;
  for (std::size_t steps = 0; steps <= path.size() + 1; ++steps) {
    const std::string parent = paths::ParentFolder(current);
    if (parent.empty() || parent == current) return;
    current = parent;
  }
  Require(false, "the upward walk ends");
}

void CheckComponents(const std::string& path) {
  const std::string name = paths::LastPathComponent(path);
  Require(name.size() <= path.size(), "the last component is no longer than the path");
  const std::string extension = paths::PathExtension(path);
  Require(extension.empty() ||
              (extension.size() >= 2 && extension[0] == '.' && EndsWith(name, extension) &&
               extension.find('.', 1) == std::string::npos),
          "an extension is the last component's text from its last full stop, the stop included");
}

// Exactly one separator is taken away or put in at the joint; every forward slash becomes a
// backslash; the folder's and the component's own characters are kept.
void CheckJoinPath(const std::string& folder, const std::string& component) {
  const std::string joined = paths::JoinPath(folder, component);
  if (folder.empty()) {
    Require(joined == component, "an empty folder gives the component untouched");
    return;
  }
  const bool folderEnds = IsSeparator(folder.back());
  const bool componentStarts = !component.empty() && IsSeparator(component.front());
  const std::string rest = folderEnds && componentStarts ? component.substr(1) : component;
  const std::string joint = folderEnds || componentStarts ? "" : "\\";
  Require(joined == Backslashed(folder) + joint + Backslashed(rest),
          "the join keeps one separator at the joint and converts forward slashes");
}

// The search over a fake executable path: it ends, finds only a leading part of the path that
// ends in ".sdPlugin", caches a find, and asks again after a miss.
void CheckPluginFolderSearch(const std::string& executable) {
  int queries = 0;
  paths::PluginFolderFinder finder([&](char* buffer, unsigned long size) -> unsigned long {
    ++queries;
    const std::size_t written = std::min<std::size_t>(executable.size(), size);
    std::memcpy(buffer, executable.data(), written);
    return static_cast<unsigned long>(written);
  });
  const std::string found = finder.FindPluginFolder();
  const std::string seen = executable.substr(0, std::min<std::size_t>(executable.size(), 260));
  const std::string visible = seen.substr(0, seen.find('\0'));
  Require(
      found.empty() || (StartsWith(visible, found) && paths::PathExtension(found) == ".sdPlugin"),
      "a plugin folder is a leading part of the executable's path named *.sdPlugin");
  Require(finder.FindPluginFolder() == found, "the search gives the same answer twice");
  Require(queries == (found.empty() ? 2 : 1),
          "a found folder is cached; a miss asks the system again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::AsText(data, size);
  CheckParentFolder(path);
  CheckWalkEnds(path);
  CheckComponents(path);
  const std::size_t cut = path.find('\0');
  CheckJoinPath(path.substr(0, cut), cut == std::string::npos ? "" : path.substr(cut + 1));
  CheckPluginFolderSearch(path);
  paths::IsShareRoot(path);
  return 0;
}
