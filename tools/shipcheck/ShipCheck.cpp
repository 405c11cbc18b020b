/*
 * Checks a plugin folder and the archive packed from it, and returns each deviation found as one
 * line of text instead of stopping at the first. The manifest is checked first, because the plugin
 * UUID and action UUIDs gathered there decide which language keys and which archive name are
 * demanded later. Manifest members are described by tables of rules, which one generic walker
 * applies; the rules' own checks go on to the images and nested objects. Executables and images
 * are read straight from their bytes, with bounds tested before fields are read. The checks share
 * one problem list, passed by reference, so messages come out in the order the checks run.
 */
#include "ShipCheck.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "ESDJson.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Bytes = std::vector<unsigned char>;

constexpr const char* kNoticesFile = "THIRD-PARTY-NOTICES.txt";

// Collects messages in the order they are found. Each has the form "subject: finding", the subject
// mostly being a file name, so that a line can be understood on its own.
class Problems {
 public:
  void Add(const std::string& about, const std::string& what) {
    list.push_back(about + ": " + what);
  }
  std::vector<std::string> list;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads the whole file into memory. Nothing is returned when it cannot be opened or reading breaks
// off, while an empty file gives an empty vector, so callers can tell the two apart.
std::optional<Bytes> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The extra parentheses around the first argument keep the compiler from taking this line for a
  // function declaration.
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads `width` bytes with the least significant first, starting from the last one: 64 86 gives
// 0x86, then 0x8664. The width must not exceed 4, and the caller must have made sure that the
// bytes exist, since the index is not checked here.
uint32_t Little(const Bytes& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
  return value;
}

// The opposite byte order, as PNG uses it: 00 00 01 00 gives 256. The caller must have checked
// that four bytes are there.
uint32_t Big32(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

// The offset is compared first and then subtracted from the size, so that neither step can wrap
// around. Testing offset + length instead could overflow and let a huge length pass.
bool HasRange(const Bytes& bytes, uint64_t offset, uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// A JSON file parsed strictly: one value, nothing but whitespace after it, no byte-order mark.
std::optional<Json> ReadJsonFile(const fs::path& path, const std::string& name,
                                 Problems& problems) {
  // An unreadable file is reported as "missing" too, because ReadBytes does not say why it failed.
  const auto bytes = ReadBytes(path);
  if (!bytes) {
    problems.Add(name, "missing");
    return std::nullopt;
  }
  // The parser would skip a byte-order mark without complaint, so it has to be looked for before
  // parsing.
  if (bytes->size() >= 3 && (*bytes)[0] == 0xEF && (*bytes)[1] == 0xBB && (*bytes)[2] == 0xBF) {
    problems.Add(name, "starts with a byte-order mark; write UTF-8 without one");
    return std::nullopt;
  }
  try {
    // Parsing throws on malformed text and on anything but whitespace after the value. Callers
    // look members up by name, so any other top-level value, such as an array, is turned away
    // here.
    Json document = Json::parse(AsText(*bytes));
    if (!document.is_object()) {
      problems.Add(name, "is not a JSON object");
      return std::nullopt;
    }
    return document;
  } catch (const Json::exception& error) {
    problems.Add(name, std::string("not strict JSON: ") + error.what());
    return std::nullopt;
  }
}

// --- The executable ---------------------------------------------------------------------------

// DLLs that every Windows 10 and 11 installation has. Anything else would have to be shipped
// beside the executable.
bool IsWindowsDll(std::string name) {
  // The name is a copy, so it can be lowered in place; import tables spell DLL names in any mix of
  // cases. The lambda takes an unsigned char because std::tolower is undefined for negative
  // values.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::set<std::string> system = {
      "advapi32.dll", "bcrypt.dll",   "comctl32.dll",   "comdlg32.dll", "crypt32.dll",
      "dbghelp.dll",  "dnsapi.dll",   "dwmapi.dll",     "gdi32.dll",    "imm32.dll",
      "iphlpapi.dll", "kernel32.dll", "kernelbase.dll", "msvcrt.dll",   "mswsock.dll",
      "ntdll.dll",    "ole32.dll",    "oleaut32.dll",   "psapi.dll",    "rpcrt4.dll",
      "secur32.dll",  "setupapi.dll", "shell32.dll",    "shlwapi.dll",  "ucrtbase.dll",
      "user32.dll",   "userenv.dll",  "uxtheme.dll",    "version.dll",  "winhttp.dll",
      "wininet.dll",  "winmm.dll",    "ws2_32.dll"};
  // API sets, the Universal C Runtime's api-ms-win-crt-* among them, are part of Windows 10.
  return system.count(name) != 0 || name.rfind("api-ms-win-", 0) == 0;
}

// The part of a PE section header needed to turn an address in the loaded image into a position in
// the file. The field order matters, because CheckExecutable fills the struct by position.
struct Section {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// Translates a relative virtual address to a file offset. With a section at address 0x1000 whose
// 0x200 raw bytes start at file offset 0x400, 0x1010 becomes 0x410. Nothing is returned for an
// address in no section, or beyond a section's raw bytes, where the loaded image has memory but
// the file has no data.
std::optional<size_t> RvaToOffset(const std::vector<Section>& sections, uint32_t rva) {
  for (const auto& section : sections) {
    const uint32_t extent = std::max(section.virtualSize, section.rawSize);
    // The lower bound must be tested first: the values are unsigned, so the subtraction would wrap
    // for an address below the section.
    if (rva >= section.virtualAddress && rva - section.virtualAddress < extent &&
        rva - section.virtualAddress < section.rawSize) {
      return static_cast<size_t>(section.rawOffset) + (rva - section.virtualAddress);
    }
  }
  return std::nullopt;
}

// Walks the PE headers by hand, so it needs no Windows API. A finding that leaves the layout
// readable, such as a wrong machine or subsystem, is reported and the walk goes on; one that makes
// later offsets meaningless ends it.
void CheckExecutable(const fs::path& folder, const std::string& name, bool requireVersionResource,
                     Problems& problems) {
  const auto file = ReadBytes(folder / name);
  if (!file) {
    problems.Add(name, "missing");
    return;
  }
  const Bytes& pe = *file;
  // 0x40 bytes is the size of the DOS header. It makes the four-byte read at 0x3C below valid,
  // which gives the position of the PE signature.
  if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') {
    problems.Add(name, "not a PE executable (no MZ header)");
    return;
  }
  const size_t header = Little(pe, 0x3C, 4);
  // The 24 bytes are the four of the signature and the 20 of the file header, so the reads up to
  // header + 22 need no further check. The expected text is built with an explicit length because
  // it contains zero bytes, at which a plain literal would end.
  if (!HasRange(pe, header, 24) ||
      std::string(pe.begin() + static_cast<long>(header),
                  pe.begin() + static_cast<long>(header) + 4) != std::string("PE\0\0", 4)) {
    problems.Add(name, "not a PE executable (no PE signature)");
    return;
  }
  const uint32_t machine = Little(pe, header + 4, 2);
  const uint32_t sectionCount = Little(pe, header + 6, 2);
  const uint32_t optionalSize = Little(pe, header + 20, 2);
  const uint32_t characteristics = Little(pe, header + 22, 2);
  const size_t optional = header + 24;
  if (machine != 0x8664) {
    std::ostringstream text;
    text << "machine 0x" << std::hex << machine << ", must be x86-64 (0x8664)";
    problems.Add(name, text.str());
  }
  // Bit 0x0002 marks an image that can be run and bit 0x2000 a DLL. A DLL has the first bit as
  // well, so both must be looked at.
  if ((characteristics & 0x0002) == 0 || (characteristics & 0x2000) != 0) {
    problems.Add(name, "not an executable image (a DLL or an object)");
  }
  if (!HasRange(pe, optional, 2)) {
    problems.Add(name, "truncated before its optional header");
    return;
  }
  const uint32_t magic = Little(pe, optional, 2);
  // The offsets used from here on are those of PE32+. The 32-bit layout places the directories
  // elsewhere, so reading on would give nonsense.
  if (magic != 0x20B) {
    std::ostringstream text;
    text << "optional header magic 0x" << std::hex << magic << ": not PE32+ (0x20b)";
    problems.Add(name, text.str());
    return;
  }
  // 112 bytes is the fixed part of the PE32+ optional header, up to and including the directory
  // count at +108. The data directories follow it, within the size the file header states.
  if (optionalSize < 112 || !HasRange(pe, optional, optionalSize)) {
    problems.Add(name, "truncated PE32+ optional header");
    return;
  }
  const uint32_t subsystem = Little(pe, optional + 68, 2);
  if (subsystem != 3) {
    problems.Add(name,
                 "subsystem " + std::to_string(subsystem) + (subsystem == 2 ? " (GUI)" : "") +
                     ", must be 3 (console): the host starts the plugin as a console process");
  }

  std::vector<Section> sections;
  // The section table starts where the optional header ends by its stated size, not after a fixed
  // number of bytes, since the number of directories may vary.
  const size_t sectionTable = optional + optionalSize;
  if (!HasRange(pe, sectionTable, uint64_t{sectionCount} * 40)) {
    problems.Add(name, "truncated section table");
    return;
  }
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const size_t entry = sectionTable + size_t{i} * 40;
    // The header stores the virtual size at +8, before the virtual address at +12, so the first
    // two reads are swapped to match the order of the fields in Section.
    sections.push_back({Little(pe, entry + 12, 4), Little(pe, entry + 8, 4),
                        Little(pe, entry + 16, 4), Little(pe, entry + 20, 4)});
  }
  const uint32_t directoryCount = Little(pe, optional + 108, 4);
  auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
    const size_t at = optional + 112 + size_t{index} * 8;
    // A directory beyond the stated count, or one that does not fit in the optional header, is
    // given as {0, 0}. Callers take address 0 to mean that the directory is absent.
    if (index >= directoryCount || at + 8 > optional + optionalSize) return {0, 0};
    return {Little(pe, at, 4), Little(pe, at + 4, 4)};
  };

