#!/usr/bin/python3
"""The check of what ships: reads an installed plugin folder and its archive as the host and a
user's Windows machine would, and names every problem it finds, one a line, each starting with
the file it is about.

    shipcheck.py --package DIR --facts FILE [--linked FILE] [--link-map FILE]
                 [--require-version-resource]
    shipcheck.py --folder DIR --archive FILE --facts FILE [...]
    shipcheck.py --manifest FILE

--facts names the package build's plugin-facts.json (pluginfacts.py): the plugin's UUID, the
project's version, the plugin's languages and the names of the plugin folder and its archive.
--package names the folder the package step writes both to, under those names. --linked names
the build's linked-libraries.json (linked.py), the libraries linked into the executable, each of
which must have its entry, with licence text, in the notices. --link-map names the linker's map
of that build's executable (linkmap.py), which must show the stack protector linked in: the
shipped executable has no symbols to show it. --manifest validates a built manifest against
manifest.schema.json alone, as the package step does.

Exit status: 0 when all is fit to ship, 1 when there is any problem, 2 on a bad command line.

--manifest needs what tools/install-deps.sh native installs; reading an executable needs the
sign group as well, whose asn1crypto and osslsigncode read its signature. Without them the check
stops with a line naming the group (status 1).

The readers are others' work: the manifest's format is stated in manifest.schema.json and held to
by jsonschema (manifest.py); the executable is read by pefile (executable.py), the images by
Pillow, the archive by zipfile, which checks each entry's CRC as it unpacks it, the link map by
linkmap.py. What remains here are the rules of this product that compare one thing with another.
"""
import argparse
import functools
import stat
import sys
import zipfile
import zlib
from pathlib import Path
from xml.etree import ElementTree

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402
import linked  # noqa: E402
import linkmap  # noqa: E402
import pluginfacts  # noqa: E402

PROGRAM = "shipcheck.py"
try:
    from manifest import SCHEMA_FILE, executable_path, quoted, read_json, schema_problems
    import executable
    from PIL import Image
except ImportError as missing:
    _missing = Failure(f"Python's {missing.name} module is missing: tools/install-deps.sh native "
                       "installs it (python3-jsonschema, python3-pefile, python3-pil)")
    if __name__ != "__main__":
        raise _missing from None
    sys.exit(_missing.line(PROGRAM))  # the program itself, before its main can run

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

# --- What this product promises besides -----------------------------------------------------

def product_problems(manifest, wrong, folder, facts):
    """The rules of this package that the format leaves open: no settings page and no schema
    named, the plugin's UUID with the actions under it, the project's version, the folder under
    the plugin's folder name. Gives the problems and the actions' UUIDs."""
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
    if ("Version",) not in wrong and isinstance(declared, str) and declared != facts.version:
        problems.append(f"manifest.json: Version: {quoted(declared)} is not the project's "
                        f"version {facts.version}")
    if uuid and uuid != facts.uuid:
        problems.append(f"manifest.json: UUID: {quoted(uuid)} is not the plugin's "
                        f"{quoted(facts.uuid)}")
    if folder.name != facts.folder:
        problems.append(f"{folder.name}: the folder must be named {facts.folder}")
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

# The functions the stack protector links in (libssp): the one a guarded function calls when its
# guard was overwritten, and the guard's value.
STACK_PROTECTOR = ("__stack_chk_fail", "__stack_chk_guard")


def hardening_problems(name, image):
    """The protections Windows applies to an image as it loads it, as a binary scanner reads
    them: address-space randomisation (dynamic base, high-entropy VA), DEP (NX compatible), and
    no section whose memory is both writable and executable."""
    problems = []
    for held, flag, what, option in (
            (image.dynamic_base, "dynamic base", "is loaded at a fixed address", "--dynamicbase"),
            (image.high_entropy_va, "high-entropy VA",
             "is randomised in the low 4 GB only", "--high-entropy-va"),
            (image.nx_compatible, "NX compatible",
             "runs without DEP: its data may be executed", "--nxcompat")):
        if not held:
            problems.append(f"{name}: the {flag} flag is off, so it {what}: link with {option}")
    problems += [f"{name}: its section {quoted(section)} is both writable and executable"
                 for section, writable, executes in image.sections if writable and executes]
    return problems


def protector_problems(map_file):
    """The stack protector, from the link map of the build that made the executable: the shipped
    image has no symbols, and the map names every function and variable at its address."""
    missing = [symbol for symbol in STACK_PROTECTOR
               if symbol not in linkmap.read(map_file).defined]
    if not missing:
        return []
    return [f"{map_file.name}: the executable links no stack protector (no {', '.join(missing)}):"
            " compile and link with -fstack-protector-strong"]


