// The check of what ships, against a plugin folder made here from the repository's own manifest,
// images and language files, a hand-made PE32+ executable and notices: it passes as made, and
// each planted fault is named.
#include "ShipCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each case builds a complete plugin folder in its own temporary directory, changes it, zips it
// and passes the paths to CheckShippedPlugin, which answers with a list of problem lines. Changes
// that are allowed must leave that list empty, and planted faults must show up in it as expected
// pieces of text. The order matters: the ZIP is made after the folder is changed so that both
// agree, and the cases about a stale or damaged archive break just that order. No case shares
// files with another.
const std::string kUuid = "com.orvanta.launcher";
const std::string kFolderName = kUuid + ".sdPlugin";
const std::string kArchiveName = kUuid + ".streamDeckPlugin";

// A minimal 64-bit Windows executable image: headers, one section holding the import
// descriptors with their DLL names and a resource directory root. Enough for a reader of
// headers; Windows would not run it.
struct PeImage {
  // The defaults describe the image that passes. A case changes single fields before it calls
  // Build, so the rest of the executable stays acceptable.
  uint16_t machine = 0x8664;
  uint16_t magic = 0x20B;
  uint16_t subsystem = 3;
  std::vector<std::string> imports = {"KERNEL32.dll", "msvcrt.dll", "SHELL32.dll", "WS2_32.dll"};
  bool versionResource = true;

  // File offsets and addresses differ here: the only section lies at 0x200 in the file but is
  // mapped at 0x1000. A byte at section offset n is therefore written at 0x200 + n and referred to
  // as 0x1000 + n.
  std::string Build() const {
    constexpr uint32_t kHeader = 0x40;
    constexpr uint32_t kOptionalSize = 240;
    constexpr uint32_t kRawOffset = 0x200;
    constexpr uint32_t kSectionRva = 0x1000;
    // The zero fill does real work: it supplies the end of each DLL name, the empty descriptor
    // that ends the import table and the two zero bytes after "PE". The file is 0x200 + 0x400 =
    // 0x600 bytes long.
    std::vector<unsigned char> image(kRawOffset + 0x400, 0);
    // Writes the lowest byte first, as PE headers require: machine 0x8664 with width 2 is stored
    // as 64 86. The caller must keep at + width inside the image.
    auto put = [&](size_t at, uint32_t value, int width) {
      for (int i = 0; i < width; ++i)
        image[at + static_cast<size_t>(i)] = (value >> (8 * i)) & 0xFF;
    };
    image[0] = 'M';
    image[1] = 'Z';
    // Offset 0x3C of the DOS header tells a reader where the "PE" signature starts. The COFF
    // header follows 4 bytes after it and the optional header 24 bytes after it.
    put(0x3C, kHeader, 4);
    image[kHeader] = 'P';
    image[kHeader + 1] = 'E';
    put(kHeader + 4, machine, 2);
    put(kHeader + 6, 1, 2);  // one section
    // The 240 bytes are 112 of fixed PE32+ fields and 16 data directories of 8 bytes. A reader
    // adds this size to find the section table, so it must match the place where the section
    // header is written below.
    put(kHeader + 20, kOptionalSize, 2);
    put(kHeader + 22, 0x0022, 2);  // executable, large-address aware
    const uint32_t optional = kHeader + 24;
    put(optional, magic, 2);
    put(optional + 68, subsystem, 2);
    put(optional + 108, 16, 4);  // data directories

    // The section: descriptors (20 bytes each, ended by zeros), the names, the resource root.
    const uint32_t namesAt = static_cast<uint32_t>((imports.size() + 1) * 20);
    // An offset within the section. With the four default imports the table takes 5 * 20 = 100
    // bytes, so "KERNEL32.dll" starts at 100 and, with its zero byte, "msvcrt.dll" at 113.
    // Descriptors and names together must stay below 0x200, where the resource root is put.
    uint32_t nameOffset = namesAt;
    for (size_t i = 0; i < imports.size(); ++i) {
      put(kRawOffset + i * 20 + 12, kSectionRva + nameOffset, 4);
      // All descriptors point at the same zeroed bytes, an empty list of imported functions. Only
      // the DLL names carry information.
      put(kRawOffset + i * 20 + 16, kSectionRva + 0x300, 4);
      for (size_t c = 0; c < imports[i].size(); ++c) {
        image[kRawOffset + nameOffset + c] = static_cast<unsigned char>(imports[i][c]);
      }
      nameOffset += static_cast<uint32_t>(imports[i].size()) + 1;
    }
    // Directory entries are 8 bytes, address then size. Entry 1 is the import table and entry 2
    // the resources, hence the offsets 8 and 16 after the fixed 112 bytes.
    put(optional + 112 + 8, kSectionRva, 4);
    put(optional + 112 + 12, namesAt, 4);
    constexpr uint32_t kResources = 0x200;
    put(kRawOffset + kResources + 14, 1, 2);                         // one entry by number
    // Without a version resource the directory still exists and holds an icon type instead, so a
    // reader has to look at the type number, not just at whether there are resources.
    put(kRawOffset + kResources + 16, versionResource ? 16 : 3, 4);  // RT_VERSION or RT_ICON
    // The high bit marks the target as a subdirectory. The remaining bits are zero, so it leads
    // back to the root, and only the root level has meaning.
    put(kRawOffset + kResources + 20, 0x80000000u, 4);
    put(optional + 112 + 16, kSectionRva + kResources, 4);
    // 16 bytes of directory header and one entry of 8 bytes.
    put(optional + 112 + 20, 24, 4);

    // This comes to 0x58 + 240 = 0x148. The 40-byte header ends at 0x170, before the section's
    // data at 0x200.
    const uint32_t sectionHeader = optional + kOptionalSize;
    const char name[8] = {'.', 'i', 'd', 'a', 't', 'a', 0, 0};
    std::copy(name, name + 8, image.begin() + sectionHeader);
    // Virtual and raw size are equal, so every address in the section has a byte in the file.
    put(sectionHeader + 8, 0x400, 4);  // virtual size
    put(sectionHeader + 12, kSectionRva, 4);
    put(sectionHeader + 16, 0x400, 4);  // raw size
    put(sectionHeader + 20, kRawOffset, 4);
    // Copies by range because the image is full of zero bytes, at which a conversion from a C
    // string would stop.
    return std::string(image.begin(), image.end());
  }
};