  // The import directory: descriptors of 20 bytes, the DLL's name at +12, ended by zeros.
  const auto imports = directory(1);
  if (imports.first != 0) {
    auto offset = RvaToOffset(sections, imports.first);
    // The bound of 4096 descriptors ends the walk of a table that has no terminator. The offset is
    // advanced within the file, 20 bytes at a time, without translating the address again.
    for (int count = 0; offset && count < 4096; ++count, *offset += 20) {
      if (!HasRange(pe, *offset, 20)) {
        problems.Add(name, "import directory runs past the end of the file");
        break;
      }
      const uint32_t nameRva = Little(pe, *offset + 12, 4);
      // Two zero fields, the name at +12 and the address table at +16, are enough to recognise the
      // terminating descriptor.
      if (nameRva == 0 && Little(pe, *offset + 16, 4) == 0) break;
      const auto nameOffset = RvaToOffset(sections, nameRva);
      if (!nameOffset) {
        problems.Add(name, "an import names its DLL outside the file");
        continue;
      }
      std::string dll;
      // The name ends at a zero byte, at the end of the file or after 256 characters, so an
      // unterminated name neither reads out of bounds nor fills the message.
      for (size_t at = *nameOffset; at < pe.size() && pe[at] != 0 && dll.size() < 256; ++at) {
        dll.push_back(static_cast<char>(pe[at]));
      }
      if (!IsWindowsDll(dll)) {
        problems.Add(name, "imports " + dll + ", which Windows does not ship");
      }
    }
    // The loop never clears the offset, so it is empty here only when the directory's own address
    // could not be translated and the loop did not run at all.
    if (!offset) problems.Add(name, "import directory lies outside the file");
  }

