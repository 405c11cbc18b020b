#!/usr/bin/python3
"""The check of what ships: reads an installed plugin folder and its archive as the host and a
user's Windows machine would, and names every problem it finds, one a line, each starting with
the file it is about.

    shipcheck.py --package DIR --facts FILE [--linked FILE] [--require-version-resource]
    shipcheck.py --folder DIR --archive FILE --facts FILE [...]
    shipcheck.py --manifest FILE

--facts names the package build's plugin-facts.json: the plugin's UUID, the project's version and
the plugin's languages. --package names the folder the package build writes the plugin folder
and its archive to, under the names the UUID gives them. --linked names the build's list of the
libraries linked into the executable, each of which the notices must name. --manifest validates
a built manifest against manifest.schema.json alone, as the package step does.

Exit status: 0 when all is fit to ship, 1 when there is any problem, 2 on a bad command line.

--manifest needs what tools/install-deps.sh native installs; reading an executable needs the
sign group as well, whose asn1crypto and osslsigncode read its signature. Without them the check
stops with a line naming the group (status 1).

The readers are others' work: the manifest's format is stated in manifest.schema.json and held to
by jsonschema; the executable is read by pefile, the images by Pillow, the archive by zipfile,
which checks each entry's CRC as it unpacks it. What remains here are the rules of this product
that compare one thing with another.
"""
import argparse
import functools
import importlib.util
import json
import re
import stat
import sys
import zipfile
import zlib
from pathlib import Path
from typing import NamedTuple
from xml.etree import ElementTree

try:
    import jsonschema
    import pefile
    from PIL import Image
except ImportError as missing:
    sys.exit(f"shipcheck.py: Python's {missing.name} module is missing: tools/install-deps.sh "
             "native installs it (python3-jsonschema, python3-pefile, python3-pil)")

SCHEMA_FILE = Path(__file__).with_name("manifest.schema.json")
NOTICES_FILE = "THIRD-PARTY-NOTICES.txt"

# DLLs that every Windows 10 and 11 installation has. Anything else would have to be shipped
# beside the executable. API sets (api-ms-win-*), the Universal C Runtime's among them, are part
# of Windows 10 too.
WINDOWS_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll",
    "dnsapi.dll", "dwmapi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll",
    "kernelbase.dll", "msvcrt.dll", "mswsock.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "secur32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "ucrtbase.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "winhttp.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll"}

KINDS = {"string": "a string", "number": "a number", "integer": "a whole number",
         "boolean": "true or false", "object": "an object", "array": "an array", "null": "null"}


def quoted(value):
    return json.dumps(value, ensure_ascii=False)


def read_json(path, name, problems):
    """A JSON file parsed strictly: UTF-8 without a byte-order mark, one object and nothing
    after it, no NaN or Infinity, no lone surrogate."""
    try:
        data = path.read_bytes()
    except OSError:
        problems.append(f"{name}: missing")
        return None
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append(f"{name}: starts with a byte-order mark; write UTF-8 without one")
        return None

    def refuse(constant):
        raise ValueError(f"{constant} is no JSON number")

    try:
        document = json.loads(data.decode("utf-8"), parse_constant=refuse)
        json.dumps(document, ensure_ascii=False).encode("utf-8")
    except ValueError as error:
        problems.append(f"{name}: not strict JSON: {error}")
        return None
    if not isinstance(document, dict):
        problems.append(f"{name}: is not a JSON object")
        return None
    return document


# --- The manifest against its schema --------------------------------------------------------

def member_path(parts):
    """A member's path as Actions[0].States[0].Image."""
    text = ""
    for part in parts:
        if isinstance(part, int):
            text += f"[{part}]"
        elif re.fullmatch(r"[A-Za-z_$][A-Za-z0-9_$]*", part):
            text += ("." if text else "") + part
        else:
            text += f"[{quoted(part)}]"
    return text or "the manifest"


class Finding(NamedTuple):
    """One rule of manifest.schema.json that one member of the manifest breaks."""
    member: tuple  # the member's path from the manifest's root: names and indexes
    rule: str  # where the rule is in the schema, as a JSON pointer to its keyword
    what: str  # what is wrong, in words


