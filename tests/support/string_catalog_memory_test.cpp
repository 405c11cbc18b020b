// The localization table's loading under a memory limit, in a child process: a language file
// whose parse would need more memory than the process may have leaves no table, and the process
// goes on. Built in the native trees without sanitizers only: AddressSanitizer reserves far more
// address space than such a limit allows.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ESDStringCatalog.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// In the child: loads the table of `folder` with `bytes` of address space, and exits with 0 when
// nothing loaded, 1 when a table did, 2 when the limit could not be set.
[[noreturn]] void LoadUnderAMemoryLimit(const fs::path& folder, rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
  const ESDStringCatalog catalog("en", folder.string());
  std::exit(catalog.entries.is_null() ? 0 : 1);
}

TEST(ESDStringCatalogMemoryTest, AHugeFileLoadsNothingAndTheProcessGoesOnWhateverTheMemoryLimit) {
  // 60 MB of 30 million numbers in an array. Parsed, the array alone takes 480 MB; and the JSON
  // library takes a document apart with memory of its own, inside a destructor, as much again
  // for an array this long, whether its parse failed for want of memory or succeeded. Between
  // them, one limit or another ends a process that parses the file.
  TempDir root;
  const fs::path folder = root.Path() / "x.sdPlugin";
  fs::create_directories(folder);
  {
    std::ofstream file(folder / "en.json", std::ios::binary);
    std::string numbers;
    for (int i = 0; i < 100000; ++i) numbers += "0,";
    file << '[';
    for (int i = 0; i < 300; ++i) file << numbers;
    file << "0]";
    ASSERT_TRUE(file.good());
  }
  for (const rlim_t megabytes : {200, 300, 400, 500, 600, 800, 1000}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    EXPECT_EXIT(LoadUnderAMemoryLimit(folder, megabytes << 20), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
