// The check of what ships, against a plugin folder made here from the repository's own manifest,
// images and language files, a hand-made PE32+ executable and notices: it passes as made, and
// each planted fault is named.
#include "ShipCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kUuid = "com.orvanta.launcher";
const std::string kFolderName = kUuid + ".sdPlugin";
const std::string kArchiveName = kUuid + ".streamDeckPlugin";

// A minimal 64-bit Windows executable image: headers, one section holding the import
// descriptors with their DLL names and a resource directory root. Enough for a reader of
// headers; Windows would not run it.
struct PeImage {
  uint16_t machine = 0x8664;
  uint16_t magic = 0x20B;
  uint16_t subsystem = 3;
  std::vector<std::string> imports = {"KERNEL32.dll", "msvcrt.dll", "SHELL32.dll", "WS2_32.dll"};
  bool versionResource = true;

  std::string Build() const {
    constexpr uint32_t kHeader = 0x40;
    constexpr uint32_t kOptionalSize = 240;
    constexpr uint32_t kRawOffset = 0x200;
    constexpr uint32_t kSectionRva = 0x1000;
    std::vector<unsigned char> image(kRawOffset + 0x400, 0);
    auto put = [&](size_t at, uint32_t value, int width) {
      for (int i = 0; i < width; ++i)
        image[at + static_cast<size_t>(i)] = (value >> (8 * i)) & 0xFF;
    };
    image[0] = 'M';
    image[1] = 'Z';
    put(0x3C, kHeader, 4);
    image[kHeader] = 'P';
    image[kHeader + 1] = 'E';
    put(kHeader + 4, machine, 2);
    put(kHeader + 6, 1, 2);  // one section
    put(kHeader + 20, kOptionalSize, 2);
    put(kHeader + 22, 0x0022, 2);  // executable, large-address aware
    const uint32_t optional = kHeader + 24;
    put(optional, magic, 2);
    put(optional + 68, subsystem, 2);
    put(optional + 108, 16, 4);  // data directories

    // The section: descriptors (20 bytes each, ended by zeros), the names, the resource root.
    const uint32_t namesAt = static_cast<uint32_t>((imports.size() + 1) * 20);
    uint32_t nameOffset = namesAt;
    for (size_t i = 0; i < imports.size(); ++i) {
      put(kRawOffset + i * 20 + 12, kSectionRva + nameOffset, 4);
      put(kRawOffset + i * 20 + 16, kSectionRva + 0x300, 4);
      for (size_t c = 0; c < imports[i].size(); ++c) {
        image[kRawOffset + nameOffset + c] = static_cast<unsigned char>(imports[i][c]);
      }
      nameOffset += static_cast<uint32_t>(imports[i].size()) + 1;
    }
    put(optional + 112 + 8, kSectionRva, 4);
    put(optional + 112 + 12, namesAt, 4);
    constexpr uint32_t kResources = 0x200;
    put(kRawOffset + kResources + 14, 1, 2);                         // one entry by number
    put(kRawOffset + kResources + 16, versionResource ? 16 : 3, 4);  // RT_VERSION or RT_ICON
    put(kRawOffset + kResources + 20, 0x80000000u, 4);
    put(optional + 112 + 16, kSectionRva + kResources, 4);
    put(optional + 112 + 20, 24, 4);

    const uint32_t sectionHeader = optional + kOptionalSize;
    const char name[8] = {'.', 'i', 'd', 'a', 't', 'a', 0, 0};
    std::copy(name, name + 8, image.begin() + sectionHeader);
    put(sectionHeader + 8, 0x400, 4);  // virtual size
    put(sectionHeader + 12, kSectionRva, 4);
    put(sectionHeader + 16, 0x400, 4);  // raw size
    put(sectionHeader + 20, kRawOffset, 4);
    return std::string(image.begin(), image.end());
  }
};

