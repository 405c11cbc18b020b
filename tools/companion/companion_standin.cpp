// Stand-in for the companion program: records each start as one line of the log file named by
// ORVANTA_STANDIN_LOG (in the format of LaunchRecord.h), then exits.
// With ORVANTA_STANDIN_CLOCK set, the line also holds the CLOCK_MONOTONIC time in nanoseconds
// at which main was entered (the benchmarks time starts by it).
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "LaunchRecord.h"

int main(int argc, char* argv[]) {
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread, and nothing here sets the environment.
  const char* logPath = std::getenv(standin::kLogVariable);
  if (logPath == nullptr) return 2;

  standin::LaunchRecord record;
  char cwd[4096] = {};
  if (getcwd(cwd, sizeof cwd) != nullptr) record.workingDirectory = cwd;
  for (int i = 1; i < argc; ++i) record.arguments.emplace_back(argv[i]);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): as above.
  if (std::getenv(standin::kClockVariable) != nullptr) {
    record.clockNanoseconds = started.tv_sec * 1000000000LL + started.tv_nsec;
  }
  const std::string line = standin::FormatLaunchRecord(record);

  // One append of the whole line, so concurrent starts never interleave.
  const int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 3;
  const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  return written == static_cast<ssize_t>(line.size()) ? 0 : 4;
}