def error_lines(error):
    """(member path, what is wrong) for one error of the validator, in words that say what the
    rule is, from the schema's own "description" where it gives one."""
    where, value, schema = list(error.absolute_path), error.instance, error.schema
    keyword = error.validator
    if keyword == "required":
        return [(where + [name], "missing") for name in error.validator_value
                if name not in value]
    if keyword == "additionalProperties":
        known = schema.get("properties", {})
        return [(where + [name], "a member the format does not know")
                for name in value if name not in known]
    if keyword == "type":
        kinds = error.validator_value
        kinds = [kinds] if isinstance(kinds, str) else kinds
        return [(where, "must be " + " or ".join(KINDS[kind] for kind in kinds))]
    if keyword == "enum":
        allowed = ", ".join(quoted(each) for each in error.validator_value)
        return [(where, f"{quoted(value)} is not one of {allowed}")]
    if keyword == "const":
        return [(where, f"must be {quoted(error.validator_value)}")]
    if keyword in ("minItems", "maxItems"):
        least, most = schema.get("minItems", 0), schema.get("maxItems")
        wanted = (f"at least {least}" if most is None else
                  f"exactly {least}" if most == least else f"{least} to {most}")
        return [(where, f"has {len(value)} entries, must have {wanted}")]
    if keyword == "uniqueItems":
        twice = [each for i, each in enumerate(value) if each in value[:i]]
        return [(where, f"names {quoted(each)} twice") for each in twice]
    if keyword in ("pattern", "not") and "description" in schema:
        return [(where, f"{quoted(value)} is not {schema['description']}")]
    if keyword == "contains" and "description" in error.validator_value:
        return [(where, f"has no {error.validator_value['description']}")]
    return [(where, error.message)]


def pointers(document, at="#"):
    """Each object and array of a JSON document, by identity, with its JSON pointer."""
    found = {id(document): at}
    members = (document.items() if isinstance(document, dict) else
               enumerate(document) if isinstance(document, list) else ())
    for key, value in members:
        if isinstance(value, (dict, list)):
            step = str(key).replace("~", "~0").replace("/", "~1")
            found.update(pointers(value, f"{at}/{step}"))
    return found


def image_rule(folder):
    """The "x-image" keyword: the files of an image the manifest names, once its name passes the
    rest of its member's rules (so no name reaches outside the folder)."""
    def check(validator, rule, name, schema):
        others = {key: value for key, value in schema.items() if key != "x-image"}
        if isinstance(name, str) and validator.evolve(schema=others).is_valid(name):
            for problem in image_problems(folder, name, rule["pixels"], rule["formats"]):
                yield jsonschema.ValidationError(problem)
    return check


@functools.lru_cache(maxsize=None)
def manifest_schema():
    """The schema, the validator of its draft, once the schema itself is found sound, and the
    JSON pointer of each of its objects (a rule that a "$ref" reaches is named where it is
    written)."""
    schema = json.loads(SCHEMA_FILE.read_text(encoding="utf-8"))
    base = jsonschema.validators.validator_for(schema)
    base.check_schema(schema)
    return schema, base, pointers(schema)


def schema_findings(manifest, folder=None):
    """The manifest against manifest.schema.json: a Finding for each member and rule it
    breaks, and with a folder, the problems of the images it names."""
    schema, base, located = manifest_schema()
    kind = jsonschema.validators.extend(base, {"x-image": image_rule(folder)}) if folder else base
    errors = list(kind(schema).iter_errors(manifest))
    # A member of the wrong kind is named for that alone, as its other rules cannot apply.
    wrong_kind = {tuple(e.absolute_path) for e in errors if e.validator == "type"}
    findings, images = [], []
    for error in errors:
        if error.validator == "x-image":
            images.append(error.message)
            continue
        if error.validator != "type" and tuple(error.absolute_path) in wrong_kind:
            continue
        rule = f"{located.get(id(error.schema), '?')}/{error.validator}"
        for where, what in error_lines(error):
            findings.append(Finding(tuple(where), rule, what))
    return list(dict.fromkeys(findings)), list(dict.fromkeys(images))


