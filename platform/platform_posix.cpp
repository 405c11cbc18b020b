// POSIX implementation of the platform calls (the native Linux build).
#include "Platform.h"

#include <spawn.h>
#include <unistd.h>
#include <csignal>
#include <mutex>
#include <vector>

#include "WindowsCommandLine.h"

// POSIX leaves declaring environ to the program; <unistd.h> declares it only for some feature
// macros.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace platform {
namespace {

// Companions are never waited for, so let the kernel reap them: with SIGCHLD ignored no
// zombie is left behind. The child gets the default disposition back (see StartProgram).
void ReapChildrenAutomatically() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    action.sa_flags = SA_NOCLDWAIT;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
  });
}

}  // namespace

void StartProgram(const std::string& program, const std::string& parameters) {
  ReapChildrenAutomatically();

  const std::vector<std::string> arguments = SplitWindowsArguments(parameters);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGPIPE);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &noneBlocked);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  // The companion must not hold the host connection's socket or any other descriptor of ours.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) == 0) {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawnattr_destroy(&attributes);
}

unsigned long ExecutablePath(char* buffer, unsigned long size) {
  if (buffer == nullptr || size == 0) return 0;
  const ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
  if (length <= 0) return 0;
  buffer[length] = '\0';
  return static_cast<unsigned long>(length);
}

std::string NativeFilePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace platform