// <temp>/orvanta-shipcheck-N/ holding com.orvanta.launcher.sdPlugin, its archive and the
// build's list of linked libraries.
class PluginPackage {
 public:
  PluginPackage() {
    root =
        fs::temp_directory_path() / ("orvanta-shipcheck-" + std::to_string(std::random_device{}()));
    folder = root / kFolderName;
    const fs::path sources = ORVANTA_PACKAGE_SOURCE_DIR;
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "images");
    for (const auto& entry : fs::directory_iterator(sources / "images")) {
      if (entry.path().extension() == ".png") {
        fs::copy_file(entry.path(), folder / "images" / entry.path().filename());
      }
    }
    for (const auto& language : kPluginLanguages) {
      fs::copy_file(sources / "languages" / (language + ".json"), folder / (language + ".json"));
    }
    std::string manifest = Read(sources / "manifest.json.in");
    const std::string placeholder = "@PROJECT_VERSION@";
    manifest.replace(manifest.find(placeholder), placeholder.size(), ORVANTA_PROJECT_VERSION);
    Write("manifest.json", manifest);
    Write("bin/orvanta-plugin.exe", PeImage().Build());

    const std::vector<std::pair<std::string, std::string>> libraries = {
        {"websocketpp", "libwebsocketpp-dev 0.8.2-4"},
        {"GCC runtime libraries libgcc and libstdc++", "gcc-mingw-w64-x86-64-posix 12.2.0-14"}};
    std::string notices = "Third-party notices of orvanta-plugin.exe\n\n";
    std::string linked;
    for (const auto& [library, packages] : libraries) {
      const std::string rule(80, '=');
      notices += rule + "\n" + library + " (" + packages + ")\n" + rule + "\n\nFiles: *\n" +
                 "Copyright: 2011 Someone\nLicense: BSD-3-clause\n Redistribution ...\n\n";
      linked += library + "\t" + packages + "\n";
    }
    Write("THIRD-PARTY-NOTICES.txt", notices);
    WriteFile(root / "linked-libraries.txt", linked);

    input.folder = folder;
    input.archive = root / kArchiveName;
    input.version = ORVANTA_PROJECT_VERSION;
    input.linkedLibraries = root / "linked-libraries.txt";
    input.requireVersionResource = true;
  }

  ~PluginPackage() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }
  void Write(const std::string& relative, const std::string& content) const {
    WriteFile(folder / relative, content);
  }
  std::string ReadIn(const std::string& relative) const { return Read(folder / relative); }

  // Changes a JSON file of the folder.
  void Edit(const std::string& relative, const std::function<void(Json&)>& change) const {
    Json document = Json::parse(ReadIn(relative));
    change(document);
    Write(relative, document.dump(2));
  }

  // Archives the folder as the package build does.
  void MakeArchive() {
    const std::string command = std::string("\"") + ORVANTA_CMAKE_COMMAND + "\" -E chdir \"" +
                                root.string() + "\" \"" + ORVANTA_CMAKE_COMMAND + "\" -E tar cf " +
                                kArchiveName + " --format=zip " + kFolderName;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    archived = true;
  }

  fs::path root;
  fs::path folder;
  ShipCheckInput input;
  bool archived = false;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "  " + line + "\n";
  return text;
}