def schema_problems(manifest, folder=None):
    """schema_findings() as the check's lines, and the paths of the members found wrong."""
    findings, images = schema_findings(manifest, folder)
    lines = [f"manifest.json: {member_path(each.member)}: {each.what}" for each in findings]
    return list(dict.fromkeys(lines)) + images, {each.member for each in findings}


# --- What this product promises besides -----------------------------------------------------

def product_problems(manifest, wrong, folder, version):
    """The rules of this package that the format leaves open: no settings page and no schema
    named, actions under the plugin's UUID, the project's version, the folder named after the
    UUID. Gives the problems and the actions' UUIDs."""
    problems = []
    uuid = manifest.get("UUID") if isinstance(manifest.get("UUID"), str) else ""
    if "$schema" in manifest:
        problems.append('manifest.json: $schema: must be absent: the package names no schema')
    actions = manifest.get("Actions") if isinstance(manifest.get("Actions"), list) else []
    holders = [("", manifest)] + [(f"Actions[{i}].", a) for i, a in enumerate(actions)
                                  if isinstance(a, dict)]
    for where, holder in holders:
        if "PropertyInspectorPath" in holder:
            problems.append(f"manifest.json: {where}PropertyInspectorPath: must be absent: the "
                            "package ships no settings page")
    action_uuids = []
    for i, action in enumerate(actions):
        action_uuid = action.get("UUID") if isinstance(action, dict) else None
        if isinstance(action_uuid, str) and action_uuid:
            action_uuids.append(action_uuid)
            if uuid and not action_uuid.startswith(uuid + "."):
                problems.append(f"manifest.json: Actions[{i}].UUID: {quoted(action_uuid)} is not "
                                f"under the plugin's {quoted(uuid)}")
    declared = manifest.get("Version")
    if ("Version",) not in wrong and isinstance(declared, str) and declared != version:
        problems.append(f"manifest.json: Version: {quoted(declared)} is not the project's "
                        f"version {version}")
    if uuid and folder.name != uuid + ".sdPlugin":
        problems.append(f"{folder.name}: the folder must be named {uuid}.sdPlugin")
    return problems, action_uuids


# --- Images ---------------------------------------------------------------------------------

def raster_problems(folder, name, kind, pixels):
    """An image file read by Pillow: of the given format, `pixels` square."""
    try:
        with Image.open(folder / name, formats=[kind]) as image:
            width, height = image.size
    except FileNotFoundError:
        return [f"{name}: missing"]
    except (OSError, SyntaxError, ValueError):
        return [f"{name}: not a {kind} image"]
    if (width, height) != (pixels, pixels):
        return [f"{name}: is {width}x{height} pixels, must be {pixels}x{pixels}"]
    return []


def svg_problems(folder, name):
    try:
        root = ElementTree.parse(folder / name).getroot()
    except (ElementTree.ParseError, OSError):
        root = None
    if root is None or root.tag != "{http://www.w3.org/2000/svg}svg":
        return [f"{name}: not an SVG image"]
    return []


def image_problems(folder, name, pixels, formats):
    """An image the manifest names without extension: <name>.png at `pixels` with <name>@2x.png
    at twice that, or, where `formats` allow, <name>.svg or <name>.gif at `pixels`."""
    if formats == ["png"] or (folder / f"{name}.png").exists():
        return (raster_problems(folder, f"{name}.png", "PNG", pixels) +
                raster_problems(folder, f"{name}@2x.png", "PNG", pixels * 2))
    if "svg" in formats and (folder / f"{name}.svg").is_file():
        return svg_problems(folder, f"{name}.svg")
    if "gif" in formats and (folder / f"{name}.gif").is_file():
        return raster_problems(folder, f"{name}.gif", "GIF", pixels)
    extensions = [f".{each}" for each in formats]
    listed = ", ".join(extensions[:-1]) + " or " + extensions[-1]
    return [f"{name}: missing: no {listed} image of that name"]


# --- The executable -------------------------------------------------------------------------

