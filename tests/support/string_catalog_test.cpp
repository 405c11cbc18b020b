// Tests of loading the localization table from language files in a temporary plugin folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ESDStringCatalog.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// A fresh x.sdPlugin folder per test, in a temporary folder removed afterwards.
class ESDStringCatalogTest : public testing::Test {
 protected:
  // The stream in WriteFile makes no folders, so the plugin folder has to exist before a test
  // writes its first file there.
  void SetUp() override { fs::create_directories(pluginFolder); }

  // Binary mode keeps line ends and a byte-order mark as the case spells them, and truncation lets
  // a loop write one name again with nothing left of a longer earlier case. A failed ASSERT_TRUE
  // returns from this helper alone: the calling test is marked failed but runs on.
  static void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    ASSERT_TRUE(file.good()) << path;
  }

  // A name may hold a subfolder, as in "sub/en.json", if the test has created that folder first.
  void WriteLanguageFile(const std::string& name, const std::string& content) {
    WriteFile(pluginFolder / name, content);
  }

  std::string Folder() const { return pluginFolder.string(); }

  // Has to stay declared before pluginFolder, whose initializer calls root.Path(): members are
  // initialized in the order of their declaration.
  TempDir root;
  const fs::path pluginFolder = root.Path() / "x.sdPlugin";
};