  if (requireVersionResource) {
    // The root of the resource directory: named entries, then entries by number; a version
    // resource is type 16 (RT_VERSION).
    bool found = false;
    const auto resources = directory(2);
    // A missing resource directory and one whose address lies outside the file both leave the root
    // empty, and both end as "has no version resource".
    const auto root = resources.first ? RvaToOffset(sections, resources.first) : std::nullopt;
    if (root && HasRange(pe, *root, 16)) {
      const uint32_t named = Little(pe, *root + 12, 2);
      const uint32_t numbered = Little(pe, *root + 14, 2);
      for (uint32_t i = 0; i < numbered; ++i) {
        // The 16-byte directory header is followed by 8-byte entries, the named ones first. With 2
        // named entries, the first numbered one is at root + 16 + 2 * 8 = root + 32.
        const size_t entry = *root + 16 + (size_t{named} + i) * 8;
        if (HasRange(pe, entry, 8) && Little(pe, entry, 4) == 16) found = true;
      }
    }
    if (!found) problems.Add(name, "has no version resource");
  }
}

// --- Language files ---------------------------------------------------------------------------

// The member paths of an object, "a/b" for member b of member a, down to the leaves, which
// must be strings.
void CollectKeys(const Json& object, const std::string& prefix, std::set<std::string>& keys,
                 const std::string& name, Problems& problems) {
  for (const auto& item : object.items()) {
    const std::string key = prefix + item.key();
    // An object's own path is recorded as well as those of its members, so that a file lacking the
    // whole object can be told from one lacking a single member.
    keys.insert(key);
    if (item.value().is_object()) {
      CollectKeys(item.value(), key + "/", keys, name, problems);
    } else if (!item.value().is_string()) {
      problems.Add(name, Quoted(key) + " must be a string");
    }
  }
}

// Compares the language files with one another: the keys of all files that could be read are
// merged, and each of those files must have every key of the union. A key added to one language is
// therefore demanded of the others.
void CheckLanguageFiles(const fs::path& folder, const std::vector<std::string>& actionUuids,
                        Problems& problems) {
  std::map<std::string, std::set<std::string>> keysByFile;
  // These top-level members are in the union from the start, so they are demanded even if no
  // language file has them.
  std::set<std::string> allKeys = {"Name", "Description", "Category", "Localization"};
  for (const auto& uuid : actionUuids) {
    allKeys.insert(uuid + "/Name");
    allKeys.insert(uuid + "/Tooltip");
  }
  for (const auto& language : kPluginLanguages) {
    const std::string name = language + ".json";
    const auto document = ReadJsonFile(folder / name, name, problems);
    // A file that could not be read has been reported already. It takes no part in the comparison,
    // or it would add a message for each top-level key.
    if (!document) continue;
    const auto localization = document->find("Localization");
    if (localization != document->end() && !localization->is_object()) {
      problems.Add(name, "\"Localization\" must be an object");
      continue;
    }
    std::set<std::string> keys;
    CollectKeys(*document, "", keys, name, problems);
    allKeys.insert(keys.begin(), keys.end());
    keysByFile[name] = std::move(keys);
  }
  // Comparing has to wait until all files are read, because the union is complete only then.
  for (const auto& [name, keys] : keysByFile) {
    for (const auto& key : allKeys) {
      // A missing object is named once, not with each of its members.
      const auto slash = key.rfind('/');
      // If other files have "a" and "a/b" and this one has no "a", only "a" is reported: the
      // parent of "a/b" is not among this file's keys, so that path is passed over.
      const bool parentMissing =
          slash != std::string::npos && keys.count(key.substr(0, slash)) == 0;
      if (keys.count(key) == 0 && !parentMissing) problems.Add(name, "lacks " + Quoted(key));
    }
  }
}

// --- Notices ----------------------------------------------------------------------------------