// A temporary folder holding com.orvanta.launcher.sdPlugin, its archive and the build's list of
// linked libraries. The folder's parent has a name no pattern or shell word would survive.
class PluginPackage {
 public:
  // Leaves the package without its ZIP. MakeArchive is a separate call so that a case can change
  // the folder first.
  PluginPackage() : root(scratch.Path() / "c++ (copy) [1] \xC3\xBC") {
    folder = root / kFolderName;
    const fs::path sources = ORVANTA_PACKAGE_SOURCE_DIR;
    // Creates the missing parents too, including root, which is not made anywhere else and must
    // exist before the library list is written into it.
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "images");
    for (const char* image : {"pluginIcon", "categoryIcon", "actionIcon", "actionKey"}) {
      for (const char* suffix : {".png", "@2x.png"}) {
        const std::string name = image + std::string(suffix);
        fs::copy_file(sources / "images" / name, folder / "images" / name);
      }
    }
    // The language files belong at the top of the plugin folder beside the manifest, not in a
    // subfolder as in the sources.
    for (const auto& language : kPluginLanguages) {
      fs::copy_file(sources / "languages" / (language + ".json"), folder / (language + ".json"));
    }
    // The manifest as the build stamps it.
    fs::copy_file(ORVANTA_CONFIGURED_MANIFEST, folder / "manifest.json");
    Write("bin/orvanta-plugin.exe", PeImage().Build());

    // The notices and the list of linked libraries are both generated from these pairs, so they
    // agree until a case changes one of them.
    const std::vector<std::pair<std::string, std::string>> libraries = {
        {"websocketpp", "libwebsocketpp-dev 0.8.2-4"},
        {"GCC runtime libraries libgcc and libstdc++", "gcc-mingw-w64-x86-64-posix 12.2.0-14"}};
    std::string notices = "Third-party notices of orvanta-plugin.exe\n\n";
    std::string linked;
    for (const auto& [library, packages] : libraries) {
      const std::string rule(80, '=');
      // The heading reads, for example, "websocketpp (libwebsocketpp-dev 0.8.2-4)". The check
      // quotes this same form when an entry is missing.
      notices += rule + "\n" + library + " (" + packages + ")\n" + rule + "\n\nFiles: *\n" +
                 "Copyright: 2011 Someone\nLicense: BSD-3-clause\n Redistribution ...\n\n";
      // A tab separates library and package because both may contain spaces.
      linked += library + "\t" + packages + "\n";
    }
    Write("THIRD-PARTY-NOTICES.txt", notices);
    // Lies beside the plugin folder, not in it, so it does not become part of what ships.
    WriteFile(root / "linked-libraries.txt", linked);

