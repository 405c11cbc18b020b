// Tests of the path text operations and of the plugin-folder search over a fake executable path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ESDPathTools.h"

namespace {

using namespace ESDPathTools;

// Compares path functions that work on text alone, and the search for the plugin folder built over
// an injected query, with tables of inputs and expected results. The query is a fake that fills
// the finder's buffer the way the system would, so Windows and POSIX paths can be tried on any
// machine. From the executable's path the search climbs parent by parent until a name ends in
// ".sdPlugin". A folder once found is kept, while a search without a result is repeated on the
// next call.
struct PathCase {
  std::string input;
  std::string expected;
};

// The accepted texts start with two separators and have at most one more after them. So
// "//server/share" passes, but "//server/share/" does not.
TEST(ESDPathToolsTest, IsShareRootAcceptsServerAndShareOnly) {
  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {"//server", true},
      {"//server/", true},
      {"//server/share", true},
      {"//", true},
      {R"(\\server\share)", true},
      {R"(\\)", true},
      // With a backslash present the forward slash is an ordinary character.
      {R"(\\server/share/dir)", true},
      {"//server/share/", false},
      {"//server/share/dir", false},
      {R"(\\server\share\)", false},
      {R"(\\server\share\dir)", false},
      {"/", false},
      {"/usr", false},
      {"a//b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsShareRoot(c.path), c.expected);
  }
}

// Trailing separators are dropped first, and a text made only of a root stays a root. One
// backslash anywhere makes it the only separator, which is why the last case gives "b/c".
TEST(ESDPathToolsTest, LastPathComponent) {
  const PathCase cases[] = {
      {R"(C:\dir\file.exe)", "file.exe"},
      {R"(C:\dir\sub\)", "sub"},
      {R"(C:\dir\sub\\\)", "sub"},
      {R"(C:\)", R"(C:\)"},
      {"C:", "C:"},
      {"C:/", "C:"},
      {"/", "/"},
      {R"(\\\)", R"(\)"},
      {"/usr/lib/", "lib"},
      {"file.txt", "file.txt"},
      {"", ""},
      {R"(a\b/c)", "b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(LastPathComponent(c.input), c.expected);
  }
}

// The extension runs from the last dot of the last component and includes that dot. Dots in parent
// folders do not count, and a dot with nothing after it gives no extension.
TEST(ESDPathToolsTest, PathExtension) {
  const PathCase cases[] = {
      {R"(C:\dir\archive.tar.gz)", ".gz"},
      {R"(C:\p\x.sdPlugin)", ".sdPlugin"},
      {R"(C:\p\x.sdPlugin\)", ".sdPlugin"},
      {R"(C:\p\.sdPlugin)", ".sdPlugin"},
      {R"(C:\p\name.)", ""},
      {R"(C:\p\noext)", ""},
      {R"(C:\p.d\noext)", ""},
      {R"(C:\)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(PathExtension(c.input), c.expected);
  }
}

// Roots such as "/", "C:/" and "//server/share" are their own parents, so a climb can notice that
// it has arrived. "//server/share/" is no share root, as tested above, and therefore still goes up
// to "//server".
TEST(ESDPathToolsTest, ParentFolder) {
  const PathCase cases[] = {
      {R"(C:\a\b\c.exe)", R"(C:\a\b)"},
      {R"(C:\a\b\)", R"(C:\a)"},
      {R"(C:\a)", R"(C:\)"},
      {"C:/a", R"(C:\)"},
      {R"(C:\)", R"(C:\)"},
      {"C:/", "C:/"},
      {"C:", "C:/"},
      {R"(C:\\x)", R"(C:\)"},
      {"/usr/lib", "/usr"},
      {"/usr", "/"},
      {"/", "/"},
      {R"(\foo)", ""},
      {"foo", ""},
      {"", ""},
      {R"(a\\b)", "a"},
      {"//server", "//server"},
      {"//server/", "//server/"},
      {"//server/share", "//server/share"},
      {"//server/share/dir", "//server/share"},
      {"//server/share/", "//server"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(\\server\share\dir)", R"(\\server\share)"},
      {R"(\\server\share\)", R"(\\server)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ParentFolder(c.input), c.expected);
  }
}

// At the joint one separator is added if there is none, and one is dropped if both sides bring
// one. With a folder given, all forward slashes become backslashes; with an empty folder the
// component comes back unchanged.
TEST(ESDPathToolsTest, JoinPath) {
  const struct {
    std::string folder;
    std::string component;
    std::string expected;
  } cases[] = {
      {R"(C:\p\x.sdPlugin)", "en.json", R"(C:\p\x.sdPlugin\en.json)"},
      {R"(C:\p\)", "en.json", R"(C:\p\en.json)"},
      {R"(C:\p\)", R"(\en.json)", R"(C:\p\en.json)"},
      {R"(C:\p)", R"(\en.json)", R"(C:\p\en.json)"},
      {R"(C:\p\\)", R"(\en.json)", R"(C:\p\\en.json)"},
      {R"(C:\p)", "/sub/en.json", R"(C:\p\sub\en.json)"},
      {"C:/p", "a/b", R"(C:\p\a\b)"},
      {"/opt/x.sdPlugin", "en.json", R"(\opt\x.sdPlugin\en.json)"},
      {"", "a/b", "a/b"},
      {R"(C:\p)", "", R"(C:\p\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " + " + c.component);
    EXPECT_EQ(JoinPath(c.folder, c.component), c.expected);
  }
}

// A stand-in for the system call: writes `path` (truncated to the buffer, zero-terminated
// only when it fits) and returns `result`, counting its calls.
struct FakeExecutablePath {
  // The default of 1 only means success; it is not the length of the path.
  explicit FakeExecutablePath(std::string executablePath, unsigned long written = 1)
      : path(std::move(executablePath)), result(written) {}

  std::string path;
  unsigned long result;
  int calls = 0;
  // Keeps the buffer size offered in each call, so a test can check the size as well as the number
  // of queries.
  std::vector<unsigned long> sizes;

  // The returned function refers to this object, which must outlive the finder using it. In
  // return, later changes to path or result take effect on the next call.
  ExecutablePathQuery Query() {
    return [this](char* buffer, unsigned long size) {
      ++calls;
      sizes.push_back(size);
      // Adds no zero byte after the path. As the result does not give the length either, a short
      // path reads correctly only if the finder's buffer was zeroed beforehand.
      std::memcpy(buffer, path.data(), std::min<std::size_t>(path.size(), size));
      return result;
    };
  }
};

// In the first case "p.exe" and "bin" do not match and "com.a.b.sdPlugin" does. With two plugin
// folders nested, the inner one wins because the climb starts at the bottom.
TEST(PluginFolderFinderTest, FindsNearestPluginFolderAboveTheExecutable) {
  const PathCase cases[] = {
      {R"(C:\P\com.a.b.sdPlugin\bin\p.exe)", R"(C:\P\com.a.b.sdPlugin)"},
      {R"(C:\P\x.sdPlugin\p.exe)", R"(C:\P\x.sdPlugin)"},
      {R"(C:\a.sdPlugin\b.sdPlugin\p.exe)", R"(C:\a.sdPlugin\b.sdPlugin)"},
      {R"(C:\P\x.sdPlugin\\bin\p.exe)", R"(C:\P\x.sdPlugin)"},
      {"/opt/com.a.b.sdPlugin/bin/orvanta-plugin", "/opt/com.a.b.sdPlugin"},
      // The executable's own path is the first candidate; the fake writes no zero byte after it.
      {"/opt/x.sdPlugin", "/opt/x.sdPlugin"},
      {R"(\\server\share\x.sdPlugin\bin\p.exe)", R"(\\server\share\x.sdPlugin)"},
      // The marker is case-sensitive; the search goes on upwards past the look-alike.
      {R"(C:\a.sdPlugin\x.SDPLUGIN\p.exe)", R"(C:\a.sdPlugin)"},
      {R"(C:\P\x.SDPLUGIN\p.exe)", ""},
      // The walk ends at a drive root, the POSIX root, a share root, or a relative path's top.
      {R"(C:\tools\p.exe)", ""},
      {"C:/tools/p.exe", ""},
      {"/usr/bin/orvanta-plugin", ""},
      {R"(\\server\share\bin\p.exe)", ""},
      {"//server/share/bin/p", ""},
      {R"(bin\p.exe)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FakeExecutablePath system(c.input);
    PluginFolderFinder finder(system.Query());
    EXPECT_EQ(finder.FindPluginFolder(), c.expected);
    // One search makes exactly one query, with a buffer of 260 bytes, even when nothing is found.
    EXPECT_EQ(system.sizes, std::vector<unsigned long>{260});
  }
}

// The fake still writes a path that would match, but returns 0. The return value must decide, not
// the buffer.
TEST(PluginFolderFinderTest, FailedQueryFindsNothingWhateverTheBufferHolds) {
  FakeExecutablePath system(R"(C:\P\x.sdPlugin\p.exe)", 0);
  PluginFolderFinder finder(system.Query());
  EXPECT_EQ(finder.FindPluginFolder(), "");
}

TEST(PluginFolderFinderTest, PathFillingTheWholeBufferIsReadToTheBufferEnd) {
  // 260 bytes without a terminating zero, the last of them ending the plugin folder's name.
  const std::string folder = "/" + std::string(250, 'a') + ".sdPlugin";
  // 1 + 250 + 9 characters. The next test step depends on this exact length, so it is asserted
  // first.
  ASSERT_EQ(folder.size(), 260u);
  // The fake cuts the path at the buffer's end, so "/bin/orvanta-plugin" is lost and no zero byte
  // follows. Reading must stop at 260 bytes by count.
  FakeExecutablePath system(folder + "/bin/orvanta-plugin", 260);
  PluginFolderFinder finder(system.Query());
  EXPECT_EQ(finder.FindPluginFolder(), folder);
}

// Goes through a failed query, a good query without a plugin folder, and a match. Neither of the
// first two outcomes may be remembered, hence three calls.
TEST(PluginFolderFinderTest, FailedSearchAsksTheSystemAgain) {
  FakeExecutablePath system(R"(C:\tools\p.exe)", 0);
  PluginFolderFinder finder(system.Query());
  EXPECT_EQ(finder.FindPluginFolder(), "");
  system.result = 1;
  EXPECT_EQ(finder.FindPluginFolder(), "");
  system.path = R"(C:\P\x.sdPlugin\p.exe)";
  EXPECT_EQ(finder.FindPluginFolder(), R"(C:\P\x.sdPlugin)");
  EXPECT_EQ(system.calls, 3);
}

TEST(PluginFolderFinderTest, FoundFolderIsKeptWithoutAskingAgain) {
  FakeExecutablePath system(R"(C:\P\x.sdPlugin\bin\p.exe)");
  PluginFolderFinder finder(system.Query());
  EXPECT_EQ(finder.FindPluginFolder(), R"(C:\P\x.sdPlugin)");
  // A second query would now find a different folder; the unchanged answer and the count of 1 show
  // that none is made.
  system.path = R"(D:\other.sdPlugin\p.exe)";
  EXPECT_EQ(finder.FindPluginFolder(), R"(C:\P\x.sdPlugin)");
  EXPECT_EQ(system.calls, 1);
}

}  // namespace