void CheckNotices(const fs::path& folder, const fs::path& linkedLibraries, Problems& problems) {
  const auto notices = ReadBytes(folder / kNoticesFile);
  if (!notices) {
    problems.Add(kNoticesFile, "missing");
    return;
  }
  // Without a list of linked libraries only the presence of the notices file can be checked.
  if (linkedLibraries.empty()) return;
  const auto linked = ReadBytes(linkedLibraries);
  // An empty list counts as a failure of the build step; otherwise it would pass as a program that
  // links nothing and needs no notices.
  if (!linked || linked->empty()) {
    problems.Add(linkedLibraries.string(),
                 "missing or empty: the build did not say what it linked");
    return;
  }

  // The bytes were read in binary mode and only the line feed is removed, so a carriage return
  // would stay in its line and keep it from matching a rule or a heading. The notices need plain
  // line feeds.
  std::vector<std::string> lines;
  std::istringstream text(AsText(*notices));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // A rule is a line of at least 20 characters, all of them "=". The minimum length also rules out
  // empty lines, for which the search alone would succeed.
  const auto isRule = [](const std::string& line) {
    return line.size() >= 20 && line.find_first_not_of('=') == std::string::npos;
  };

  std::istringstream list(AsText(*linked));
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    const std::string library = line.substr(0, tab);
    // A list line is a library name, optionally followed by a tab and more text: "foo", tab, "1.2"
    // looks for the heading "foo (1.2)", while "foo" alone looks for "foo". The heading must match
    // the whole line exactly.
    const std::string heading =
        tab == std::string::npos ? library : library + " (" + line.substr(tab + 1) + ")";
    // An entry: a rule, its heading, a rule, then text up to the next entry's rule.
    bool found = false;
    // The index starts at 1 and stops one short of the last line, so the lines before and after
    // the heading exist. The search ends at the first matching entry.
    for (size_t i = 1; i + 1 < lines.size() && !found; ++i) {
      if (lines[i] != heading || !isRule(lines[i - 1]) || !isRule(lines[i + 1])) continue;
      found = true;
      bool hasLicence = false;
      // The next rule opens the following entry, so a licence text there does not count for this
      // one. One line containing any of the three words is enough; the text itself is not compared
      // with anything.
      for (size_t j = i + 2; j < lines.size() && !(isRule(lines[j])); ++j) {
        if (lines[j].find("License") != std::string::npos ||
            lines[j].find("Copyright") != std::string::npos ||
            lines[j].find("LICENSE") != std::string::npos) {
          hasLicence = true;
        }
      }
      if (!hasLicence)
        problems.Add(kNoticesFile, "the entry " + Quoted(heading) + " holds no licence text");
    }
    if (!found) {
      problems.Add(kNoticesFile,
                   "no entry for " + Quoted(heading) + ", which the executable links");
    }
  }
}

// --- Images -----------------------------------------------------------------------------------

// The image formats the host takes for an image the manifest names.
enum Format : unsigned { kPng = 1, kSvg = 2, kGif = 4 };

void CheckSize(const std::string& name, uint32_t width, uint32_t height, uint32_t size,
               Problems& problems) {
  if (width != size || height != size) {
    problems.Add(name, "is " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels, must be " + std::to_string(size) + "x" + std::to_string(size));
  }
}

void CheckPng(const fs::path& folder, const std::string& name, uint32_t size, Problems& problems) {
  const auto bytes = ReadBytes(folder / name);
  if (!bytes) {
    problems.Add(name, "missing");
    return;
  }
  static const std::array<unsigned char, 8> signature = {0x89, 'P',  'N',  'G',
                                                         '\r', '\n', 0x1A, '\n'};
  // The signature, then the IHDR chunk: length 13, type, width and height (big-endian).
  if (bytes->size() < 24 || !std::equal(signature.begin(), signature.end(), bytes->begin()) ||
      std::string(bytes->begin() + 12, bytes->begin() + 16) != "IHDR") {
    problems.Add(name, "not a PNG image");
    return;
  }
  CheckSize(name, Big32(*bytes, 16), Big32(*bytes, 20), size, problems);
}

void CheckGif(const Bytes& bytes, const std::string& name, uint32_t size, Problems& problems) {
  // Ten bytes cover the six-character magic and the two-byte width and height. A shorter file
  // leaves the magic empty, which matches neither version.
  const std::string magic = bytes.size() >= 10 ? std::string(bytes.begin(), bytes.begin() + 6) : "";
  if (magic != "GIF87a" && magic != "GIF89a") {
    problems.Add(name, "not a GIF image");
    return;
  }
  CheckSize(name, Little(bytes, 6, 2), Little(bytes, 8, 2), size, problems);
}

// A path the host resolves against the plugin folder: relative, not starting with "/", "\",
// "./", "../" or "~", and, so that it stays inside the folder on every system, written with
// forward slashes and without drive letters or "." and ".." steps.
bool IsFolderRelative(const std::string& path) {
  for (const char* start : {"/", "\\", "./", "../", "~"}) {
    // rfind with position 0 looks only at the start of the string, so this is a prefix test.
    if (path.rfind(start, 0) == 0) return false;
  }
  // Refusing backslashes and colons anywhere covers drive letters and Windows separators in the
  // middle of a path, which the prefixes above do not.
  if (path.empty() || path.find_first_of("\\:") != std::string::npos) return false;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    // "a//b" gives an empty part and is refused, as is "a/../b", even though the latter would stay
    // inside the folder.
    if (part.empty() || part == "." || part == "..") return false;
  }
  // getline yields no empty part after a final slash, so "a/b/" gets through the loop and must be
  // caught here. The path is known not to be empty at this point.
  return path.back() != '/';
}

bool HasImageExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  // Only a dot in the last step counts: in "v1.png/icon" a slash follows the dot, so the name has
  // no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only known image extensions are recognised, so a name such as "icon.v2" is not mistaken for
  // one that has an extension.
  return extension == "png" || extension == "svg" || extension == "gif" || extension == "jpg" ||
         extension == "jpeg";
}

// An image the manifest names without extension, as `label`: <path>.png at `size` pixels with
// <path>@2x.png at twice that, or, where `formats` allow, <path>.svg or <path>.gif.
void CheckImage(const fs::path& folder, const std::string& label, const std::string& path,
                uint32_t size, unsigned formats, Problems& problems) {
  if (!IsFolderRelative(path)) {
    problems.Add("manifest.json",
                 label + " " + Quoted(path) + " is not a path relative to the plugin folder");
    return;
  }
  if (HasImageExtension(path)) {
    problems.Add("manifest.json",
                 label + " " + Quoted(path) + " must not have an extension: the host adds it");
    return;
  }
  // Where only PNG is allowed, this branch is taken even if the file is absent, so that CheckPng
  // reports it by name. Otherwise an existing PNG takes precedence, and then both sizes are
  // required: for 72, "<path>.png" at 72x72 and "<path>@2x.png" at 144x144.
  if (formats == kPng || fs::exists(folder / (path + ".png"))) {
    CheckPng(folder, path + ".png", size, problems);
    CheckPng(folder, path + "@2x.png", size * 2, problems);
  } else if (const auto svg = ReadBytes(folder / (path + ".svg")); svg && (formats & kSvg)) {
    if (AsText(*svg).find("<svg") == std::string::npos) {
      problems.Add(path + ".svg", "not an SVG image");
    }
  } else if (const auto gif = ReadBytes(folder / (path + ".gif")); gif && (formats & kGif)) {
    CheckGif(*gif, path + ".gif", size, problems);
  } else {
    problems.Add(path, std::string("missing: no .png") +
                           ((formats & kGif) ? ", .svg or .gif" : " or .svg") +
                           " image of that name");
  }
}