def executable_problems(folder, name, require_version_resource):
    """The executable (executable.py): a 64-bit console program for x86-64 that imports only
    DLLs of Windows, carries no link time, loads with the protections hardening_problems() reads
    and, where required, carries a version resource. Gives the problems, and what it is in a few
    words."""
    try:
        image = executable.read(folder / name)
    except OSError:
        return [f"{name}: missing"], ""
    except executable.NotAnExecutable as error:
        return [f"{name}: not a PE executable ({error.value})"], ""
    problems = []
    if image.machine != executable.AMD64:
        problems.append(f"{name}: machine {image.machine:#x}, must be x86-64 (0x8664)")
    if not image.executable_image or image.dll:
        problems.append(f"{name}: not an executable image (a DLL or an object)")
    if image.link_time != 0:
        problems.append(f"{name}: the PE header holds the link time {image.link_time:#x}, "
                        "must be 0: the same sources must link to the same bytes")
    if image.magic != executable.PE32_PLUS:
        problems.append(f"{name}: optional header magic {image.magic:#x}: not PE32+ (0x20b)")
        return problems, ""
    if image.subsystem != executable.CONSOLE:
        gui = " (GUI)" if image.subsystem == executable.GUI else ""
        problems.append(f"{name}: subsystem {image.subsystem}{gui}, must be 3 (console): the "
                        "host starts the plugin as a console process")
    problems += hardening_problems(name, image)

    imports, given = image.imports()
    if given and not imports:
        problems.append(f"{name}: its import directory cannot be read")
    for dll in imports:
        if dll.lower() not in WINDOWS_DLLS and not dll.lower().startswith("api-ms-win-"):
            problems.append(f"{name}: imports {dll}, which Windows does not ship")

    numbers = image.version()
    version = (None if numbers is None else "version " + ".".join(map(str, numbers)) if numbers
               else "a version resource")
    if require_version_resource and not version:
        problems.append(f"{name}: has no version resource")
    summary = ", ".join(["PE32+ x86-64 console program", version or "no version resource",
                         "no link time", "dynamic base, high-entropy VA, NX compatible"])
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

def notices_problems(folder, linked_file):
    """Each library the build linked (linked.read) has its entry in the notices, with licence
    text. The entry is found by the head the notices step wrote it under (linked.entry_head:
    a rule, "<library> (<packages with versions>)", a rule), so the notices' headings are never
    parsed back."""
    try:
        notices = (folder / NOTICES_FILE).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return [f"{NOTICES_FILE}: missing"]
    if linked_file is None:
        return []
    problems = []
    for library in linked.read(linked_file):
        heading = quoted(linked.heading(library))
        text = linked.entry_text(notices, library)
        if text is None:
            problems.append(f"{NOTICES_FILE}: no entry for {heading}, which the executable links")
        elif not any(word in text for word in ("License", "Copyright", "LICENSE")):
            problems.append(f"{NOTICES_FILE}: the entry {heading} holds no licence text")
    return problems


# --- The archive ----------------------------------------------------------------------------

def archive_problems(folder, archive, facts):
    """The archive as an unpacker reads it: every entry's data is unpacked by zipfile, which
    checks its CRC, and compared byte for byte with the folder's file, so that a damaged entry
    cannot pass on a sound directory. Nothing is written to disk, so an entry named "../x" is
    merely reported."""
    name = archive.name
    problems = []
    if name != facts.archive:
        problems.append(f"{name}: must be named {facts.archive}")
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

def check_shipped_plugin(folder, archive, facts, linked=None, require_version_resource=False,
                         ca_file=None, tsa_file=None, link_map=None):
    """Every problem of the folder and its archive, and a line on what the executable is, with
    who signed it and when ("unsigned" where nobody did). A signature must hold; its chain is
    judged only against `ca_file`, a time stamp's only against `tsa_file`. FACTS are the
    plugin's (pluginfacts.read), LINKED the build's linked-libraries.json, LINK_MAP the linker's
    map of the build's executable."""
    folder, archive = Path(folder), Path(archive)
    if not folder.is_dir():
        return [f"{folder}: no such folder"], []
    problems, described = [], []
    manifest = read_json(folder / "manifest.json", "manifest.json", problems)
    action_uuids = []
    if manifest is not None:
        found, wrong = schema_problems(manifest, functools.partial(image_problems, folder))
        product, action_uuids = product_problems(manifest, wrong, folder, facts)
        problems += found + product
        code = executable_path(manifest, wrong)
        if code:
            found, summary = executable_problems(folder, code, require_version_resource)
            problems += found
            if summary:
                # Only here: the package step's own use (--manifest) needs neither
                # osslsigncode nor asn1crypto.
                from signature import describe
                signer, found = describe(str(folder / code), ca_file, tsa_file)
                problems += [f"{code}: {problem}" for problem in found]
                described = [f"{code}: {summary}, {signer}"]
    if link_map is not None:
        found = protector_problems(Path(link_map))
        problems += found
        if not found and described:
            described.append(f"{Path(link_map).name}: the stack protector is linked in")
    problems += language_problems(folder, facts.languages, action_uuids)
    problems += notices_problems(folder, Path(linked) if linked else None)
    problems += archive_problems(folder, archive, facts)
    return problems, described


def main():
    parser = argparse.ArgumentParser(
        description="Checks an installed plugin folder and its archive before they ship.")
    parser.add_argument("--package", type=Path, help="the folder holding both")
    parser.add_argument("--folder", type=Path, help="the plugin folder")
    parser.add_argument("--archive", type=Path, help="its archive")
    parser.add_argument("--facts", type=Path, help="the package build's plugin-facts.json")
    parser.add_argument("--linked", type=Path, help="the build's linked-libraries.json")
    parser.add_argument("--link-map", type=Path,
                        help="the linker's map of the build's executable, which must show the "
                             "stack protector")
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
    if not (arguments.package or (arguments.folder and arguments.archive)):
        parser.error("--package, or --folder and --archive, are needed")
    try:
        facts = pluginfacts.read(arguments.facts)
        folder = arguments.folder or arguments.package / facts.folder
        archive = arguments.archive or arguments.package / facts.archive
        problems, described = check_shipped_plugin(folder, archive, facts, arguments.linked,
                                                   arguments.require_version_resource,
                                                   arguments.ca_file, arguments.tsa_file,
                                                   arguments.link_map)
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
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