TEST(ShipCheckTest, PassesTheFolderAsMadeFromTheRepositorysSources) {
  PluginPackage package;
  package.MakeArchive();
  const auto problems = CheckShippedPlugin(package.input);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

struct Fault {
  const char* name;
  std::function<void(PluginPackage&)> plant;
  // Each of these must appear in one problem line.
  std::vector<std::string> named;
};

TEST(ShipCheckTest, NamesEachPlantedFault) {
  const std::vector<Fault> faults = {
      {"manifest is not strict JSON",
       [](PluginPackage& p) {
         std::string text = p.ReadIn("manifest.json");
         text.insert(text.rfind('}'), ",");
         p.Write("manifest.json", text);
       },
       {"manifest.json: not strict JSON"}},
      {"manifest lacks a member",
       [](PluginPackage& p) { p.Edit("manifest.json", [](Json& m) { m.erase("CodePathWin"); }); },
       {"manifest.json: lacks \"CodePathWin\""}},
      {"action lacks a member",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["Actions"][0].erase("SupportedInMultiActions"); });
       },
       {"action com.orvanta.launcher.open: lacks \"SupportedInMultiActions\""}},
      {"member of the wrong type",
       [](PluginPackage& p) { p.Edit("manifest.json", [](Json& m) { m["SDKVersion"] = "2"; }); },
       {"manifest.json: \"SDKVersion\" must be a whole number"}},
      {"settings page named",
       [](PluginPackage& p) {
         p.Edit("manifest.json",
                [](Json& m) { m["Actions"][0]["PropertyInspectorPath"] = "pi/index.html"; });
       },
       {"must not have \"PropertyInspectorPath\""}},
      {"upper-case plugin UUID",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["UUID"] = "com.Orvanta.launcher"; });
       },
       {"\"UUID\" \"com.Orvanta.launcher\" is not lower-case reverse-DNS",
        "the folder must be named com.Orvanta.launcher.sdPlugin"}},
      {"action UUID not under the plugin's",
       [](PluginPackage& p) {
         p.Edit("manifest.json",
                [](Json& m) { m["Actions"][0]["UUID"] = "com.orvanta.other.open"; });
       },
       {"\"UUID\" \"com.orvanta.other.open\" is not under the plugin's \"com.orvanta.launcher\""}},
      {"version of three numbers",
       [](PluginPackage& p) { p.Edit("manifest.json", [](Json& m) { m["Version"] = "1.0.0"; }); },
       {"\"Version\" \"1.0.0\" is not four numbers"}},
      {"version not the project's",
       [](PluginPackage& p) { p.Edit("manifest.json", [](Json& m) { m["Version"] = "9.8.7.6"; }); },
       {"\"Version\" \"9.8.7.6\" is not the project's version " ORVANTA_PROJECT_VERSION}},
      {"missing 2x image",
       [](PluginPackage& p) { fs::remove(p.folder / "images/actionKey@2x.png"); },
       {"images/actionKey@2x.png: missing"}},
      {"image of the wrong size",
       [](PluginPackage& p) {
         fs::copy_file(p.folder / "images/actionKey.png", p.folder / "images/pluginIcon.png",
                       fs::copy_options::overwrite_existing);
       },
       {"images/pluginIcon.png: is 72x72 pixels, must be 256x256"}},
      {"image that is no PNG",
       [](PluginPackage& p) { p.Write("images/categoryIcon.png", "<svg/>"); },
       {"images/categoryIcon.png: not a PNG image"}},
      {"image path with its extension",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["Icon"] = "images/pluginIcon.png"; });
       },
       {"\"Icon\" \"images/pluginIcon.png\" must not have an extension"}},
      {"missing executable",
       [](PluginPackage& p) { fs::remove(p.folder / "bin/orvanta-plugin.exe"); },
       {"bin/orvanta-plugin.exe: missing"}},
      {"executable that is no PE file",
       [](PluginPackage& p) { p.Write("bin/orvanta-plugin.exe", "#!/bin/sh\nexit 0\n"); },
       {"bin/orvanta-plugin.exe: not a PE executable"}},
      {"32-bit executable",
       [](PluginPackage& p) {
         PeImage image;
         image.machine = 0x14C;
         image.magic = 0x10B;
         p.Write("bin/orvanta-plugin.exe", image.Build());
       },
       {"machine 0x14c, must be x86-64 (0x8664)", "not PE32+ (0x20b)"}},
      {"GUI executable",
       [](PluginPackage& p) {
         PeImage image;
         image.subsystem = 2;
         p.Write("bin/orvanta-plugin.exe", image.Build());
       },
       {"bin/orvanta-plugin.exe: subsystem 2 (GUI), must be 3 (console)"}},
      {"import of a DLL that Windows does not ship",
       [](PluginPackage& p) {
         PeImage image;
         image.imports.push_back("libstdc++-6.dll");
         image.imports.push_back("libwinpthread-1.dll");
         p.Write("bin/orvanta-plugin.exe", image.Build());
       },
       {"imports libstdc++-6.dll, which Windows does not ship",
        "imports libwinpthread-1.dll, which Windows does not ship"}},
      {"executable without a version resource",
       [](PluginPackage& p) {
         PeImage image;
         image.versionResource = false;
         p.Write("bin/orvanta-plugin.exe", image.Build());
       },
       {"bin/orvanta-plugin.exe: has no version resource"}},
      {"language file without a key the others have",
       [](PluginPackage& p) {
         p.Edit("ko.json", [](Json& l) { l["Localization"].erase("Theme"); });
       },
       {"ko.json: lacks \"Localization/Theme\""}},
      {"key that only one language file has",
       [](PluginPackage& p) {
         p.Edit("fr.json", [](Json& l) { l["Localization"]["Close"] = "Fermer"; });
       },
       {"en.json: lacks \"Localization/Close\"", "zh_TW.json: lacks \"Localization/Close\""}},
      {"language file without Localization",
       [](PluginPackage& p) { p.Edit("de.json", [](Json& l) { l.erase("Localization"); }); },
       {"de.json: lacks \"Localization\""}},
      {"language file that is not JSON",
       [](PluginPackage& p) { p.Write("ja.json", "{\"Name\": \"Orvanta\",}"); },
       {"ja.json: not strict JSON"}},
      {"missing language file",
       [](PluginPackage& p) { fs::remove(p.folder / "zh_CN.json"); },
       {"zh_CN.json: missing"}},
      {"notices without a linked library",
       [](PluginPackage& p) {
         PluginPackage::WriteFile(p.root / "linked-libraries.txt",
                                  PluginPackage::Read(p.root / "linked-libraries.txt") +
                                      "asio\tlibasio-dev 1:1.22.1-1\n");
       },
       {"THIRD-PARTY-NOTICES.txt: no entry for \"asio (libasio-dev 1:1.22.1-1)\""}},
      {"notices of another package version",
       [](PluginPackage& p) {
         std::string text = p.ReadIn("THIRD-PARTY-NOTICES.txt");
         text.replace(text.find("0.8.2-4"), 7, "0.8.1-1");
         p.Write("THIRD-PARTY-NOTICES.txt", text);
       },
       {"no entry for \"websocketpp (libwebsocketpp-dev 0.8.2-4)\""}},
      {"archive with an entry the folder lacks",
       [](PluginPackage& p) {
         p.Write("notes.txt", "draft");
         p.MakeArchive();
         fs::remove(p.folder / "notes.txt");
       },
       {"com.orvanta.launcher.streamDeckPlugin: holds "
        "\"com.orvanta.launcher.sdPlugin/notes.txt\""}},
      {"archive without a file of the folder",
       [](PluginPackage& p) {
         p.MakeArchive();
         p.Write("images/extra.png", p.ReadIn("images/actionIcon.png"));
       },
       {"com.orvanta.launcher.streamDeckPlugin: lacks "
        "\"com.orvanta.launcher.sdPlugin/images/extra.png\""}},
      {"archive older than the folder",
       [](PluginPackage& p) {
         p.MakeArchive();
         p.Edit("es.json", [](Json& l) { l["Name"] = "Orvanta 2"; });
       },
       {"its \"com.orvanta.launcher.sdPlugin/es.json\" differs from the plugin folder's"}},
      {"archive that holds the folder's files at its root",
       [](PluginPackage& p) {
         const std::string command = std::string("\"") + ORVANTA_CMAKE_COMMAND + "\" -E chdir \"" +
                                     p.folder.string() + "\" \"" + ORVANTA_CMAKE_COMMAND +
                                     "\" -E tar cf ../" + kArchiveName + " --format=zip .";
         ASSERT_EQ(std::system(command.c_str()), 0);
         p.archived = true;
       },
       {"lacks \"com.orvanta.launcher.sdPlugin/manifest.json\""}},
  };

  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    PluginPackage package;
    fault.plant(package);
    if (!package.archived) package.MakeArchive();
    const auto problems = CheckShippedPlugin(package.input);
    for (const auto& expected : fault.named) {
      bool named = false;
      for (const auto& problem : problems)
        named = named || problem.find(expected) != std::string::npos;
      EXPECT_TRUE(named) << "expected a problem naming: " << expected << "\ngot:\n"
                         << Joined(problems);
    }
  }
}

}  // namespace
