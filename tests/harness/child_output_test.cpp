// The process harness's output check judged: what a started program writes, to either stream, is
// its output, and what a process it started writes to the same streams is not, but is kept with
// that process's id and name. For the native program, and for the Windows one under Wine, where
// the started .exe runs in the very process started and each process it starts is a Linux
// process that inherits its standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Bound.h"
#include "ChildProcess.h"
#include "Processes.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The line the loader once wrote to the plugin's standard error when, by every sign, a companion's
// Wine process ended (the loader then ends its process with status 127; the plugin's was 0), in
// the loader's own format.
const std::string kLoaderLine =
    "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion "
    "`ns != LM_ID_BASE || i == nloaded' failed!";

enum class Writer {
  kNative,  ///< output_writer of this tree.
  kWine,    ///< output_writer.exe of the MinGW tree, under Wine.
};

void PrintTo(Writer writer, std::ostream* out) {
  *out << (writer == Writer::kWine ? "Wine" : "Native");
}

std::vector<Writer> WritersOfThisProgram() {
  std::vector<Writer> writers = {Writer::kNative};
  if (std::string(ORVANTA_WINE_WRITER).empty()) return writers;
  writers.push_back(Writer::kWine);
  return writers;
}

// "Native" or "Wine": the last part of a test's name, which says what it ran.
std::string WriterName(const ::testing::TestParamInfo<Writer>& param) {
  return param.param == Writer::kWine ? "Wine" : "Native";
}

// A long output shown by its size and its start, so that a failure stays readable.
std::string Shown(const std::string& output) {
  const std::size_t shown = 200;
  return std::to_string(output.size()) + " bytes: " + output.substr(0, shown) +
         (output.size() > shown ? "…" : "");
}

class ChildOutputTest : public ::testing::TestWithParam<Writer> {
 protected:
  // The processes the writer starts are handed to this one when the writer ends, as the
  // end-to-end tests' companions are, so that a test can find them.
  static void SetUpTestSuite() { AdoptOrphanedDescendants(); }

  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(Program()))
        << Program() << " has not been built: cmake --workflow --preset windows";
  }
  // The processes the writer started stay this process's children, ended or not, until they
  // are reaped here, however the test ended.
  void TearDown() override {
    EXPECT_TRUE(WaitForDescendantsToEnd(ShortName(), wait)) << ShortName() << " still running";
  }

  [[nodiscard]] bool UnderWine() const { return GetParam() == Writer::kWine; }
  [[nodiscard]] fs::path Program() const {
    return UnderWine() ? ORVANTA_WINE_WRITER : ORVANTA_NATIVE_WRITER;
  }
  // The kernel's short name of the writer's processes: at most 15 bytes of its file name.
  [[nodiscard]] std::string ShortName() const {
    return Program().filename().string().substr(0, 15);
  }

  // Starts the writer with `items` (output_writer_posix.cpp lists them).
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& items) {
    ChildProcess::Options options;
    options.keepOutput = true;
    if (UnderWine()) {
      options.argv = {ORVANTA_WINE, Program().string()};
      options.environment = WineEnvironment();
      options.environment.push_back({"WINEPREFIX", ORVANTA_WINEPREFIX});
    } else {
      options.argv = {Program().string()};
    }
    options.argv.insert(options.argv.end(), items.begin(), items.end());
    return std::make_unique<ChildProcess>(options);
  }

  TempDir dir;
  // Wine's programs start slower, a prefix's first one by seconds.
  std::chrono::milliseconds wait = HangBound(UnderWine() ? 60s : 10s);
};

// Every byte the program writes is its output once it has exited, in the order written, however
// much it writes; and no other process wrote.
TEST_P(ChildOutputTest, WhatTheProgramWritesIsItsOutput) {
  const struct {
    const char* what;
    std::vector<std::string> items;
    std::string expected;
  } cases[] = {
      {"one byte to standard error", {"err:x"}, "x"},
      {"one byte to standard output", {"out:x"}, "x"},
      {"both streams, in the order written", {"out:1", "err:2", "out:3", "line:4"}, "1234\n"},
      // Far more than the socket holds: the child goes on only while the harness reads.
      {"a megabyte", {"bulk:1000000"}, std::string(1000000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto child = Start(c.items);
    ASSERT_EQ(child->WaitForExit(wait), 0);
    const std::string output = child->Output();
    EXPECT_TRUE(output == c.expected)
        << "its output, " << Shown(output) << "\nexpected " << Shown(c.expected);
    EXPECT_EQ(child->OthersOutput(), "");
  }
}

// The program writes nothing; a process it started writes the loader's line and ends before it.
// The line is not the program's output, but the other's, with the id and name of that process:
// this process's one descendant of the program's name once the program is gone.
TEST_P(ChildOutputTest, WhatAProcessTheProgramStartedWritesIsOthersOutput) {
  const auto child = Start({"start", "line:" + kLoaderLine});
  ASSERT_EQ(child->WaitForExit(wait), 0);
  EXPECT_EQ(child->Output(), "");

  const std::vector<OtherWriter> others = child->Others();
  ASSERT_EQ(others.size(), 1u) << child->OthersOutput();
  EXPECT_EQ(others[0].bytes, kLoaderLine + "\n");
  std::vector<pid_t> started;
  for (const ProcessEntry& process : Descendants()) {
    if (process.name == ShortName()) started.push_back(process.pid);
  }
  ASSERT_EQ(started.size(), 1u) << "processes named " << ShortName();
  EXPECT_EQ(others[0].pid, started[0]);
  EXPECT_NE(others[0].pid, child->Pid());
  EXPECT_EQ(others[0].name, ShortName());
  EXPECT_EQ(child->OthersOutput(),
            "[pid " + std::to_string(started[0]) + " " + ShortName() + "] " + kLoaderLine + "\n");
}

INSTANTIATE_TEST_SUITE_P(, ChildOutputTest, ::testing::ValuesIn(WritersOfThisProgram()),
                         WriterName);

}  // namespace