    input.folder = folder;
    // Only names the file; nothing exists there until MakeArchive has run.
    input.archive = root / kArchiveName;
    input.version = ORVANTA_PROJECT_VERSION;
    input.linkedLibraries = root / "linked-libraries.txt";
    input.requireVersionResource = true;
  }

  // Binary mode keeps line ends and zero bytes as they are, which the edit of the ZIP's bytes
  // needs. A file that cannot be opened reads as an empty string.
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Replaces the whole file. The stream closes on return, so the content is written out before the
  // next step reads it. The parent folder must exist already.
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
    // Throws if the file is not valid JSON, so a case that wants broken JSON has to use Write.
    Json document = Json::parse(ReadIn(relative));
    change(document);
    // Rewrites the whole document, so spacing and the order of members may change even where the
    // values do not.
    Write(relative, document.dump(2));
  }

  // Archives `what` (a folder's name, or "." for its contents) from the folder `from` as a ZIP,
  // with another unpacker's ZIP writer than the package build's.
  void MakeArchive(const fs::path& from = {}, const std::string& what = kFolderName) {
    // Entry names in the ZIP begin with `what` as seen from the working directory. The default
    // gives "com.orvanta.launcher.sdPlugin/manifest.json"; running inside the plugin folder with
    // "." leaves that first part out.
    ChildProcess::Options tar;
    tar.argv = {ORVANTA_CMAKE_COMMAND,  "-E",           "tar", "cf",
                input.archive.string(), "--format=zip", what};
    tar.workingDirectory = from.empty() ? root : from;
    tar.outputDirectory = scratch.Path();
    ChildProcess archiving(tar);
    // A failure here ends only this function and leaves `archived` false; the calling test runs
    // on.
    ASSERT_EQ(archiving.WaitForExit(std::chrono::seconds(60)), 0) << archiving.Output();
    archived = true;
  }

  // Must stay declared before root: members are initialised in this order, and root is built from
  // scratch.Path().
  TempDir scratch;
  fs::path root;
  fs::path folder;
  ShipCheckInput input;
  // Tells the fault loop that the case has already made its ZIP. Making it again would remove the
  // difference between archive and folder that such a case planted.
  bool archived = false;
};

// Puts each problem on its own indented line for a failure message.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "  " + line + "\n";
  return text;
}

// The baseline for the faults below: as long as this passes, a problem reported there comes from
// the planted change and not from the package itself.
TEST(ShipCheckTest, PassesTheFolderAsMadeFromTheRepositorysSources) {
  PluginPackage package;
  package.MakeArchive();
  const auto problems = CheckShippedPlugin(package.input);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST(ShipCheckTest, TakesWhatTheFormatAllows) {
  const struct {
    const char* name;
    std::function<void(PluginPackage&)> change;
  } cases[] = {
      {"category icon as SVG, key image as GIF",
       [](PluginPackage& p) {
         // The double-size images go as well, so that only the replacement in the other format is
         // left to be found.
         for (const char* png : {"images/categoryIcon.png", "images/categoryIcon@2x.png",
                                 "images/actionKey.png", "images/actionKey@2x.png"}) {
           fs::remove(p.folder / png);
         }
         // One SVG stands for both sizes; no @2x partner is expected.
         p.Write("images/categoryIcon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
         // The length is given because the bytes contain zeros. After the 6-byte signature come
         // width and height, two bytes each with the low byte first: 48 00 is 72 pixels.
         p.Write("images/actionKey.gif", std::string("GIF87a\x48\x00\x48\x00", 10));
       }},
      {"optional members with their values",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) {
           m["URL"] = "https://orvanta.example";
           // The list of name and value pairs becomes one JSON object, so this adds a second
           // operating system.
           m["OS"].push_back({{"Platform", "mac"}, {"MinimumVersion", "13"}});
           m["Actions"][0].erase("Tooltip");
           // Two plain strings become a JSON array. The order of the controllers does not matter.
           m["Actions"][0]["Controllers"] = {"Encoder", "Keypad"};
           m["Actions"][0]["VisibleInActionsList"] = false;
           m["Actions"][0]["States"][0]["FontStyle"] = "";
           m["Actions"][0]["States"][0]["TitleAlignment"] = "top";
           m["Actions"][0]["States"][0]["ShowTitle"] = true;
         });
       }},
      {"support address from the host version that knows it",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) {
           // Both members change together: the same kind of address without the raised host
           // version is one of the faults below.
           m["Software"]["MinimumVersion"] = "6.9";
           m["SupportURL"] = "https://orvanta.example/help";
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginPackage package;
    // Comes before MakeArchive so that the ZIP holds the changed files; otherwise the check would
    // also report differences between archive and folder.
    c.change(package);
    package.MakeArchive();
    const auto problems = CheckShippedPlugin(package.input);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  }
}