def executable_problems(folder, name, require_version_resource):
    """The executable read by pefile: a 64-bit console program for x86-64 that imports only
    DLLs of Windows, carries no link time and, where required, a version resource. Gives the
    problems, and what it is in a few words."""
    try:
        data = (folder / name).read_bytes()
    except OSError:
        return [f"{name}: missing"], ""
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError as error:
        return [f"{name}: not a PE executable ({error.value})"], ""
    problems = []
    header = pe.FILE_HEADER
    if header.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        problems.append(f"{name}: machine {header.Machine:#x}, must be x86-64 (0x8664)")
    if not header.IMAGE_FILE_EXECUTABLE_IMAGE or header.IMAGE_FILE_DLL:
        problems.append(f"{name}: not an executable image (a DLL or an object)")
    if header.TimeDateStamp != 0:
        problems.append(f"{name}: the PE header holds the link time {header.TimeDateStamp:#x}, "
                        "must be 0: the same sources must link to the same bytes")
    optional = pe.OPTIONAL_HEADER
    if optional.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        problems.append(f"{name}: optional header magic {optional.Magic:#x}: not PE32+ (0x20b)")
        return problems, ""
    if optional.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        gui = " (GUI)" if optional.Subsystem == 2 else ""
        problems.append(f"{name}: subsystem {optional.Subsystem}{gui}, must be 3 (console): the "
                        "host starts the plugin as a console process")

    directories = [pefile.DIRECTORY_ENTRY[f"IMAGE_DIRECTORY_ENTRY_{each}"]
                   for each in ("IMPORT", "RESOURCE")]
    pe.parse_data_directories(directories=directories)
    imports = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    if optional.DATA_DIRECTORY[directories[0]].VirtualAddress and not imports:
        problems.append(f"{name}: its import directory cannot be read")
    for entry in imports:
        dll = entry.dll.decode("ascii", "replace")
        if dll.lower() not in WINDOWS_DLLS and not dll.lower().startswith("api-ms-win-"):
            problems.append(f"{name}: imports {dll}, which Windows does not ship")

    version = None
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if resources and any(entry.id == pefile.RESOURCE_TYPE["RT_VERSION"]
                         for entry in resources.entries):
        fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
        version = "a version resource" if not fixed else "version {}.{}.{}.{}".format(
            fixed[0].FileVersionMS >> 16, fixed[0].FileVersionMS & 0xFFFF,
            fixed[0].FileVersionLS >> 16, fixed[0].FileVersionLS & 0xFFFF)
    if require_version_resource and not version:
        problems.append(f"{name}: has no version resource")
    summary = ", ".join(["PE32+ x86-64 console program", version or "no version resource",
                         "no link time"])
    return problems, summary


# --- Language files -------------------------------------------------------------------------

def collect_keys(document, prefix, keys, name, problems):
    """The member paths of an object, "a/b" for member b of member a, down to the leaves, which
    must be strings."""
    for key, value in document.items():
        keys.add(prefix + key)
        if isinstance(value, dict):
            collect_keys(value, prefix + key + "/", keys, name, problems)
        elif not isinstance(value, str):
            problems.append(f"{name}: {quoted(prefix + key)} must be a string")


def language_problems(folder, languages, action_uuids):
    """A file per language, each with the host's strings for the manifest, each action's "Name"
    and "Tooltip", and the plugin's "Localization" table, with the same keys in every one."""
    problems = []
    all_keys = {"Name", "Description", "Category", "Localization"}
    all_keys |= {f"{uuid}/{key}" for uuid in action_uuids for key in ("Name", "Tooltip")}
    keys_by_file = {}
    for language in languages:
        name = f"{language}.json"
        document = read_json(folder / name, name, problems)
        if document is None:
            continue
        if "Localization" in document and not isinstance(document["Localization"], dict):
            problems.append(f'{name}: "Localization" must be an object')
            continue
        keys = set()
        collect_keys(document, "", keys, name, problems)
        all_keys |= keys
        keys_by_file[name] = keys
    for name, keys in keys_by_file.items():
        for key in sorted(all_keys):
            # A missing object is named once, not with each of its members.
            parent = key.rpartition("/")[0]
            if key not in keys and (not parent or parent in keys):
                problems.append(f"{name}: lacks {quoted(key)}")
    return problems


# --- Notices --------------------------------------------------------------------------------