// --- The manifest ---------------------------------------------------------------------------

// What a member holds. Any: the format says nothing of its value that the check could hold it to.
enum class Kind { Any, String, Number, Boolean, Object, Array };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Any:
      return "a value";
    case Kind::String:
      return "a string";
    case Kind::Number:
      return "a number";
    case Kind::Boolean:
      return "true or false";
    case Kind::Object:
      return "an object";
    case Kind::Array:
      return "an array";
  }
  return "";
}

// The counterpart of KindName: a new Kind needs a case in both. Number accepts integers and
// fractions alike.
bool IsKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Any:
      return true;
    case Kind::String:
      return value.is_string();
    case Kind::Number:
      return value.is_number();
    case Kind::Boolean:
      return value.is_boolean();
    case Kind::Object:
      return value.is_object();
    case Kind::Array:
      return value.is_array();
  }
  return false;
}

// One member an object of the manifest may hold. `check`, when given, looks at a value of the
// right kind; `label` names the member in its messages.
struct Rule {
  const char* name;
  bool required;
  Kind kind;
  std::function<void(const Json& value, const std::string& label)> check;
};

// The result points into the given vector and is valid only as long as that vector is neither
// changed nor destroyed.
const Rule* FindRule(const std::vector<Rule>& rules, const std::string& name) {
  for (const auto& rule : rules) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// The manifest against the host's current plugin format, and against what this package
// promises besides: no settings page, a Windows executable, actions under the plugin's UUID.
class ManifestCheck {
 public:
  // Both arguments are kept as references and must outlive this object. The rules it builds
  // capture `this`, so they in turn must not outlive the object.
  ManifestCheck(const ShipCheckInput& checkInput, Problems& found)
      : input(checkInput), problems(found) {}

  void Check(const Json& manifest) {
    // The UUID and the minimum host version are read ahead of the rules because several rules need
    // them: the "Actions" rule, for one, compares with the UUID although it runs before the "UUID"
    // rule.
    uuid = GetStringMember(manifest, "UUID", "");
    if (const Json* software = FindObjectMember(manifest, "Software")) {
      minimumVersion = HostVersion(GetStringMember(*software, "MinimumVersion", ""));
    }
    CheckObject(manifest, TopRules(), "");
    // "CodePathWin", where given, takes the place of "CodePath" on Windows.
    for (const char* member : {"CodePathWin", "CodePath"}) {
      const std::string code = GetStringMember(manifest, member, "");
      if (!code.empty() && IsFolderRelative(code)) {
        CheckExecutable(input.folder, code, input.requireVersionResource, problems);
        break;
      }
    }
  }

  // Filled by Check and read afterwards for the archive's name. It stays empty if the manifest
  // could not be read, and then that name is not checked.
  std::string uuid;
  // Filled while the "Actions" rule runs, so it is complete only after Check. The language check
  // derives the keys it looks for from it.
  std::vector<std::string> actionUuids;

 private:
  // A host version "major.minor" as major * 1000 + minor; 0 when it is none.
  static int HostVersion(const std::string& text) {
    static const std::regex pattern("([1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return 0;
    return std::stoi(match[1]) * 1000 + std::stoi(match[2]);
  }

  void Add(const std::string& what) { problems.Add("manifest.json", what); }

  // Reports the members `object` lacks, those it holds without a rule, and those of the wrong
  // kind, then runs the rules' own checks. `where` names the object in messages.
  void CheckObject(const Json& object, const std::vector<Rule>& rules, const std::string& where) {
    for (const auto& item : object.items()) {
      if (!FindRule(rules, item.key())) Add(where + "has the unknown member " + Quoted(item.key()));
    }
    for (const auto& rule : rules) {
      const auto found = object.find(rule.name);
      if (found == object.end()) {
        if (rule.required) Add(where + "lacks " + Quoted(rule.name));
      } else if (!IsKind(*found, rule.kind)) {
        Add(where + Quoted(rule.name) + " must be " + KindName(rule.kind));
      } else if (rule.check) {
        // The label is always `where` followed directly by the quoted member name. Unwanted and
        // the "States" rule rely on this when they cut the name off again to get back to `where`.
        rule.check(*found, where + Quoted(rule.name));
      }
    }
  }

  // Checks each entry of an array that must hold objects, with `least` entries at the least and
  // `most` at the most (0: no limit).
  void CheckEntries(const Json& array, const std::string& label, size_t least, size_t most,
                    const std::string& entryName, const std::vector<Rule>& rules) {
    CheckCount(array, label, least, most);
    for (size_t i = 0; i < array.size(); ++i) {
      // Entries are counted from 1 in messages, as in "state 1: ".
      const std::string where = entryName + " " + std::to_string(i + 1) + ": ";
      if (!array[i].is_object()) {
        Add(where + "must be an object");
      } else {
        CheckObject(array[i], rules, where);
      }
    }
  }

  // A `most` of 0 means no upper limit. Three entries with limits 1 and 2 give "has 3 entries,
  // must have 1 to 2"; none with limits 1 and 0 give "must have at least 1".
  void CheckCount(const Json& array, const std::string& label, size_t least, size_t most) {
    if (array.size() < least || (most != 0 && array.size() > most)) {
      std::string range = "at least " + std::to_string(least);
      if (most == least)
        range = "exactly " + std::to_string(least);
      else if (most != 0)
        range = std::to_string(least) + " to " + std::to_string(most);
      Add(label + " has " + std::to_string(array.size()) + " entries, must have " + range);
    }
  }

  void CheckPattern(const Json& value, const std::string& label, const std::regex& pattern,
                    const std::string& what) {
    // Taking the text out throws if the value is not a string. The callers reach this point only
    // through rules of kind String, for which CheckObject has already tested that.
    const std::string text = value.get<std::string>();
    if (!std::regex_match(text, pattern)) Add(label + " " + Quoted(text) + " is not " + what);
  }

  void CheckOneOf(const Json& value, const std::string& label,
                  const std::vector<std::string>& allowed) {
    const std::string text = value.get<std::string>();
    if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return;
    std::string list;
    for (const auto& each : allowed) list += (list.empty() ? "" : ", ") + Quoted(each);
    Add(label + " " + Quoted(text) + " is not one of " + list);
  }

  // Looks only at the form of the path; whether the file exists is not tested. For the Windows
  // executable, Check does that separately.
  void CheckPath(const Json& value, const std::string& label) {
    const std::string path = value.get<std::string>();
    if (!IsFolderRelative(path)) {
      Add(label + " " + Quoted(path) + " is not a path relative to the plugin folder");
    }
  }

  // Builds the rule for a member that names an image. The size and formats are captured by value,
  // since the rule runs after this function has returned.
  Rule Image(const char* name, bool required, uint32_t size, unsigned formats) {
    return {name, required, Kind::String,
            [this, size, formats](const Json& value, const std::string& label) {
              CheckImage(input.folder, label, value.get<std::string>(), size, formats, problems);
            }};
  }

  Rule Path(const char* name, bool required) {
    return {name, required, Kind::String,
            [this](const Json& value, const std::string& label) { CheckPath(value, label); }};
  }

  void CheckUuid(const Json& value, const std::string& label) {
    // At least one dot is required: "com.example.tool" matches, while "tool" and "com.Example" do
    // not.
    static const std::regex reverseDns("([a-z0-9-]+)(\\.[a-z0-9-]+)+");
    CheckPattern(value, label, reverseDns, "lower-case reverse-DNS");
  }

  // A member the format allows and this package must not have.
  Rule Unwanted(const char* name, const char* why) {
    // Kind Any lets a value of whatever type reach the check, so the member is reported for being
    // there at all. Without this rule it would be reported as unknown, without the reason.
    return {name, false, Kind::Any, [this, name, why](const Json&, const std::string& label) {
              // From a label such as `action a.b: "PropertyInspectorPath"`, this keeps `action
              // a.b: `.
              const std::string where = label.substr(0, label.size() - Quoted(name).size());
              Add(where + "must not have " + Quoted(name) + ": " + why);
            }};
  }

  // The rules run in the order listed, which is also the order of their messages. A member the
  // format newly allows needs an entry here, or CheckObject reports it as unknown.
  std::vector<Rule> TopRules() {
    static const std::regex fourNumbers("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*)){3}");
    return {
        {"Actions", true, Kind::Array,
         [this](const Json& actions, const std::string& label) {
           // The entries are walked here and not by CheckEntries, because actions are named by
           // their UUID in messages and their UUIDs have to be collected.
           CheckCount(actions, label, 1, 0);
           for (const auto& action : actions) {
             if (!action.is_object()) {
               Add("each of " + label + " must be an object");
               continue;
             }
             const std::string actionUuid = GetStringMember(action, "UUID", "");
             const std::string where =
                 actionUuid.empty() ? "an action: " : "action " + actionUuid + ": ";
             if (!actionUuid.empty()) {
               // The UUID is recorded even when it turns out below not to belong to the plugin, so
               // the language files are still checked for that action.
               actionUuids.push_back(actionUuid);
               // The dot belongs to the prefix: under "a.b", the action "a.b.c" is accepted and
               // "a.bc" is not.
               if (!uuid.empty() && actionUuid.rfind(uuid + ".", 0) != 0) {
                 Add(where + "\"UUID\" " + Quoted(actionUuid) + " is not under the plugin's " +
                     Quoted(uuid));
               }
             }
             CheckObject(action, ActionRules(), where);
           }
         }},
        {"Author", true, Kind::String, nullptr},
        Path("CodePath", true),
        {"Description", true, Kind::String, nullptr},
        Image("Icon", true, 256, kPng),
        {"Name", true, Kind::String, nullptr},
        {"OS", true, Kind::Array,
         [this](const Json& systems, const std::string& label) {
           const std::vector<Rule> rules = {{"Platform", true, Kind::String,
                                             [this](const Json& value, const std::string& member) {
                                               CheckOneOf(value, member, {"mac", "windows"});
                                             }},
                                            {"MinimumVersion", true, Kind::String, nullptr}};
           CheckEntries(systems, label, 1, 2, "\"OS\" entry", rules);
           const bool windows = std::any_of(systems.begin(), systems.end(), [](const Json& os) {
             return GetStringMember(os, "Platform", "") == "windows";
           });
           if (!windows)
             Add(label + " has no \"windows\" entry: the package holds a Windows program");
         }},
        {"SDKVersion", true, Kind::Number,
         [this](const Json& value, const std::string& label) {
           if (value != 2) Add(label + " must be 2");
         }},
        {"Software", true, Kind::Object,
         [this](const Json& software, const std::string&) {
           CheckObject(software,
                       {{"MinimumVersion", true, Kind::String,
                         [this](const Json& value, const std::string& label) {
                           // Compares the number that Check derived from this same member; the
                           // value itself only serves the message. A malformed version counts as 0
                           // and is therefore reported here too.
                           if (minimumVersion < 6004) {
                             Add(label + " " + Quoted(value.get<std::string>()) +
                                 " is not a host version the current format knows (6.4 or later)");
                           }
                         }}},
                       "\"Software\" ");
         }},
        {"UUID", true, Kind::String,
         [this](const Json& value, const std::string& label) {
           CheckUuid(value, label);
           // filename() is empty for a path that ends in a separator, so the folder has to be
           // passed without one. The archive check takes its root name from the folder in the same
           // way.
           if (input.folder.filename().string() != uuid + ".sdPlugin") {
             problems.Add(input.folder.filename().string(),
                          "the folder must be named " + uuid + ".sdPlugin");
           }
         }},
        {"Version", true, Kind::String,
         [this](const Json& value, const std::string& label) {
           const std::string version = value.get<std::string>();
           if (!std::regex_match(version, fourNumbers)) {
             Add(label + " " + Quoted(version) + " is not four numbers");
           } else if (!input.version.empty() && version != input.version) {
             Add(label + " " + Quoted(version) + " is not the project's version " + input.version);
           }
         }},
        {"ApplicationsToMonitor", false, Kind::Any, nullptr},
        {"Category", false, Kind::String, nullptr},
        Image("CategoryIcon", false, 28, kPng | kSvg),
        Path("CodePathMac", false),
        Path("CodePathWin", false),
        {"DefaultWindowSize", false, Kind::Any, nullptr},
        {"Nodejs", false, Kind::Any, nullptr},
        {"Profiles", false, Kind::Any, nullptr},
        Unwanted("PropertyInspectorPath", "the package ships no settings page"),
        {"URL", false, Kind::String, nullptr},
        Unwanted("$schema", "the package names no schema"),
        {"SupportURL", false, Kind::String,
         [this](const Json&, const std::string& label) {
           // 6009 stands for version 6.9 in the encoding of HostVersion. A missing or malformed
           // minimum version counts as 0, so this message appears then as well.
           if (minimumVersion < 6009) {
             Add(label + " needs \"Software\" \"MinimumVersion\" 6.9 or later");
           }
         }},
    };
  }

  // Built anew for each action, since the rules capture `this` and so are not made static. The
  // caller's `where` puts the action's UUID into their messages.
  std::vector<Rule> ActionRules() {
    return {
        Image("Icon", true, 20, kPng | kSvg),
        {"Name", true, Kind::String, nullptr},
        {"States", true, Kind::Array,
         [this](const Json& states, const std::string& label) {
           const std::string action =
               label.substr(0, label.size() - std::string("\"States\"").size());
           CheckEntries(states, label, 1, 0, action + "state", StateRules());
         }},
        {"UUID", true, Kind::String,
         [this](const Json& value, const std::string& label) { CheckUuid(value, label); }},
        {"Controllers", false, Kind::Array,
         [this](const Json& controllers, const std::string& label) {
           CheckCount(controllers, label, 1, 2);
           std::set<std::string> seen;
           for (const auto& controller : controllers) {
             // CheckCount and the array rule say nothing about the entries' types, so each must be
             // tested before its text is taken out, which would throw otherwise.
             if (!controller.is_string()) {
               Add("each of " + label + " must be a string");
               continue;
             }
             CheckOneOf(controller, label, {"Keypad", "Encoder"});
             if (!seen.insert(controller.get<std::string>()).second) {
               Add(label + " names " + Quoted(controller.get<std::string>()) + " twice");
             }
           }
         }},
        {"DisableAutomaticStates", false, Kind::Boolean, nullptr},
        {"DisableCaching", false, Kind::Boolean, nullptr},
        {"Encoder", false, Kind::Any, nullptr},
        Unwanted("PropertyInspectorPath", "the package ships no settings page"),
        {"SupportedInMultiActions", false, Kind::Boolean, nullptr},
        {"Tooltip", false, Kind::String, nullptr},
        {"UserTitleEnabled", false, Kind::Boolean, nullptr},
        {"VisibleInActionsList", false, Kind::Boolean, nullptr},
    };
  }

  std::vector<Rule> StateRules() {
    return {
        Image("Image", true, 72, kPng | kSvg | kGif),
        {"FontFamily", false, Kind::String, nullptr},
        {"FontSize", false, Kind::Any, nullptr},
        {"FontStyle", false, Kind::String,
         [this](const Json& value, const std::string& label) {
           CheckOneOf(value, label, {"", "Bold Italic", "Bold", "Italic", "Regular"});
         }},
        {"FontUnderline", false, Kind::Boolean, nullptr},
        Path("MultiActionImage", false),
        {"Name", false, Kind::String, nullptr},
        {"ShowTitle", false, Kind::Boolean, nullptr},
        {"Title", false, Kind::String, nullptr},
        {"TitleAlignment", false, Kind::String,
         [this](const Json& value, const std::string& label) {
           CheckOneOf(value, label, {"bottom", "middle", "top"});
         }},
        {"TitleColor", false, Kind::String, nullptr},
    };
  }

  const ShipCheckInput& input;
  Problems& problems;
  // Stays 0 if the manifest has no usable minimum version. That is below each version the rules
  // compare with, so those rules report it.
  int minimumVersion = 0;
};

// --- The archive ------------------------------------------------------------------------------

// The archive as an unpacker reads it: each entry's data comes out of libarchive, which checks
// the entry's CRC as it goes, and is compared byte for byte with the folder's file. Nothing is
// written to disk, so an entry named "../x" or "/x" is merely reported.
void CheckArchive(const fs::path& folder, const fs::path& archive, const std::string& uuid,
                  Problems& problems) {
  const std::string name = archive.filename().string();
  if (!uuid.empty() && name != uuid + ".streamDeckPlugin") {
    problems.Add(name, "must be named " + uuid + ".streamDeckPlugin");
  }
  if (!fs::is_regular_file(archive)) {
    problems.Add(name, "missing");
    return;
  }

  // What the archive must hold: the folder's files and folders under the folder's own name.
  const std::string root = folder.filename().string() + "/";
  std::map<std::string, fs::path> files;
  std::set<std::string> directories = {root};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // generic_string gives forward slashes on every platform, which is what the entry names in a
    // ZIP use. Folders get a final slash below, to match their entries.
    const std::string relative = root + fs::relative(it->path(), folder).generic_string();
    if (it->is_directory()) {
      directories.insert(relative + "/");
    } else {
      files[relative] = it->path();
    }
  }

  // The deleter frees the reader on each of the returns below. The type is written as "struct
  // archive" because the parameter `archive` hides its plain name.
  const std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(),
                                                                         archive_read_free);
  // Only the ZIP format is enabled, so an archive of another kind is not accepted, although
  // libarchive could read it.
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    problems.Add(name, std::string("cannot be read as a ZIP archive: ") +
                           archive_error_string(reader.get()));
    return;
  }
  std::set<std::string> seen;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      problems.Add(name, std::string("cannot be unpacked: ") + archive_error_string(reader.get()));
      // The more serious a libarchive status, the lower its value. After a mere warning the entry
      // is still usable and is checked; anything below that ends the reading, and the search for
      // absent files is skipped, as the rest of the archive is not known.
      if (status < ARCHIVE_WARN) return;
    }
    const char* path = archive_entry_pathname(entry);
    std::string entryName = path ? path : "";
    const bool directory = archive_entry_filetype(entry) == AE_IFDIR;
    // A folder entry may come without its final slash, which is added so that it can be found in
    // `directories`.
    if (directory && (entryName.empty() || entryName.back() != '/')) entryName += '/';
    // The name is recorded before the entry is examined, so a file with wrong content is reported
    // as different and not also as lacking. For a repeated name only the first entry is compared.
    if (!seen.insert(entryName).second) {
      problems.Add(name, "holds " + Quoted(entryName) + " twice");
      continue;
    }
    if (directory) {
      if (directories.count(entryName) == 0) {
        problems.Add(
            name, "holds the folder " + Quoted(entryName) + ", which the plugin folder does not");
      }
      continue;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) {
      problems.Add(name, "holds " + Quoted(entryName) + ", which is neither a file nor a folder");
      continue;
    }
    const auto file = files.find(entryName);
    if (file == files.end()) {
      problems.Add(name, "holds " + Quoted(entryName) + ", which the plugin folder does not");
      continue;
    }
    Bytes data;
    std::array<unsigned char, 1 << 16> buffer;
    la_ssize_t read = 0;
    // A positive result is the number of bytes read, 0 is the end of the entry and a negative
    // value an error, which includes a failed CRC.
    while ((read = archive_read_data(reader.get(), buffer.data(), buffer.size())) > 0) {
      data.insert(data.end(), buffer.begin(), buffer.begin() + read);
    }
    if (read < 0) {
      problems.Add(name, "its " + Quoted(entryName) +
                             " cannot be unpacked: " + archive_error_string(reader.get()));
      continue;
    }
    // ReadBytes returns an optional, and an empty one is unequal to any data, so a folder file
    // that can no longer be read is reported as different.
    if (ReadBytes(file->second) != data) {
      problems.Add(name, "its " + Quoted(entryName) + " differs from the plugin folder's");
    }
  }
  // Only files are looked for: a folder without an entry of its own in the archive is not a
  // problem, while an extra folder entry was reported above.
  for (const auto& [relative, path] : files) {
    if (seen.count(relative) == 0) problems.Add(name, "lacks " + Quoted(relative));
  }
}

}  // namespace

