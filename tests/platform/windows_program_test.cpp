// Tests of the Windows programs as built: the code page their manifest sets, the version
// information and manifest the plugin executable carries, and COM on the thread that starts
// the companion.
#include <windows.h>
// The headers below build on <windows.h>.
#include <objbase.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"

namespace {

// This test program carries the plugin's manifest, so it runs with the plugin's code page.
TEST(WindowsProgramTest, RunsWithTheUtf8CodePageSoNarrowTextIsUtf8) {
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));

  // What the narrow calls do with text: convert through that code page. Accents, CJK and a
  // character outside the Basic Multilingual Plane come out as their UTF-8 bytes.
  const wchar_t* wide = L"h\u00e9llo \u65e5\u672c \U0001F600";
  char narrow[64] = {};
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  EXPECT_EQ(std::string(narrow, length > 0 ? static_cast<std::size_t>(length - 1) : 0),
            "h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
}

// orvanta-plugin.exe opened as data, as Explorer and the installer read it.
class PluginExecutableTest : public ::testing::Test {
 protected:
  HMODULE module = nullptr;

  void SetUp() override {
    module = LoadLibraryExA(ORVANTA_PLUGIN_EXECUTABLE, nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot open " << ORVANTA_PLUGIN_EXECUTABLE;
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }

  // The bytes of resource `id` of `type`; empty when there is none.
  std::string Resource(LPCSTR type, WORD id) const {
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
  }
};

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names) {
  auto* list = reinterpret_cast<std::vector<ULONG_PTR>*>(names);
  list->push_back(IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0});
  return TRUE;
}

BOOL CALLBACK CountLanguage(HMODULE, LPCSTR, LPCSTR, WORD, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST_F(PluginExecutableTest, CarriesExactlyTheProjectManifestAsResourceOne) {
  // One manifest, id 1 (the one Windows reads at process start), in one language: a second
  // one, such as a toolchain's default manifest, would make it unclear which is in force.
  std::vector<ULONG_PTR> names;
  EnumResourceNamesA(module, MAKEINTRESOURCEA(24), CollectName, reinterpret_cast<LONG_PTR>(&names));
  EXPECT_EQ(names, std::vector<ULONG_PTR>{1});
  int languages = 0;
  EnumResourceLanguagesA(module, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), CountLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, 1);

  std::ifstream file(ORVANTA_MANIFEST_FILE, std::ios::binary);
  ASSERT_TRUE(file.is_open()) << ORVANTA_MANIFEST_FILE;
  const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string embedded = Resource(MAKEINTRESOURCEA(24), 1);
  EXPECT_EQ(embedded, source);
  EXPECT_NE(embedded.find(R"(level="asInvoker")"), std::string::npos);
  EXPECT_NE(embedded.find(">UTF-8</activeCodePage>"), std::string::npos);
}

TEST_F(PluginExecutableTest, CarriesTheProjectVersionAndProductNames) {
  const std::string resource = Resource(MAKEINTRESOURCEA(16), 1);
  ASSERT_FALSE(resource.empty()) << "no version resource";
  std::vector<char> info(resource.begin(), resource.end());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_GE(size, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Four numbers, two to each half of a version, as the project's version writes them.
  const auto dotted = [](DWORD high, DWORD low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
  };
  EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), ORVANTA_VERSION);
  EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), ORVANTA_VERSION);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The strings of the language and code page the resource announces.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  ASSERT_GE(size, 2 * sizeof(WORD));
  wchar_t block[64] = {};
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
  const auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(block) + key;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr) {
      return std::wstring(L"<missing>");
    }
    return std::wstring(value);
  };
  const std::string version = ORVANTA_VERSION;
  const std::wstring wideVersion(version.begin(), version.end());
  const struct {
    const wchar_t* key;
    std::wstring expected;
  } strings[] = {
      {L"ProductName", L"Orvanta"},
      {L"FileVersion", wideVersion},
      {L"ProductVersion", wideVersion},
      {L"OriginalFilename", L"orvanta-plugin.exe"},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(std::string(s.key, s.key + wcslen(s.key)));
    EXPECT_EQ(text(s.key), s.expected);
  }
  EXPECT_NE(text(L"FileDescription"), L"<missing>");
  EXPECT_NE(text(L"LegalCopyright"), L"<missing>");
}

// ShellExecuteA wants COM on its thread for the shell extensions it may reach. A thread of its
// own starts with no COM, as the plugin's thread does.
TEST(StartProgramTest, SetsUpComOnceApartmentThreadedOnTheThreadThatStarts) {
  std::thread([] {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);

    // A program that every Windows has and that ends at once.
    platform::StartProgram("cmd.exe", "/c exit");
    platform::StartProgram("cmd.exe", "/c exit");
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << "apartment type " << type;

    // Set up once, not per start: one CoUninitialize undoes it all.
    CoUninitialize();
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  }).join();
}

}  // namespace
