// Text operations on file-system paths, and the search for the plugin's own folder.
#pragma once

#include <functional>
#include <string>

/// Paths are 8-bit text. A path's separator is the backslash when it holds one anywhere, and the
/// forward slash otherwise: IsShareRoot, LastPathComponent and ParentFolder treat only that one
/// as a separator, so in a path that holds a backslash the forward slash is an ordinary
/// character. JoinPath alone takes either at the joint and writes backslashes. Apart from asking
/// once for the executable's path, nothing here touches the file system: no existence tests, no
/// "." or ".." resolution, no case folding. Every operation accepts every input.
namespace ESDPathTools {

/// True for a network server or share root: \\server, \\server\, \\server\share, a bare \\,
/// and the same written with forward slashes.
bool IsShareRoot(const std::string& path);

/// The last file or folder name of `path`, trailing separators ignored. A path without any
/// separator, a drive root such as C:\ and a lone separator come back unchanged.
std::string LastPathComponent(const std::string& path);

/// The extension of the last component, full stop included, or "" when it has none.
std::string PathExtension(const std::string& path);

/// The folder that contains `path`: `path` itself for a drive or share root, "/" for a
/// top-level POSIX path, "" when there is no parent.
std::string ParentFolder(const std::string& path);

/// `component` appended to `folder` with one backslash at the joint; every forward slash of
/// the result becomes a backslash. An empty `folder` gives `component` untouched.
std::string JoinPath(const std::string& folder, const std::string& component);

/// The nearest folder above the running executable whose name ends in ".sdPlugin"
/// (case-sensitive), without a trailing separator, or "" when there is none.
std::string FindPluginFolder();

/// Writes the running executable's path into `buffer` of `size` bytes and returns the number
/// of characters written, 0 on failure.
using ExecutablePathQuery = std::function<unsigned long(char* buffer, unsigned long size)>;

/// The plugin-folder search over a given executable-path query, with its own cache: the first
/// folder found is kept and returned from then on without asking again; a failed search
/// leaves the cache empty, so the next call searches afresh. Filling the cache is not locked.
class PluginFolderFinder {
 public:
  explicit PluginFolderFinder(ExecutablePathQuery query);

  /// The nearest ".sdPlugin" folder above the queried path, or "".
  std::string FindPluginFolder();

 private:
  ExecutablePathQuery query;
  std::string cachedFolder;
};

}  // namespace ESDPathTools
