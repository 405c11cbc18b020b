// Process harness: which files are opened in a few folders, seen from outside every process,
// through the kernel's inotify events. Linux only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// Watches folders for files being opened, by any process: a native program's opens and a
/// Windows program's under Wine (whose server opens the files its programs ask for) alike.
/// Only successful opens are seen, and only of files directly in a watched folder: not of the
/// folders themselves, nor of files in their subfolders.
class FolderWatch {
 public:
  /// Starts watching `folders`; opens from then on are seen.
  explicit FolderWatch(const std::vector<std::filesystem::path>& folders);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// The files opened since the previous call (or since the watch began), one entry per open,
  /// in the order the kernel reported them. An open that has returned to the program that made
  /// it is in the list. Throws when the kernel dropped events.
  std::vector<std::filesystem::path> Opened();

 private:
  int descriptor = -1;
  std::vector<std::pair<int, std::filesystem::path>> watches;
};