// Only the listed texts are looked for. One change may cause further problems, and these do not
// fail the case.
struct Fault {
  const char* name;
  // May call MakeArchive itself when the fault lies between archive and folder.
  std::function<void(PluginPackage&)> plant;
  // Each of these must appear in one problem line.
  std::vector<std::string> named;
};

TEST(ShipCheckTest, NamesEachPlantedFault) {
  const std::vector<Fault> faults = {
      {"manifest is not strict JSON",
       [](PluginPackage& p) {
         std::string text = p.ReadIn("manifest.json");
         // Puts a comma before the last closing brace, which gives the form {"a": 1,}. It works on
         // the text because Edit can only write valid JSON.
         text.insert(text.rfind('}'), ",");
         p.Write("manifest.json", text);
       },
       {"manifest.json: not strict JSON"}},
      {"manifest lacks a member",
       [](PluginPackage& p) { p.Edit("manifest.json", [](Json& m) { m.erase("CodePath"); }); },
       {"manifest.json: lacks \"CodePath\""}},
      {"action lacks a member",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["Actions"][0].erase("States"); });
       },
       {"action com.orvanta.launcher.open: lacks \"States\""}},
      {"members the format does not know, at each level",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) {
           // One unknown member at each of the three levels. Messages count states from 1, so
           // States[0] appears as "state 1".
           m["Settings"] = Json::object();
           m["Actions"][0]["Page"] = "https://orvanta.example";
           m["Actions"][0]["States"][0]["Colour"] = "red";
         });
       },
       {"manifest.json: has the unknown member \"Settings\"",
        "action com.orvanta.launcher.open: has the unknown member \"Page\"",
        "action com.orvanta.launcher.open: state 1: has the unknown member \"Colour\""}},
      {"members of the wrong type",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) {
           m["SDKVersion"] = "2";
           m["Actions"][0]["SupportedInMultiActions"] = "yes";
         });
       },
       {"manifest.json: \"SDKVersion\" must be a number",
        "\"SupportedInMultiActions\" must be true or false"}},
      {"host version the current format does not know",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["Software"]["MinimumVersion"] = "4.1"; });
       },
       {"\"MinimumVersion\" \"4.1\" is not a host version the current format knows"}},
      {"support address before the host version that knows it",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["SupportURL"] = "https://orvanta.example"; });
       },
       {"\"SupportURL\" needs \"Software\" \"MinimumVersion\" 6.9 or later"}},
      {"operating systems out of count and list",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) {
           // With the manifest's own entry this makes three, and "linux" at index 1 is entry 2. A
           // wrong count must not keep the entries themselves from being checked.
           m["OS"].push_back({{"Platform", "linux"}, {"MinimumVersion", "6"}});
           m["OS"].push_back({{"Platform", "mac"}, {"MinimumVersion", "13"}});
         });
       },
       {"\"OS\" has 3 entries, must have 1 to 2",
        "\"OS\" entry 2: \"Platform\" \"linux\" is not one of \"mac\", \"windows\""}},
      {"controllers out of count, list and repeated",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) {
           // One list breaks three rules at once, and each has to be reported on its own.
           m["Actions"][0]["Controllers"] = {"Keypad", "Dial", "Keypad"};
         });
       },
       {"\"Controllers\" has 3 entries, must have 1 to 2",
        "\"Controllers\" \"Dial\" is not one of \"Keypad\", \"Encoder\"",
        "\"Controllers\" names \"Keypad\" twice"}},
      {"action without states",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["Actions"][0]["States"] = Json::array(); });
       },
       {"action com.orvanta.launcher.open: \"States\" has 0 entries, must have at least 1"}},
      {"code path outside the folder",
       [](PluginPackage& p) {
         p.Edit("manifest.json", [](Json& m) { m["CodePath"] = "../bin/orvanta-plugin.exe"; });
       },
       {"\"CodePath\" \"../bin/orvanta-plugin.exe\" is not a path relative to the plugin folder"}},
      {"Windows code path that overrides the code path",
       [](PluginPackage& p) {
         // "CodePath" still names an existing file. That the other path is reported missing shows
         // that "CodePathWin" takes precedence.
         p.Edit("manifest.json", [](Json& m) { m["CodePathWin"] = "bin/orvanta.exe"; });
       },
       {"bin/orvanta.exe: missing"}},
      {"settings page named",
       [](PluginPackage& p) {
         p.Edit("manifest.json",
                [](Json& m) { m["Actions"][0]["PropertyInspectorPath"] = "pi/index.html"; });
       },
       {"must not have \"PropertyInspectorPath\""}},
      {"upper-case plugin UUID",
       [](PluginPackage& p) {
         // One capital letter gives two problems, because the folder on disk keeps its lower-case
         // name and no longer matches the UUID.
         p.Edit("manifest.json", [](Json& m) { m["UUID"] = "com.Orvanta.launcher"; });
       },
       {"\"UUID\" \"com.Orvanta.launcher\" is not lower-case reverse-DNS",
        "the folder must be named com.Orvanta.launcher.sdPlugin"}},
      {"action UUID not under the plugin's",
       [](PluginPackage& p) {
         // Shares the start "com.orvanta." with the plugin, which is not enough: the plugin's
         // whole UUID must come first.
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
         // Puts the 72x72 key image in place of the 256x256 one. Without the overwrite option
         // copy_file would fail, since the target exists.
         fs::copy_file(p.folder / "images/actionKey.png", p.folder / "images/pluginIcon.png",
                       fs::copy_options::overwrite_existing);
       },
       {"images/pluginIcon.png: is 72x72 pixels, must be 256x256"}},
      {"image that is no PNG",
       [](PluginPackage& p) { p.Write("images/categoryIcon.png", "<svg/>"); },
       {"images/categoryIcon.png: not a PNG image"}},
      {"image path with its extension",
       [](PluginPackage& p) {
         // The file named here exists, so the extension alone is at fault. The manifest names
         // images without one, and the check looks for the formats allowed.
         p.Edit("manifest.json", [](Json& m) { m["Icon"] = "images/pluginIcon.png"; });
       },
       {"\"Icon\" \"images/pluginIcon.png\" must not have an extension"}},
      {"key image as a GIF of the wrong size",
       [](PluginPackage& p) {
         fs::remove(p.folder / "images/actionKey.png");
         // The size bytes 10 00 mean 16 pixels. The signature is GIF89a here and GIF87a in the
         // passing case, so both are covered.
         p.Write("images/actionKey.gif", std::string("GIF89a\x10\x00\x10\x00", 10));
       },
       {"images/actionKey.gif: is 16x16 pixels, must be 72x72"}},
      {"action icon in no format the host takes",
       [](PluginPackage& p) {
         fs::remove(p.folder / "images/actionIcon.png");
         // A GIF is accepted for the key image but not for the action icon, so the icon counts as
         // missing although a file with its base name is there.
         p.Write("images/actionIcon.gif", std::string("GIF89a\x14\x00\x14\x00", 10));
       },
       {"images/actionIcon: missing: no .png or .svg image of that name"}},
      {"missing executable",
       [](PluginPackage& p) { fs::remove(p.folder / "bin/orvanta-plugin.exe"); },
       {"bin/orvanta-plugin.exe: missing"}},
      {"executable that is no PE file",
       [](PluginPackage& p) { p.Write("bin/orvanta-plugin.exe", "#!/bin/sh\nexit 0\n"); },
       {"bin/orvanta-plugin.exe: not a PE executable"}},
      {"32-bit executable",
       [](PluginPackage& p) {
         PeImage image;
         // Machine and magic change together, as in a real 32-bit program, and both must be named.
         // The remaining layout stays that of PE32+.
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
         // Two foreign DLLs follow the four allowed ones; both must be reported, so the check may
         // not stop at the first.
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
         // Keys are compared across all language files: a key added to one makes the others
         // incomplete, and the problem is reported for them, not for fr.json.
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
         // Extends only the list of linked libraries; the notices keep their two entries.
         PluginPackage::WriteFile(p.root / "linked-libraries.txt",
                                  PluginPackage::Read(p.root / "linked-libraries.txt") +
                                      "asio\tlibasio-dev 1:1.22.1-1\n");
       },
       {"THIRD-PARTY-NOTICES.txt: no entry for \"asio (libasio-dev 1:1.22.1-1)\""}},
      {"notices of another package version",
       [](PluginPackage& p) {
         std::string text = p.ReadIn("THIRD-PARTY-NOTICES.txt");
         // Changes the version in the notices alone, so the entry the linked list asks for, with
         // 0.8.2-4, is no longer found.
         text.replace(text.find("0.8.2-4"), 7, "0.8.1-1");
         p.Write("THIRD-PARTY-NOTICES.txt", text);
       },
       {"no entry for \"websocketpp (libwebsocketpp-dev 0.8.2-4)\""}},
      {"archive with an entry the folder lacks",
       [](PluginPackage& p) {
         // The file exists only while the ZIP is made, so the archive keeps an entry that the
         // folder no longer has.
         p.Write("notes.txt", "draft");
         p.MakeArchive();
         fs::remove(p.folder / "notes.txt");
       },
       {"com.orvanta.launcher.streamDeckPlugin: holds "
        "\"com.orvanta.launcher.sdPlugin/notes.txt\""}},
      {"archive without a file of the folder",
       [](PluginPackage& p) {
         p.MakeArchive();
         // Added after the ZIP was made, the reverse of the case before.
         p.Write("images/extra.png", p.ReadIn("images/actionIcon.png"));
       },
       {"com.orvanta.launcher.streamDeckPlugin: lacks "
        "\"com.orvanta.launcher.sdPlugin/images/extra.png\""}},
      {"archive older than the folder",
       [](PluginPackage& p) {
         p.MakeArchive();
         // Both sides have the entry under the same name, so only comparing the contents reveals
         // the change.
         p.Edit("es.json", [](Json& l) { l["Name"] = "Orvanta 2"; });
       },
       {"its \"com.orvanta.launcher.sdPlugin/es.json\" differs from the plugin folder's"}},
      {"archive with a damaged entry behind a sound directory",
       [](PluginPackage& p) {
         p.MakeArchive();
         // The manifest's data follows its local header: 30 bytes, its name, its extra field.
         std::string zip = PluginPackage::Read(p.input.archive);
         const std::string name = kFolderName + "/manifest.json";
         size_t at = zip.find(name);
         // The name also stands in the ZIP's central directory. Only the occurrence with the local
         // header signature 30 bytes before it is followed by the file's data.
         while (at != std::string::npos && zip.compare(at - 30, 4, "PK\x03\x04") != 0) {
           at = zip.find(name, at + 1);
         }
         ASSERT_NE(at, std::string::npos);
         // The last two bytes of the fixed header, just before the name, hold the length of the
         // extra field, low byte first: 1C 00 means 28. The casts keep bytes above 0x7F from
         // turning negative.
         const size_t extra = static_cast<unsigned char>(zip[at - 2]) |
                              static_cast<size_t>(static_cast<unsigned char>(zip[at - 1])) << 8;
         // Flips one bit in the fifth byte of the data and leaves names, sizes and the central
         // directory intact, so listing the archive shows nothing wrong. The expected text ends
         // after the entry's name and leaves open how the damage is described.
         zip[at + name.size() + extra + 4] ^= 0x20;
         PluginPackage::WriteFile(p.input.archive, zip);
       },
       {"its \"com.orvanta.launcher.sdPlugin/manifest.json\""}},
      {"archive that holds the folder's files at its root",
       [](PluginPackage& p) { p.MakeArchive(p.folder, "."); },
       {"lacks \"com.orvanta.launcher.sdPlugin/manifest.json\""}},
  };

  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    PluginPackage package;
    fault.plant(package);
    // Runs after the fault is planted, so that for most cases archive and folder agree and the
    // fault in the folder is what stands out.
    if (!package.archived) package.MakeArchive();
    const auto problems = CheckShippedPlugin(package.input);
    // Each expected text may be found in a different problem line, and a missing one does not stop
    // the search for the rest.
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