def notices_problems(folder, linked):
    """Each library the build linked has its entry in the notices, with licence text: a rule of
    '=', the heading "<library> (<packages with versions>)", a rule, then the texts."""
    try:
        lines = (folder / NOTICES_FILE).read_text(encoding="utf-8", errors="replace").split("\n")
    except OSError:
        return [f"{NOTICES_FILE}: missing"]
    if linked is None:
        return []
    try:
        listed = linked.read_text(encoding="utf-8")
    except OSError:
        listed = ""
    if not listed:
        return [f"{linked}: missing or empty: the build did not say what it linked"]

    def is_rule(line):
        return len(line) >= 20 and set(line) == {"="}

    problems = []
    for line in listed.split("\n"):
        if not line:
            continue
        library, tab, packages = line.partition("\t")
        heading = f"{library} ({packages})" if tab else library
        entries = [i for i in range(1, len(lines) - 1) if lines[i] == heading and
                   is_rule(lines[i - 1]) and is_rule(lines[i + 1])]
        if not entries:
            problems.append(f"{NOTICES_FILE}: no entry for {quoted(heading)}, which the "
                            "executable links")
            continue
        text = []
        for line_of_entry in lines[entries[0] + 2:]:
            if is_rule(line_of_entry):
                break
            text.append(line_of_entry)
        if not any(word in each for each in text for word in ("License", "Copyright", "LICENSE")):
            problems.append(f"{NOTICES_FILE}: the entry {quoted(heading)} holds no licence text")
    return problems


# --- The archive ----------------------------------------------------------------------------

def archive_problems(folder, archive, uuid):
    """The archive as an unpacker reads it: every entry's data is unpacked by zipfile, which
    checks its CRC, and compared byte for byte with the folder's file, so that a damaged entry
    cannot pass on a sound directory. Nothing is written to disk, so an entry named "../x" is
    merely reported."""
    name = archive.name
    problems = []
    if uuid and name != f"{uuid}.streamDeckPlugin":
        problems.append(f"{name}: must be named {uuid}.streamDeckPlugin")
    if not archive.is_file():
        return problems + [f"{name}: missing"]

    # What the archive must hold: the folder's files and folders under the folder's own name.
    root = folder.name + "/"
    files, folders = {}, {root}
    for path in folder.rglob("*"):
        relative = root + path.relative_to(folder).as_posix()
        if path.is_dir():
            folders.add(relative + "/")
        else:
            files[relative] = path

    try:
        with zipfile.ZipFile(archive) as unpacker:
            seen = set()
            for entry in unpacker.infolist():
                # A Unix entry's type is in its mode; any other's in its MS-DOS attributes.
                mode = entry.external_attr >> 16 if entry.create_system == 3 else 0
                is_folder = entry.is_dir() or (
                    stat.S_ISDIR(mode) if mode else bool(entry.external_attr & 0x10))
                entry_name = entry.filename + ("/" if is_folder and not entry.is_dir() else "")
                if entry_name in seen:
                    problems.append(f"{name}: holds {quoted(entry_name)} twice")
                    continue
                seen.add(entry_name)
                if is_folder:
                    if entry_name not in folders:
                        problems.append(f"{name}: holds the folder {quoted(entry_name)}, which "
                                        "the plugin folder does not")
                    continue
                if stat.S_IFMT(mode) not in (0, stat.S_IFREG):
                    problems.append(f"{name}: holds {quoted(entry_name)}, which is neither a "
                                    "file nor a folder")
                    continue
                if entry_name not in files:
                    problems.append(f"{name}: holds {quoted(entry_name)}, which the plugin "
                                    "folder does not")
                    continue
                try:
                    data = unpacker.read(entry)
                except (zipfile.BadZipFile, zlib.error, EOFError, OSError, RuntimeError,
                        NotImplementedError, ValueError) as error:
                    problems.append(f"{name}: its {quoted(entry_name)} cannot be unpacked: "
                                    f"{error}")
                    continue
                if data != files[entry_name].read_bytes():
                    problems.append(f"{name}: its {quoted(entry_name)} differs from the plugin "
                                    "folder's")
    except (zipfile.BadZipFile, OSError, ValueError, EOFError) as error:
        return problems + [f"{name}: cannot be read as a ZIP archive: {error}"]
    problems += [f"{name}: lacks {quoted(each)}" for each in sorted(files) if each not in seen]
    return problems