TEST_F(ESDStringCatalogTest, LoadsOnlyALocalizationObjectFromOneWholeDocument) {
  const struct {
    const char* name;
    std::string content;
    const char* expected;  // JSON text of `entries`; "null" when nothing loads
  } cases[] = {
      {"good file", R"({"Version":2,"Localization":{"Open":"Öffnen","n":1}})",
       R"({"Open":"Öffnen","n":1})"},
      {"empty object", R"({"Localization":{}})", "{}"},
      {"trailing whitespace", "{\"Localization\":{\"a\":\"b\"}}\r\n\t \n", R"({"a":"b"})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"Localization\":{\"a\":\"b\"}}", R"({"a":"b"})"},
      {"string member", R"({"Localization":"a"})", "null"},
      {"array member", R"({"Localization":[{"a":"b"}]})", "null"},
      {"null member", R"({"Localization":null})", "null"},
      {"number member", R"({"Localization":1})", "null"},
      {"array root", R"([{"Localization":{"a":"b"}}])", "null"},
      {"nested below another member", R"({"Strings":{"Localization":{"a":"b"}}})", "null"},
      {"lower-case member name", R"({"localization":{"a":"b"}})", "null"},
      {"second value after the document", R"({"Localization":{"a":"b"}} {"x":1})", "null"},
      {"text after the document", R"({"Localization":{"a":"b"}}x)", "null"},
      {"syntax error", R"({"Localization":{"a":"b"})", "null"},
      {"empty file", "", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLanguageFile("en.json", c.content);
    const ESDStringCatalog catalog("en", Folder());
    // Parsing "null" gives a null value, so one comparison serves both outcomes. It also keeps an
    // empty table, "{}", apart from no table, which a check of the number of entries would not.
    EXPECT_EQ(catalog.entries, nlohmann::json::parse(c.expected));
  }
}

TEST_F(ESDStringCatalogTest, LoadsATableOfAnyDepth) {
  const std::size_t depth = 200000;
  // Opens and closes 200000 arrays inside one another, then adds an ordinary entry behind them,
  // which is there only if the parser came through the whole nesting.
  WriteLanguageFile("en.json", R"({"Localization":{"deep":)" + std::string(depth, '[') +
                                   std::string(depth, ']') + R"(,"Open":"Open"}})");
  const ESDStringCatalog catalog("en", Folder());
  ASSERT_TRUE(catalog.entries.is_object());
  EXPECT_EQ(catalog.entries.at("Open"), "Open");
  // Looks at the outermost array's type alone: comparing the nested value as a whole would recurse
  // once per level and could exhaust the stack.
  EXPECT_TRUE(catalog.entries.at("deep").is_array());
}

TEST_F(ESDStringCatalogTest, AFileLargerThanTheLargestReadLoadsNothing) {
  const std::string document = R"({"Localization":{"a":"b"}})";
  const struct {
    const char* name;
    std::size_t size;
    const char* expected;
  } cases[] = {
      {"exactly the largest size", kLargestLanguageFile, R"({"a":"b"})"},
      {"one byte more", kLargestLanguageFile + 1, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pads with spaces, which JSON allows after a document, so that the cases differ in size
    // alone. The document has 26 bytes, and 26 + (size - 26) is exactly the size wanted; the
    // unsigned subtraction needs a size of at least 26.
    WriteLanguageFile("en.json", document + std::string(c.size - document.size(), ' '));
    EXPECT_EQ(ESDStringCatalog("en", Folder()).entries, nlohmann::json::parse(c.expected));
  }
}

TEST_F(ESDStringCatalogTest, MissingFileLoadsNothing) {
  // With a good English file present, falling back to it for "de" would show as a loaded table.
  WriteLanguageFile("en.json", R"({"Localization":{"a":"b"}})");
  EXPECT_TRUE(ESDStringCatalog("de", Folder()).entries.is_null());
  EXPECT_TRUE(
      ESDStringCatalog("en", (root.Path() / "missing.sdPlugin").string()).entries.is_null());
}

TEST_F(ESDStringCatalogTest, FileIsNamedAfterTheLanguageCode) {
  WriteLanguageFile("en.json", R"({"Localization":{"a":"en"}})");
  WriteLanguageFile("pt-BR.json", R"({"Localization":{"a":"pt-BR"}})");
  WriteLanguageFile("zh_CN.json", R"({"Localization":{"a":"zh_CN"}})");
  for (const std::string code : {"en", "pt-BR", "zh_CN"}) {
    SCOPED_TRACE(code);
    // Each file's entry holds its own code, so a table read from another language's file would
    // differ. The parentheses around the expected value keep the macro from splitting it at the
    // comma within the braces.
    EXPECT_EQ(ESDStringCatalog(code, Folder()).entries, (nlohmann::json{{"a", code}}));
  }
}

TEST_F(ESDStringCatalogTest, EmptyLanguageCodeOpensNoFile) {
  // The name that an empty code would give once the extension is added, so a lookup that went
  // ahead would find a table.
  WriteLanguageFile(".json", R"({"Localization":{"a":"b"}})");
  EXPECT_TRUE(ESDStringCatalog("", Folder()).entries.is_null());
}

TEST_F(ESDStringCatalogTest, NoPluginFolderOpensNoFile) {
  // Without a folder the file name alone would be looked up in the current directory.
  WriteLanguageFile("en.json", R"({"Localization":{"a":"b"}})");
  const fs::path previous = fs::current_path();
  fs::current_path(pluginFolder);
  const ESDStringCatalog catalog("en", "");
  // The current directory belongs to the whole process, so it is put back before the check, and
  // before the temporary folder is removed.
  fs::current_path(previous);
  EXPECT_TRUE(catalog.entries.is_null());
}

TEST_F(ESDStringCatalogTest, LanguageCodeCannotReachFilesOutsideThePluginFolder) {
  // A valid table one level above the plugin folder: a code that reached it would load entries, so
  // a null result is not merely that of a missing or bad file.
  WriteFile(root.Path() / "secret.json", R"({"Localization":{"secret":"yes"}})");
  WriteLanguageFile("en.json", R"({"Localization":{"a":"b"}})");
  // A file in a folder below the plugin folder, which a code with a separator and no dot names.
  fs::create_directories(pluginFolder / "sub");
  WriteLanguageFile("sub/en.json", R"({"Localization":{"sub":"yes"}})");
  // The explicit length 8 keeps the NUL in "en.json\0". A C file call stops reading a name there,
  // so it would open the existing en.json and ignore an extension added behind it.
  const std::string codes[] = {
      "../secret",
      R"(..\secret)",
      "en/../../secret",
      (root.Path() / "secret").string(),
      std::string("en.json\0", 8),
      "sub/en",
      R"(sub\en)",
  };
  for (const auto& code : codes) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(ESDStringCatalog(code, Folder()).entries.is_null());
  }
}

TEST(IsSafeLanguageCodeTest, AllowsOnlyAsciiLettersDigitsHyphensAndUnderscores) {
  const struct {
    // A std::string rather than a C string, so that a case can hold a NUL: "en\0x" with length 4
    // is tested with all four characters, not as "en".
    std::string code;
    bool expected;
  } cases[] = {
      {"en", true},
      {"EN", true},
      {"pt-BR", true},
      {"zh_CN", true},
      {"es-419", true},
      {"", false},
      {"..", false},
      {"../secret", false},
      {R"(..\secret)", false},
      {"/etc/x", false},
      {R"(C:\x)", false},
      {"C:x", false},
      {"en.json", false},
      {"en ", false},
      {std::string("en\0x", 4), false},
      {"\xC3\xA9n", false},  // UTF-8 letter outside ASCII
      // Near a device name, but none: Windows opens these as files.
      {"COM", true},
      {"COM10", true},
      {"LPT", true},
      {"CONS", true},
      {"NULL", true},
      {"AUX1", true},
      {"com1-x", true},
      {"xcon", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsSafeLanguageCode(c.code), c.expected);
  }
}

// Windows opens a device for these names whatever extension follows, so "COM1.json" would wait
// on a serial port instead of failing. Every name, in every mix of letter case, is refused.
TEST(IsSafeLanguageCodeTest, RefusesEveryWindowsDeviceNameInAnyLetterCase) {
  std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
  for (const char* stem : {"COM", "LPT"}) {
    // Ten digits for each of two stems, with the four plain names, make 24 devices; 0 is among the
    // digits.
    for (char digit = '0'; digit <= '9'; ++digit) devices.push_back(stem + std::string(1, digit));
  }
  for (const std::string& device : devices) {
    // Each letter upper or lower: every one of the 2^letters spellings.
    const size_t letters = 3;
    // Bit i of the mask lowers letter i: for "COM1", mask 5 (binary 101) gives "cOm1". Eight masks
    // cover the three letters, and the digit at index 3 stays as it is.
    for (unsigned mask = 0; mask < (1u << letters); ++mask) {
      std::string code = device;
      for (size_t i = 0; i < letters; ++i) {
        // Right only for an upper-case ASCII letter, which holds because each spelling starts as a
        // fresh copy of the upper-case name: 'C' - 'A' + 'a' is 'c'.
        if (mask & (1u << i)) code[i] = static_cast<char>(code[i] - 'A' + 'a');
      }
      SCOPED_TRACE(code);
      EXPECT_FALSE(IsSafeLanguageCode(code));
    }
  }
}

}  // namespace
