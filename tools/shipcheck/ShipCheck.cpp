#include "ShipCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

const std::vector<std::string> kPluginLanguages = {"en", "de", "es",    "fr",
                                                   "ja", "ko", "zh_CN", "zh_TW"};

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Bytes = std::vector<unsigned char>;

constexpr const char* kNoticesFile = "THIRD-PARTY-NOTICES.txt";

class Problems {
 public:
  void Add(const std::string& about, const std::string& what) {
    list.push_back(about + ": " + what);
  }
  std::vector<std::string> list;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::optional<Bytes> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t Little(const Bytes& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
  return value;
}

uint32_t Big32(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

bool HasRange(const Bytes& bytes, uint64_t offset, uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// A JSON file parsed strictly: one value, nothing but whitespace after it, no byte-order mark.
std::optional<Json> ReadJsonFile(const fs::path& path, const std::string& name,
                                 Problems& problems) {
  const auto bytes = ReadBytes(path);
  if (!bytes) {
    problems.Add(name, "missing");
    return std::nullopt;
  }
  if (bytes->size() >= 3 && (*bytes)[0] == 0xEF && (*bytes)[1] == 0xBB && (*bytes)[2] == 0xBF) {
    problems.Add(name, "starts with a byte-order mark; write UTF-8 without one");
    return std::nullopt;
  }
  try {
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

// --- The manifest ---------------------------------------------------------------------------

enum class Kind { String, Integer, Boolean, Object, Array };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "a string";
    case Kind::Integer:
      return "a whole number";
    case Kind::Boolean:
      return "true or false";
    case Kind::Object:
      return "an object";
    case Kind::Array:
      return "an array";
  }
  return "";
}

bool IsKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::String:
      return value.is_string();
    case Kind::Integer:
      return value.is_number_integer();
    case Kind::Boolean:
      return value.is_boolean();
    case Kind::Object:
      return value.is_object();
    case Kind::Array:
      return value.is_array();
  }
  return false;
}

struct Member {
  const char* name;
  Kind kind;
};

// Checks that `object` has each member with its kind; `where` names the object in messages.
// Gives whether all were there and right.
bool CheckMembers(const Json& object, const std::vector<Member>& members, const std::string& where,
                  Problems& problems) {
  bool good = true;
  for (const auto& member : members) {
    const auto found = object.find(member.name);
    if (found == object.end()) {
      problems.Add("manifest.json", where + "lacks " + Quoted(member.name));
      good = false;
    } else if (!IsKind(*found, member.kind)) {
      problems.Add("manifest.json",
                   where + Quoted(member.name) + " must be " + KindName(member.kind));
      good = false;
    }
  }
  return good;
}

bool IsReverseDns(const std::string& uuid) {
  static const std::regex pattern("[a-z0-9]+(-[a-z0-9]+)*(\\.[a-z0-9]+(-[a-z0-9]+)*)+");
  return std::regex_match(uuid, pattern);
}

// A path inside the plugin folder, written with forward slashes and without "." or "..".
bool IsFolderRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find(':') != std::string::npos) {
    return false;
  }
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// --- Images -----------------------------------------------------------------------------------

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
  const uint32_t width = Big32(*bytes, 16);
  const uint32_t height = Big32(*bytes, 20);
  if (width != size || height != size) {
    problems.Add(name, "is " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels, must be " + std::to_string(size) + "x" + std::to_string(size));
  }
}

// An image the manifest names, without extension: <path>.png at `size` and <path>@2x.png at
// twice that.
void CheckImage(const fs::path& folder, const std::string& member, const std::string& path,
                uint32_t size, Problems& problems) {
  if (!IsFolderRelative(path)) {
    problems.Add("manifest.json", member + " " + Quoted(path) + " is not a path inside the folder");
    return;
  }
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
    problems.Add("manifest.json",
                 member + " " + Quoted(path) +
                     " must not have an extension: the host adds .png and @2x.png");
    return;
  }
  CheckPng(folder, path + ".png", size, problems);
  CheckPng(folder, path + "@2x.png", size * 2, problems);
}

// --- The executable ---------------------------------------------------------------------------