# --- The whole ------------------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def signature_module():
    """signature.py, beside this file; loaded once, and only when an executable is checked, so
    that the package step's own use (--manifest) needs neither osslsigncode nor asn1crypto."""
    found = importlib.util.spec_from_file_location(
        "signature", Path(__file__).resolve().parent / "signature.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def check_shipped_plugin(folder, archive, facts, linked=None, require_version_resource=False,
                         ca_file=None, tsa_file=None):
    """Every problem of the folder and its archive, and a line on what the executable is, with
    who signed it and when ("unsigned" where nobody did). A signature must hold; its chain is
    judged only against `ca_file`, a time stamp's only against `tsa_file`."""
    folder, archive = Path(folder), Path(archive)
    if not folder.is_dir():
        return [f"{folder}: no such folder"], []
    problems, described = [], []
    manifest = read_json(folder / "manifest.json", "manifest.json", problems)
    action_uuids, uuid = [], ""
    if manifest is not None:
        found, wrong = schema_problems(manifest, folder)
        product, action_uuids = product_problems(manifest, wrong, folder, facts["version"])
        problems += found + product
        uuid = manifest["UUID"] if isinstance(manifest.get("UUID"), str) else ""
        # "CodePathWin", where given, takes the place of "CodePath" on Windows.
        code = next((manifest[member] for member in ("CodePathWin", "CodePath")
                     if isinstance(manifest.get(member), str) and manifest[member]
                     and (member,) not in wrong), None)
        if code:
            found, summary = executable_problems(folder, code, require_version_resource)
            problems += found
            if summary:
                signer, found = signature_module().describe(str(folder / code), ca_file,
                                                            tsa_file)
                problems += [f"{code}: {problem}" for problem in found]
                described = [f"{code}: {summary}, {signer}"]
    problems += language_problems(folder, facts["languages"], action_uuids)
    problems += notices_problems(folder, Path(linked) if linked else None)
    problems += archive_problems(folder, archive, uuid)
    return problems, described


def main():
    parser = argparse.ArgumentParser(
        description="Checks an installed plugin folder and its archive before they ship.")
    parser.add_argument("--package", type=Path, help="the folder holding both")
    parser.add_argument("--folder", type=Path, help="the plugin folder, <UUID>.sdPlugin")
    parser.add_argument("--archive", type=Path, help="its archive, <UUID>.streamDeckPlugin")
    parser.add_argument("--facts", type=Path, help="the package build's plugin-facts.json")
    parser.add_argument("--linked", type=Path, help="the build's linked-libraries.txt")
    parser.add_argument("--require-version-resource", action="store_true")
    parser.add_argument("--ca-file", type=Path,
                        help="the CA certificates a signer's chain must reach; without it the "
                             "signature is verified but its chain is not judged")
    parser.add_argument("--tsa-file", type=Path,
                        help="the CA certificates a time stamp's chain must reach; without it "
                             "a time stamp is verified but its chain is not judged")
    parser.add_argument("--manifest", type=Path, help="validate this manifest file alone")
    arguments = parser.parse_args()

    if arguments.manifest:
        problems = []
        manifest = read_json(arguments.manifest, "manifest.json", problems)
        if manifest is not None:
            problems += schema_problems(manifest)[0]
        for problem in problems:
            print(problem, file=sys.stderr)
        if problems:
            print(f"{arguments.manifest} does not follow {SCHEMA_FILE}", file=sys.stderr)
        return 1 if problems else 0

    if not arguments.facts:
        parser.error("--facts is needed")
    facts = json.loads(arguments.facts.read_text(encoding="utf-8"))
    folder, archive = arguments.folder, arguments.archive
    if arguments.package:
        folder = folder or arguments.package / f"{facts['uuid']}.sdPlugin"
        archive = archive or arguments.package / f"{facts['uuid']}.streamDeckPlugin"
    if not folder or not archive:
        parser.error("--package, or --folder and --archive, are needed")

    problems, described = check_shipped_plugin(folder, archive, facts, arguments.linked,
                                               arguments.require_version_resource,
                                               arguments.ca_file, arguments.tsa_file)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) in {folder} and {archive}")
        return 1
    for line in described:
        print(line)
    print(f"Fit to ship: {folder} and {archive}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
