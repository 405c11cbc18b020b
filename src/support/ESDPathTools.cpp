// The path operations on text, by the path's one separator, and the upward search with its cache.
#include "ESDPathTools.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Platform.h"

namespace ESDPathTools {
namespace {

constexpr char kBackslash = '\\';
constexpr char kSlash = '/';
constexpr unsigned long kPathBufferSize = 260;
constexpr std::string_view kPluginFolderExtension = ".sdPlugin";

// A path that holds a backslash anywhere uses only the backslash; a forward slash in it is an
// ordinary character. Other paths use the forward slash.
char SeparatorOf(const std::string& path) {
  return path.find(kBackslash) != std::string::npos ? kBackslash : kSlash;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Never shortens below one character, so a lone separator stays a lone separator.
std::string StripTrailingSeparators(std::string text, char separator) {
  while (text.size() > 1 && text.back() == separator) text.pop_back();
  return text;
}

bool IsSeparatorChar(char c) { return c == kBackslash || c == kSlash; }

}  // namespace

bool IsShareRoot(const std::string& path) {
  const char separator = SeparatorOf(path);
  if (path.size() < 2 || path[0] != separator || path[1] != separator) return false;
  const std::string rest = path.substr(2);
  return rest.find(separator) == rest.rfind(separator);
}

std::string LastPathComponent(const std::string& path) {
  if (path.find_first_of("\\/") == std::string::npos) return path;
  const char separator = SeparatorOf(path);
  if (separator == kBackslash && EndsWith(path, ":\\")) return path;
  std::string stripped = StripTrailingSeparators(path, separator);
  if (stripped.size() == 1 && stripped[0] == separator) return stripped;
  const auto last = stripped.rfind(separator);
  if (last == std::string::npos) return stripped;
  return stripped.substr(last + 1);
}

std::string PathExtension(const std::string& path) {
  const std::string name = LastPathComponent(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
  return name.substr(dot);
}

std::string ParentFolder(const std::string& path) {
  const char separator = SeparatorOf(path);
  if (EndsWith(path, std::string{':', separator})) return path;
  if (IsShareRoot(path)) return path;

  const std::string stripped = StripTrailingSeparators(path, separator);
  const auto last = stripped.rfind(separator);
  if (last == std::string::npos) {
    if (!stripped.empty() && stripped.back() == ':') return stripped + separator;
    return std::string();
  }

  std::string parent = path.substr(0, last);
  // Doubled separators after a drive leave its root behind, as in C:\\x.
  if (EndsWith(parent, ":\\")) return parent;
  // A drive's root is written with a backslash even in a forward-slash path.
  if (!parent.empty() && parent.back() == ':') return parent + kBackslash;
  std::string trimmed = StripTrailingSeparators(parent, separator);
  if (trimmed.empty() && separator == kSlash) return std::string(1, kSlash);
  return trimmed;
}

std::string JoinPath(const std::string& folder, const std::string& component) {
  if (folder.empty()) return component;
  const bool folderEnds = IsSeparatorChar(folder.back());
  const bool componentStarts = !component.empty() && IsSeparatorChar(component.front());

  std::string joined;
  if (folderEnds && componentStarts) {
    joined = folder + component.substr(1);
  } else if (!folderEnds && !componentStarts) {
    joined = folder + kBackslash + component;
  } else {
    joined = folder + component;
  }
  std::replace(joined.begin(), joined.end(), kSlash, kBackslash);
  return joined;
}

PluginFolderFinder::PluginFolderFinder(ExecutablePathQuery executablePathQuery)
    : query(std::move(executablePathQuery)) {}

std::string PluginFolderFinder::FindPluginFolder() {
  if (!cachedFolder.empty()) return cachedFolder;

  char buffer[kPathBufferSize] = {};
  if (query(buffer, kPathBufferSize) == 0) return std::string();
  // A path that did not fit is used as the system truncated it, and may lack the zero byte.
  const char* const end = std::find(buffer, buffer + kPathBufferSize, '\0');
  std::string candidate(static_cast<const char*>(buffer), end);

  while (!candidate.empty()) {
    if (candidate == "/" || EndsWith(candidate, ":\\")) break;
    if (PathExtension(candidate) == kPluginFolderExtension) {
      cachedFolder = candidate;
      return cachedFolder;
    }
    std::string parent = ParentFolder(candidate);
    if (parent == candidate) break;
    candidate = std::move(parent);
  }
  return std::string();
}

std::string FindPluginFolder() {
  // Created once, also when two threads make the first call together.
  static PluginFolderFinder finder(platform::ExecutablePath);
  return finder.FindPluginFolder();
}

}  // namespace ESDPathTools