// DLLs that every Windows 10 and 11 installation has. Anything else would have to be shipped
// beside the executable.
bool IsWindowsDll(std::string name) {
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

struct Section {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

std::optional<size_t> RvaToOffset(const std::vector<Section>& sections, uint32_t rva) {
  for (const auto& section : sections) {
    const uint32_t extent = std::max(section.virtualSize, section.rawSize);
    if (rva >= section.virtualAddress && rva - section.virtualAddress < extent &&
        rva - section.virtualAddress < section.rawSize) {
      return static_cast<size_t>(section.rawOffset) + (rva - section.virtualAddress);
    }
  }
  return std::nullopt;
}

void CheckExecutable(const fs::path& folder, const std::string& name, bool requireVersionResource,
                     Problems& problems) {
  const auto file = ReadBytes(folder / name);
  if (!file) {
    problems.Add(name, "missing");
    return;
  }
  const Bytes& pe = *file;
  if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') {
    problems.Add(name, "not a PE executable (no MZ header)");
    return;
  }
  const size_t header = Little(pe, 0x3C, 4);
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
  if ((characteristics & 0x0002) == 0 || (characteristics & 0x2000) != 0) {
    problems.Add(name, "not an executable image (a DLL or an object)");
  }
  if (!HasRange(pe, optional, 2)) {
    problems.Add(name, "truncated before its optional header");
    return;
  }
  const uint32_t magic = Little(pe, optional, 2);
  if (magic != 0x20B) {
    std::ostringstream text;
    text << "optional header magic 0x" << std::hex << magic << ": not PE32+ (0x20b)";
    problems.Add(name, text.str());
    return;
  }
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
  const size_t sectionTable = optional + optionalSize;
  if (!HasRange(pe, sectionTable, uint64_t{sectionCount} * 40)) {
    problems.Add(name, "truncated section table");
    return;
  }
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const size_t entry = sectionTable + size_t{i} * 40;
    sections.push_back({Little(pe, entry + 12, 4), Little(pe, entry + 8, 4),
                        Little(pe, entry + 16, 4), Little(pe, entry + 20, 4)});
  }
  const uint32_t directoryCount = Little(pe, optional + 108, 4);
  auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
    const size_t at = optional + 112 + size_t{index} * 8;
    if (index >= directoryCount || at + 8 > optional + optionalSize) return {0, 0};
    return {Little(pe, at, 4), Little(pe, at + 4, 4)};
  };

  // The import directory: descriptors of 20 bytes, the DLL's name at +12, ended by zeros.
  const auto imports = directory(1);
  if (imports.first != 0) {
    auto offset = RvaToOffset(sections, imports.first);
    for (int count = 0; offset && count < 4096; ++count, *offset += 20) {
      if (!HasRange(pe, *offset, 20)) {
        problems.Add(name, "import directory runs past the end of the file");
        break;
      }
      const uint32_t nameRva = Little(pe, *offset + 12, 4);
      if (nameRva == 0 && Little(pe, *offset + 16, 4) == 0) break;
      const auto nameOffset = RvaToOffset(sections, nameRva);
      if (!nameOffset) {
        problems.Add(name, "an import names its DLL outside the file");
        continue;
      }
      std::string dll;
      for (size_t at = *nameOffset; at < pe.size() && pe[at] != 0 && dll.size() < 256; ++at) {
        dll.push_back(static_cast<char>(pe[at]));
      }
      if (!IsWindowsDll(dll)) {
        problems.Add(name, "imports " + dll + ", which Windows does not ship");
      }
    }
    if (!offset) problems.Add(name, "import directory lies outside the file");
  }

  if (requireVersionResource) {
    // The root of the resource directory: named entries, then entries by number; a version
    // resource is type 16 (RT_VERSION).
    bool found = false;
    const auto resources = directory(2);
    const auto root = resources.first ? RvaToOffset(sections, resources.first) : std::nullopt;
    if (root && HasRange(pe, *root, 16)) {
      const uint32_t named = Little(pe, *root + 12, 2);
      const uint32_t numbered = Little(pe, *root + 14, 2);
      for (uint32_t i = 0; i < numbered; ++i) {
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
    keys.insert(key);
    if (item.value().is_object()) {
      CollectKeys(item.value(), key + "/", keys, name, problems);
    } else if (!item.value().is_string()) {
      problems.Add(name, Quoted(key) + " must be a string");
    }
  }
}

void CheckLanguageFiles(const fs::path& folder, const std::vector<std::string>& actionUuids,
                        Problems& problems) {
  std::map<std::string, std::set<std::string>> keysByFile;
  std::set<std::string> allKeys = {"Name", "Description", "Category", "Localization"};
  for (const auto& uuid : actionUuids) {
    allKeys.insert(uuid + "/Name");
    allKeys.insert(uuid + "/Tooltip");
  }
  for (const auto& language : kPluginLanguages) {
    const std::string name = language + ".json";
    const auto document = ReadJsonFile(folder / name, name, problems);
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
  for (const auto& [name, keys] : keysByFile) {
    for (const auto& key : allKeys) {
      // A missing object is named once, not with each of its members.
      const auto slash = key.rfind('/');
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
  if (linkedLibraries.empty()) return;
  const auto linked = ReadBytes(linkedLibraries);
  if (!linked || linked->empty()) {
    problems.Add(linkedLibraries.string(),
                 "missing or empty: the build did not say what it linked");
    return;
  }

  std::vector<std::string> lines;
  std::istringstream text(AsText(*notices));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const auto isRule = [](const std::string& line) {
    return line.size() >= 20 && line.find_first_not_of('=') == std::string::npos;
  };

  std::istringstream list(AsText(*linked));
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    const std::string library = line.substr(0, tab);
    const std::string heading =
        tab == std::string::npos ? library : library + " (" + line.substr(tab + 1) + ")";
    // An entry: a rule, its heading, a rule, then text up to the next entry's rule.
    bool found = false;
    for (size_t i = 1; i + 1 < lines.size() && !found; ++i) {
      if (lines[i] != heading || !isRule(lines[i - 1]) || !isRule(lines[i + 1])) continue;
      found = true;
      bool hasLicence = false;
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

// --- The archive ------------------------------------------------------------------------------

uint32_t Crc32(const Bytes& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit)
        value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      entries[i] = value;
    }
    return entries;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

struct ZipEntry {
  uint32_t crc;
  uint32_t size;
};

// The entries of a ZIP file from its central directory, or nullopt (with the problem named).
std::optional<std::map<std::string, ZipEntry>> ReadZipEntries(const Bytes& zip,
                                                              const std::string& name,
                                                              Problems& problems) {
  // The end-of-central-directory record: 22 bytes and a comment of up to 65535.
  std::optional<size_t> end;
  for (size_t back = 22; back <= zip.size() && back <= 22 + 65535 && !end; ++back) {
    const size_t at = zip.size() - back;
    if (Little(zip, at, 4) == 0x06054B50) end = at;
  }
  if (!end) {
    problems.Add(name, "not a ZIP archive");
    return std::nullopt;
  }
  const uint32_t count = Little(zip, *end + 10, 2);
  size_t at = Little(zip, *end + 16, 4);
  std::map<std::string, ZipEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    if (!HasRange(zip, at, 46) || Little(zip, at, 4) != 0x02014B50) {
      problems.Add(name, "damaged central directory");
      return std::nullopt;
    }
    const uint32_t nameLength = Little(zip, at + 28, 2);
    const uint32_t extraLength = Little(zip, at + 30, 2);
    const uint32_t commentLength = Little(zip, at + 32, 2);
    if (!HasRange(zip, at + 46, nameLength)) {
      problems.Add(name, "damaged central directory");
      return std::nullopt;
    }
    const std::string entry(zip.begin() + static_cast<long>(at) + 46,
                            zip.begin() + static_cast<long>(at) + 46 + nameLength);
    entries[entry] = {Little(zip, at + 16, 4), Little(zip, at + 24, 4)};
    at += 46 + size_t{nameLength} + extraLength + commentLength;
  }
  return entries;
}

void CheckArchive(const fs::path& folder, const fs::path& archive, const std::string& uuid,
                  Problems& problems) {
  const std::string name = archive.filename().string();
  if (!uuid.empty() && name != uuid + ".streamDeckPlugin") {
    problems.Add(name, "must be named " + uuid + ".streamDeckPlugin");
  }
  const auto zip = ReadBytes(archive);
  if (!zip) {
    problems.Add(name, "missing");
    return;
  }
  const auto entries = ReadZipEntries(*zip, name, problems);
  if (!entries) return;

  // What the archive must hold: the folder's files under the folder's own name.
  const std::string root = folder.filename().string() + "/";
  std::map<std::string, fs::path> files;
  std::set<std::string> directories = {root};
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = root + fs::relative(it->path(), folder).generic_string();
    if (it->is_directory()) {
      directories.insert(relative + "/");
    } else {
      files[relative] = it->path();
    }
  }

  for (const auto& [entry, data] : *entries) {
    if (!entry.empty() && entry.back() == '/') {
      if (directories.count(entry) == 0) {
        problems.Add(name,
                     "holds the folder " + Quoted(entry) + ", which the plugin folder does not");
      }
      continue;
    }
    const auto file = files.find(entry);
    if (file == files.end()) {
      problems.Add(name, "holds " + Quoted(entry) + ", which the plugin folder does not");
      continue;
    }
    const auto bytes = ReadBytes(file->second);
    if (!bytes || bytes->size() != data.size || Crc32(*bytes) != data.crc) {
      problems.Add(name, "its " + Quoted(entry) + " differs from the plugin folder's");
    }
  }
  for (const auto& [relative, path] : files) {
    if (entries->count(relative) == 0) problems.Add(name, "lacks " + Quoted(relative));
  }
}

}  // namespace

std::vector<std::string> CheckShippedPlugin(const ShipCheckInput& input) {
  Problems problems;
  const fs::path& folder = input.folder;
  if (!fs::is_directory(folder)) {
    problems.Add(folder.string(), "no such folder");
    return problems.list;
  }

  std::string uuid;
  std::vector<std::string> actionUuids;
  const auto manifest = ReadJsonFile(folder / "manifest.json", "manifest.json", problems);
  if (manifest) {
    const Json& m = *manifest;
    CheckMembers(m,
                 {{"Name", Kind::String},
                  {"Version", Kind::String},
                  {"Author", Kind::String},
                  {"Description", Kind::String},
                  {"UUID", Kind::String},
                  {"Icon", Kind::String},
                  {"Category", Kind::String},
                  {"CategoryIcon", Kind::String},
                  {"CodePathWin", Kind::String},
                  {"SDKVersion", Kind::Integer},
                  {"Software", Kind::Object},
                  {"OS", Kind::Array},
                  {"Actions", Kind::Array}},
                 "", problems);
    for (const char* unwanted : {"PropertyInspectorPath", "$schema"}) {
      if (m.contains(unwanted)) problems.Add("manifest.json", "must not have " + Quoted(unwanted));
    }

    if (m.contains("UUID") && m["UUID"].is_string()) {
      uuid = m["UUID"].get<std::string>();
      if (!IsReverseDns(uuid)) {
        problems.Add("manifest.json",
                     "\"UUID\" " + Quoted(uuid) + " is not lower-case reverse-DNS");
      }
      if (folder.filename().string() != uuid + ".sdPlugin") {
        problems.Add(folder.filename().string(), "the folder must be named " + uuid + ".sdPlugin");
      }
    }
    if (m.contains("Version") && m["Version"].is_string()) {
      const std::string version = m["Version"].get<std::string>();
      static const std::regex fourNumbers("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*)){3}");
      if (!std::regex_match(version, fourNumbers)) {
        problems.Add("manifest.json", "\"Version\" " + Quoted(version) + " is not four numbers");
      } else if (!input.version.empty() && version != input.version) {
        problems.Add("manifest.json", "\"Version\" " + Quoted(version) +
                                          " is not the project's version " + input.version);
      }
    }
    if (m.contains("SDKVersion") && m["SDKVersion"].is_number_integer() && m["SDKVersion"] != 2) {
      problems.Add("manifest.json", "\"SDKVersion\" must be 2");
    }
    if (m.contains("Software") && m["Software"].is_object()) {
      CheckMembers(m["Software"], {{"MinimumVersion", Kind::String}}, "\"Software\" ", problems);
    }
    if (m.contains("OS") && m["OS"].is_array()) {
      bool windows = false;
      for (const auto& os : m["OS"]) {
        if (!os.is_object()) {
          problems.Add("manifest.json", "each of \"OS\" must be an object");
          continue;
        }
        if (CheckMembers(os, {{"Platform", Kind::String}, {"MinimumVersion", Kind::String}},
                         "an \"OS\" entry ", problems) &&
            os["Platform"] == "windows") {
          windows = true;
        }
      }
      if (!windows) problems.Add("manifest.json", "\"OS\" has no \"windows\" entry");
    }
    if (m.contains("CodePathWin") && m["CodePathWin"].is_string()) {
      const std::string code = m["CodePathWin"].get<std::string>();
      if (!IsFolderRelative(code)) {
        problems.Add("manifest.json",
                     "\"CodePathWin\" " + Quoted(code) + " is not a path inside the folder");
      } else {
        CheckExecutable(folder, code, input.requireVersionResource, problems);
      }
    }
    if (m.contains("Icon") && m["Icon"].is_string()) {
      CheckImage(folder, "\"Icon\"", m["Icon"].get<std::string>(), 256, problems);
    }
    if (m.contains("CategoryIcon") && m["CategoryIcon"].is_string()) {
      CheckImage(folder, "\"CategoryIcon\"", m["CategoryIcon"].get<std::string>(), 28, problems);
    }

    if (m.contains("Actions") && m["Actions"].is_array()) {
      if (m["Actions"].empty()) problems.Add("manifest.json", "\"Actions\" is empty");
      for (const auto& action : m["Actions"]) {
        if (!action.is_object()) {
          problems.Add("manifest.json", "each of \"Actions\" must be an object");
          continue;
        }
        const std::string label = action.contains("UUID") && action["UUID"].is_string()
                                      ? "action " + action["UUID"].get<std::string>() + ": "
                                      : "an action ";
        CheckMembers(action,
                     {{"UUID", Kind::String},
                      {"Name", Kind::String},
                      {"Tooltip", Kind::String},
                      {"Icon", Kind::String},
                      {"States", Kind::Array},
                      {"Controllers", Kind::Array},
                      {"SupportedInMultiActions", Kind::Boolean}},
                     label, problems);
        if (action.contains("PropertyInspectorPath")) {
          problems.Add("manifest.json", label + "must not have \"PropertyInspectorPath\"");
        }
        if (action.contains("UUID") && action["UUID"].is_string()) {
          const std::string actionUuid = action["UUID"].get<std::string>();
          actionUuids.push_back(actionUuid);
          if (!IsReverseDns(actionUuid)) {
            problems.Add("manifest.json", label + "\"UUID\" " + Quoted(actionUuid) +
                                              " is not lower-case reverse-DNS");
          } else if (!uuid.empty() && actionUuid.rfind(uuid + ".", 0) != 0) {
            problems.Add("manifest.json", label + "\"UUID\" " + Quoted(actionUuid) +
                                              " is not under the plugin's " + Quoted(uuid));
          }
        }
        if (action.contains("Icon") && action["Icon"].is_string()) {
          CheckImage(folder, label + "\"Icon\"", action["Icon"].get<std::string>(), 20, problems);
        }
        if (action.contains("Controllers") && action["Controllers"].is_array()) {
          for (const auto& controller : action["Controllers"]) {
            if (!controller.is_string()) {
              problems.Add("manifest.json", label + "each of \"Controllers\" must be a string");
            }
          }
        }
        if (action.contains("States") && action["States"].is_array()) {
          if (action["States"].empty())
            problems.Add("manifest.json", label + "\"States\" is empty");
          for (const auto& state : action["States"]) {
            if (!state.is_object()) {
              problems.Add("manifest.json", label + "each of \"States\" must be an object");
            } else if (CheckMembers(state, {{"Image", Kind::String}}, label + "a state ",
                                    problems)) {
              CheckImage(folder, label + "state \"Image\"", state["Image"].get<std::string>(), 72,
                         problems);
            }
          }
        }
      }
    }
  }

  CheckLanguageFiles(folder, actionUuids, problems);
  CheckNotices(folder, input.linkedLibraries, problems);
  CheckArchive(folder, input.archive, uuid, problems);
  return problems.list;
}
