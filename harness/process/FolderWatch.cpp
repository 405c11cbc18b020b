// Process harness: file opens in watched folders, from inotify.
#include "FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

// Registers one inotify watch per folder on a single non-blocking descriptor and turns the queued
// kernel events into file paths on request. The constructor pairs each watch number with its
// folder, because an event carries only that number and a bare file name; Opened drains the queue
// and joins the two.
FolderWatch::FolderWatch(const std::vector<fs::path>& folders)
    : descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor < 0) throw std::runtime_error("cannot start watching folders");
  for (const fs::path& folder : folders) {
    const int watch = inotify_add_watch(descriptor, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    if (watch < 0) {
      // Saved before close can overwrite errno. The destructor does not run when a constructor
      // throws, so the descriptor is closed here.
      const int error = errno;
      close(descriptor);
      throw std::runtime_error("cannot watch " + folder.string() + ": " +
                               std::system_category().message(error));
    }
    watches.emplace_back(watch, folder);
  }
}

FolderWatch::~FolderWatch() { close(descriptor); }

std::vector<fs::path> FolderWatch::Opened() {
  std::vector<fs::path> opened;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t size = read(descriptor, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0 && errno == EAGAIN) return opened;
    if (size <= 0) throw std::runtime_error("cannot read the folder watch's events");
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length: a 16-byte header with len 16 puts the next one 32 bytes on.
      // Advancing first keeps the continue below from looping forever.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0)
        throw std::runtime_error("the folder watch lost events");
      if ((event->mask & IN_OPEN) == 0 || (event->mask & IN_ISDIR) != 0 || event->len == 0) {
        continue;
      }
      for (const auto& [watch, folder] : watches) {
        if (watch == event->wd) {
          opened.push_back(folder / event->name);
          break;
        }
      }
    }
  }
}
