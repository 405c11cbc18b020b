// Stand-in for the companion program: records each start as one line of the log file named by
// ORVANTA_STANDIN_LOG (in the format of LaunchRecord.h), then exits.
// With ORVANTA_STANDIN_CLOCK set, the line also ends in clock=<hex>: the CLOCK_MONOTONIC time in
// nanoseconds, as decimal text, at which main was entered (the benchmarks time starts by it).
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "LaunchRecord.h"

int main(int argc, char* argv[]) {
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  const char* logPath = std::getenv("ORVANTA_STANDIN_LOG");
  if (logPath == nullptr) return 2;

  char cwd[4096] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';

  std::string line = standin::LaunchRecord(cwd, argc, argv);
  if (std::getenv("ORVANTA_STANDIN_CLOCK") != nullptr) {
    const long long nanoseconds = started.tv_sec * 1000000000LL + started.tv_nsec;
    standin::AppendField(line, "clock", std::to_string(nanoseconds).c_str());
  }
  line += '\n';

  // One append of the whole line, so concurrent starts never interleave.
  const int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 3;
  const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  return written == static_cast<ssize_t>(line.size()) ? 0 : 4;
}