// An empty result means that no check found anything. If the manifest cannot be read, the other
// checks still run, with no actions and no UUID to go by, so one run reports as much as it can.
std::vector<std::string> CheckShippedPlugin(const ShipCheckInput& input) {
  Problems problems;
  if (!fs::is_directory(input.folder)) {
    problems.Add(input.folder.string(), "no such folder");
    return problems.list;
  }
  ManifestCheck manifest(input, problems);
  if (const auto document =
          ReadJsonFile(input.folder / "manifest.json", "manifest.json", problems)) {
    manifest.Check(*document);
  }
  // Must come after manifest.Check, which fills the action UUIDs passed here and the UUID passed
  // to CheckArchive.
  CheckLanguageFiles(input.folder, manifest.actionUuids, problems);
  CheckNotices(input.folder, input.linkedLibraries, problems);
  CheckArchive(input.folder, input.archive, manifest.uuid, problems);
  return problems.list;
}

// Split once at start-up from a comma-separated macro set by the build: "en,de" gives "en" and
// "de". Spaces are not trimmed, so "en, de" would make the language check look for " de.json".
const std::vector<std::string> kPluginLanguages = [] {
  std::vector<std::string> languages;
  std::stringstream list(ORVANTA_PLUGIN_LANGUAGES);
  for (std::string language; std::getline(list, language, ',');) languages.push_back(language);
  return languages;
}();
