"""The check of what ships (package/shipcheck.py), on the package just made and on mutated
copies of it: it passes the package as made and with what the format allows, and names each
planted fault. The fixtures are the real things: the package's plugin folder, its executable and
its archive, and the Windows companion stand-in, a second real executable, which has no version
resource. Each case works on a copy in a folder whose path holds a space, "+", parentheses,
brackets and a non-ASCII letter.

They read the package tools/package.sh made (release.default_package(): the folder and its
archive), the MinGW tree it was made in (release.package_tree(): linked-libraries.json,
plugin-facts.json and the executable's link map, through linked.py, pluginfacts.py and
linkmap.py) and that tree's companion stand-in (companion-standin/orvanta.exe).
"""
import functools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile
import zlib
from pathlib import Path

import pefile
from PIL import Image

import executable
import linked
import release
import shipcheck
import tamper
from manifest import schema_findings

# The check run as a program is the one these tests import.
SHIPCHECK = Path(shipcheck.__file__)


def standin():
    """The Windows companion stand-in: a second real executable, without a version resource."""
    return release.folder("ORVANTA_WINDOWS_BUILD_DIR") / "companion-standin" / "orvanta.exe"


class Package:
    """A copy of the package in a scratch folder, to plant faults in. After a case has changed
    the folder, the archive is made again from it by the package's own archive writer, unless
    the case made or changed the archive itself."""

    def __init__(self, scratch):
        self.facts = release.facts()
        self.root = Path(scratch) / "c++ (copy) [1] ü"
        self.folder = self.root / self.facts.folder
        self.archive = self.root / self.facts.archive
        self.linked = self.root / linked.FILE_NAME
        self.link_map = self.root / release.link_map().name
        shutil.copytree(release.plugin_folder(release.default_package()), self.folder)
        shutil.copy(release.archive(release.default_package()), self.archive)
        shutil.copy(release.package_tree() / linked.FILE_NAME, self.linked)
        shutil.copy(release.link_map(), self.link_map)
        self.require_version_resource = True
        self.folder_changed = False
        self.archive_changed = False

    def path(self, relative):
        self.folder_changed = True
        return self.folder / relative

    def edit(self, relative, change):
        """Changes a JSON file of the folder."""
        document = json.loads(self.path(relative).read_text(encoding="utf-8"))
        change(document)
        self.path(relative).write_text(json.dumps(document, indent=2, ensure_ascii=False),
                                       encoding="utf-8")

    def edit_executable(self, change, relative=None):
        """Changes the executable's headers through pefile, which writes them back in place."""
        relative = relative or self.facts.codePath
        self.path(relative).write_bytes(executable.edited(self.path(relative).read_bytes(),
                                                          change))

    def copy_in(self, source, relative):
        shutil.copy(source, self.path(relative))

    def make_archive(self):
        """The archive of the folder as the package step makes it."""
        environment = dict(os.environ, SOURCE_DATE_EPOCH="315532800")
        subprocess.run([sys.executable, str(SHIPCHECK.with_name("make-archive.py")),
                        str(self.folder), str(self.archive)], check=True, env=environment)
        self.archive_changed = True

    def rewrite_archive(self, change):
        """Writes the archive anew with zipfile from its entries as change(entries) gives them:
        a list of (ZipInfo, data)."""
        with zipfile.ZipFile(self.archive) as archive:
            entries = [(info, archive.read(info)) for info in archive.infolist()]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # an entry twice is what some cases want
            with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED) as archive:
                for info, data in change(entries):
                    archive.writestr(info, data)
        self.archive_changed = True

    def schema_findings(self):
        """The rules of the manifest's schema that the folder's manifest breaks, as (member
        path, rule) pairs."""
        manifest = json.loads(self.path("manifest.json").read_text(encoding="utf-8"))
        findings, _ = schema_findings(manifest,
                                      functools.partial(shipcheck.image_problems, self.folder))
        return {(each.member, each.rule) for each in findings}

    def check(self):
        if self.folder_changed and not self.archive_changed:
            self.make_archive()
        problems, _ = shipcheck.check_shipped_plugin(
            self.folder, self.archive, self.facts, self.linked, self.require_version_resource,
            link_map=self.link_map)
        return problems


def remove(package, *relatives):
    for relative in relatives:
        package.path(relative).unlink()


def save_as(package, source, relative, size, image_format):
    """An image of the package saved by Pillow at another size or in another format."""
    with Image.open(package.folder / source) as image:
        image.convert("RGBA").resize((size, size)).save(package.path(relative), image_format)


def entry(info, name):
    """A copy of an archive entry's header under another name."""
    copy = zipfile.ZipInfo(name, date_time=info.date_time)
    copy.external_attr, copy.create_system = info.external_attr, info.create_system
    copy.compress_type = info.compress_type
    return copy


def damage_manifest_entry(package):
    """Flips a byte inside the manifest's compressed data, leaving the archive's directory
    sound: the data is found by compressing the manifest as the archive writer does."""
    with zipfile.ZipFile(package.archive) as archive:
        info = archive.getinfo(f"{package.folder.name}/manifest.json")
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = compressor.compress((package.folder / "manifest.json").read_bytes())
    data += compressor.flush()
    assert len(data) == info.compress_size
    archive = package.archive.read_bytes()
    at = archive.find(data)
    assert at >= 0 and archive.find(data, at + 1) < 0
    tamper.flipped(package.archive, package.archive, at + len(data) // 2)
    package.archive_changed = True


class ShipCheckTest(unittest.TestCase):
    def setUp(self):
        release.work().mkdir(parents=True, exist_ok=True)
        self.scratch = tempfile.TemporaryDirectory(prefix="shipcheck-", dir=release.work())
        self.addCleanup(self.scratch.cleanup)

    def package(self):
        work = Path(self.scratch.name) / str(len(os.listdir(self.scratch.name)))
        work.mkdir()
        return Package(work)

    def expect_named(self, cases):
        """Plants each case's fault in a fresh copy; each of its words must be in a problem."""
        for name, plant, words in cases:
            with self.subTest(name):
                package = self.package()
                plant(package)
                problems = package.check()
                said = "\n".join(problems)
                for word in words:
                    self.assertIn(word, said, f"expected a problem naming {word!r}, got:\n{said}")

    def test_passes_the_package_as_made_and_what_the_format_allows(self):
        mark = release.source_dir() / "shipped" / "images" / "mark.svg"

        def optional_members(m):
            m["URL"] = "https://orvanta.example"
            m["OS"].append({"Platform": "mac", "MinimumVersion": "13"})
            del m["Actions"][0]["Tooltip"]
            m["Actions"][0]["Controllers"] = ["Encoder", "Keypad"]
            m["Actions"][0]["VisibleInActionsList"] = False
            m["Actions"][0]["States"][0].update(FontStyle="", TitleAlignment="top",
                                                ShowTitle=True)

        def stand_in_for_windows(p):
            p.copy_in(standin(), "bin/orvanta.exe")
            p.edit("manifest.json", lambda m: m.update(CodePathWin="bin/orvanta.exe"))
            p.require_version_resource = False

        cases = [
            ("the package as made", lambda p: None),
            ("category icon as SVG, key image as GIF", lambda p: (
                remove(p, "images/categoryIcon.png", "images/categoryIcon@2x.png"),
                p.copy_in(mark, "images/categoryIcon.svg"),
                save_as(p, "images/actionKey.png", "images/actionKey.gif", 72, "GIF"),
                remove(p, "images/actionKey.png", "images/actionKey@2x.png"))),
            ("optional members with their values", lambda p: p.edit("manifest.json",
                                                                     optional_members)),
            ("SDK version 2 from the lowest host version the format knows", lambda p: p.edit(
                "manifest.json", lambda m: m.update(SDKVersion=2,
                                                    Software={"MinimumVersion": "6.4"}))),
            ("support address from the host version that knows it", lambda p: p.edit(
                "manifest.json", lambda m: m.update(Software={"MinimumVersion": "6.9"},
                                                    SupportURL="https://orvanta.example/help"))),
            ("the companion stand-in as the Windows program, without a version resource "
             "required", stand_in_for_windows),
        ]
        for name, change in cases:
            with self.subTest(name):
                package = self.package()
                change(package)
                self.assertEqual(package.check(), [])

    def test_finds_each_kind_of_schema_rule_broken(self):
        """Each row breaks rules of manifest.schema.json; what the check finds is compared, as
        a whole, with the members and the rules (where each is written in the schema) that the
        row breaks, and nothing else."""
        def manifest(change):
            return lambda p: p.edit("manifest.json", change)

        def action(change):
            return manifest(lambda m: change(m["Actions"][0]))

        def unknown_members(m):
            m["Settings"] = {}
            m["Actions"][0]["Page"] = "https://orvanta.example"
            m["Actions"][0]["States"][0]["Colour"] = "red"

        def paths_outside_the_folder(m):
            m["CodePath"] = "../bin/orvanta-plugin.exe"
            m["CodePathMac"] = "C:/bin/orvanta-plugin"
            m["Actions"][0]["States"][0]["MultiActionImage"] = "images\\actionKey"
            m["Actions"][0]["States"].append({"Image": "./images/actionKey"})

        state = ("Actions", 0, "States", 0)
        action_rule, state_rule = "#/$defs/action", "#/$defs/state"
        relative_rule = "#/$defs/relativePath"
        cases = [
            ("members the format does not know, at each level", manifest(unknown_members),
             {(("Settings",), "#/additionalProperties"),
              (("Actions", 0, "Page"), f"{action_rule}/additionalProperties"),
              (state + ("Colour",), f"{state_rule}/additionalProperties")}),
            ("members the format requires, at each level", lambda p: (
                p.edit("manifest.json", lambda m: m.pop("CodePath")),
                p.edit("manifest.json", lambda m: m["Actions"][0].pop("States"))),
             {(("CodePath",), "#/required"),
              (("Actions", 0, "States"), f"{action_rule}/required")}),
            # A member of the wrong kind breaks its other rules too ("2" is not 2): it is
            # named for its kind alone.
            ("members of the wrong kind", manifest(lambda m: (
                m.update(SDKVersion="2"), m["Actions"][0].update(SupportedInMultiActions="yes"))),
             {(("SDKVersion",), "#/properties/SDKVersion/type"),
              (("Actions", 0, "SupportedInMultiActions"),
               f"{action_rule}/properties/SupportedInMultiActions/type")}),
            ("a value other than those the format takes", manifest(
                lambda m: m.update(SDKVersion=4)),
             {(("SDKVersion",), "#/properties/SDKVersion/enum")}),
            ("SDK version 3 before the host version that takes it", manifest(
                lambda m: m.update(Software={"MinimumVersion": "6.8"})),
             {(("Software", "MinimumVersion"),
               "#/allOf/1/then/properties/Software/properties/MinimumVersion/pattern")}),
            ("values outside their patterns", manifest(lambda m: (
                m.update(Version="1.0.0"),
                m["Actions"][0].update(UUID="com.orvanta.launcher.Open"))),
             {(("Version",), "#/properties/Version/pattern"),
              (("Actions", 0, "UUID"), "#/$defs/reverseDns/pattern")}),
            ("values outside their lists, the only system among them", manifest(lambda m: (
                m["OS"][0].update(Platform="linux"),
                m["Actions"][0]["States"][0].update(FontStyle="Heavy", TitleAlignment="left"))),
             {(("OS", 0, "Platform"), "#/properties/OS/items/properties/Platform/enum"),
              (("OS",), "#/properties/OS/contains"),
              (state + ("FontStyle",), f"{state_rule}/properties/FontStyle/enum"),
              (state + ("TitleAlignment",), f"{state_rule}/properties/TitleAlignment/enum")}),
            ("counts out of range", manifest(lambda m: (
                m["OS"].extend([{"Platform": "mac", "MinimumVersion": "13"}] * 2),
                m["Actions"][0].update(States=[], Controllers=["Keypad", "Encoder", "Encoder"]))),
             {(("OS",), "#/properties/OS/maxItems"),
              (("Actions", 0, "States"), f"{action_rule}/properties/States/minItems"),
              (("Actions", 0, "Controllers"), f"{action_rule}/properties/Controllers/maxItems"),
              (("Actions", 0, "Controllers"),
               f"{action_rule}/properties/Controllers/uniqueItems")}),
            ("an entry twice", action(lambda a: a.update(Controllers=["Keypad", "Keypad"])),
             {(("Actions", 0, "Controllers"),
               f"{action_rule}/properties/Controllers/uniqueItems")}),
            ("host version the current format does not know", manifest(
                lambda m: m.update(SDKVersion=2, Software={"MinimumVersion": "6.3"})),
             {(("Software", "MinimumVersion"),
               "#/properties/Software/properties/MinimumVersion/pattern")}),
            ("support address before the host version that knows it", manifest(
                lambda m: m.update(SDKVersion=2, Software={"MinimumVersion": "6.8"},
                                   SupportURL="https://orvanta.example/help")),
             {(("Software", "MinimumVersion"),
               "#/allOf/0/then/properties/Software/properties/MinimumVersion/pattern")}),
            ("paths that leave the folder: a .. step, a drive, a backslash, a . step",
             manifest(paths_outside_the_folder),
             {(("CodePath",), f"{relative_rule}/not"),
              (("CodePathMac",), f"{relative_rule}/pattern"),
              (state + ("MultiActionImage",), f"{relative_rule}/pattern"),
              (("Actions", 0, "States", 1, "Image"), f"{relative_rule}/not")}),
            ("image named with its extension", manifest(
                lambda m: m.update(Icon="images/pluginIcon.png")),
             {(("Icon",), "#/$defs/imagePath/not")}),
            ("no Windows among the systems", manifest(
                lambda m: m.update(OS=[{"Platform": "mac", "MinimumVersion": "13"}])),
             {(("OS",), "#/properties/OS/contains")}),
        ]
        for name, plant, expected in cases:
            with self.subTest(name):
                package = self.package()
                plant(package)
                self.assertEqual(package.schema_findings(), expected)

    def test_names_each_rule_of_this_package_broken(self):
        def renamed(p):
            p.folder = p.folder.rename(p.root / "other.sdPlugin")
            p.archive = p.archive.rename(p.root / "other.streamDeckPlugin")
            p.make_archive()

        def manifest(change):
            return lambda p: p.edit("manifest.json", change)

        def action(change):
            return manifest(lambda m: change(m["Actions"][0]))

        cases = [
            ("manifest that is not strict JSON", lambda p: p.path("manifest.json").write_text(
                p.path("manifest.json").read_text(encoding="utf-8").rstrip()[:-1] + ",}",
                encoding="utf-8"), ["manifest.json: not strict JSON"]),
            ("settings page named", action(
                lambda a: a.update(PropertyInspectorPath="pi/index.html")),
             ["manifest.json: Actions[0].PropertyInspectorPath: must be absent: the package "
              "ships no settings page"]),
            ("schema named", manifest(lambda m: m.update({"$schema": "manifest.schema.json"})),
             ["manifest.json: $schema: must be absent"]),
            ("action UUID not under the plugin's", action(
                lambda a: a.update(UUID="com.orvanta.other.open")),
             ['manifest.json: Actions[0].UUID: "com.orvanta.other.open" is not under the '
              'plugin\'s "com.orvanta.launcher"']),
            ("version not the project's", manifest(lambda m: m.update(Version="9.8.7.6")),
             ['manifest.json: Version: "9.8.7.6" is not the project\'s version']),
            ("another plugin's UUID", manifest(lambda m: m.update(UUID="com.orvanta.other")),
             ['manifest.json: UUID: "com.orvanta.other" is not the plugin\'s '
              f'"{release.facts().uuid}"']),
            ("folder and archive under other names", renamed,
             [f"other.sdPlugin: the folder must be named {release.facts().folder}",
              f"other.streamDeckPlugin: must be named {release.facts().archive}"]),
        ]
        self.expect_named(cases)

    def test_names_each_fault_of_the_images(self):
        cases = [
            ("missing 2x image", lambda p: remove(p, "images/actionKey@2x.png"),
             ["images/actionKey@2x.png: missing"]),
            ("image of the wrong size", lambda p: p.copy_in(
                p.folder / "images/actionKey.png", "images/pluginIcon.png"),
             ["images/pluginIcon.png: is 72x72 pixels, must be 256x256"]),
            ("2x image at 1x size", lambda p: p.copy_in(
                p.folder / "images/actionIcon.png", "images/actionIcon@2x.png"),
             ["images/actionIcon@2x.png: is 20x20 pixels, must be 40x40"]),
            ("image that is no PNG", lambda p: save_as(
                p, "images/categoryIcon.png", "images/categoryIcon.png", 28, "GIF"),
             ["images/categoryIcon.png: not a PNG image"]),
            ("key image as a GIF of the wrong size", lambda p: (
                remove(p, "images/actionKey.png", "images/actionKey@2x.png"),
                save_as(p, "images/actionIcon.png", "images/actionKey.gif", 16, "GIF")),
             ["images/actionKey.gif: is 16x16 pixels, must be 72x72"]),
            ("action icon in a format the host does not take there", lambda p: (
                save_as(p, "images/actionIcon.png", "images/actionIcon.gif", 20, "GIF"),
                remove(p, "images/actionIcon.png", "images/actionIcon@2x.png")),
             ["images/actionIcon: missing: no .png or .svg image of that name"]),
            ("SVG that is no SVG image", lambda p: (
                p.path("images/categoryIcon.svg").write_text("<html/>", encoding="utf-8"),
                remove(p, "images/categoryIcon.png", "images/categoryIcon@2x.png")),
             ["images/categoryIcon.svg: not an SVG image"]),
        ]
        self.expect_named(cases)

    def test_names_each_fault_of_the_executable(self):
        def stand_in_for_windows(p):
            p.copy_in(standin(), "bin/orvanta.exe")
            p.edit("manifest.json", lambda m: m.update(CodePathWin="bin/orvanta.exe"))

        def import_outside_windows(pe):
            kernel = next(e for e in pe.DIRECTORY_ENTRY_IMPORT if e.dll == b"KERNEL32.dll")
            pe.set_bytes_at_rva(kernel.struct.Name, b"libssp-0.dll")

        exe = release.facts().codePath
        cases = [
            ("missing executable", lambda p: remove(p, exe), [f"{exe}: missing"]),
            ("executable that is no PE file", lambda p: p.path(exe).write_text("#!/bin/sh\n"),
             [f"{exe}: not a PE executable"]),
            ("32-bit executable", lambda p: p.edit_executable(lambda pe: (
                setattr(pe.FILE_HEADER, "Machine", 0x14C),
                setattr(pe.OPTIONAL_HEADER, "Magic", 0x10B))),
             [f"{exe}: machine 0x14c, must be x86-64 (0x8664)",
              f"{exe}: optional header magic 0x10b: not PE32+ (0x20b)"]),
            ("a DLL", lambda p: p.edit_executable(lambda pe: setattr(
                pe.FILE_HEADER, "Characteristics", pe.FILE_HEADER.Characteristics | 0x2000)),
             [f"{exe}: not an executable image"]),
            ("GUI executable", lambda p: p.edit_executable(
                lambda pe: setattr(pe.OPTIONAL_HEADER, "Subsystem", 2)),
             [f"{exe}: subsystem 2 (GUI), must be 3 (console)"]),
            ("link time in the PE header", lambda p: p.edit_executable(
                lambda pe: setattr(pe.FILE_HEADER, "TimeDateStamp", 0x65000000)),
             [f"{exe}: the PE header holds the link time 0x65000000, must be 0"]),
            ("import of a DLL that Windows does not ship", lambda p: p.edit_executable(
                import_outside_windows), [f"{exe}: imports libssp-0.dll, which Windows does not "
                                          "ship"]),
            ("executable without a version resource", lambda p: p.copy_in(standin(), exe),
             [f"{exe}: has no version resource"]),
            ("Windows code path that takes the place of the code path", stand_in_for_windows,
             ["bin/orvanta.exe: has no version resource"]),
        ]
        self.expect_named(cases)

    def test_refuses_an_executable_without_each_protection_for_that_protection_alone(self):
        """Each row takes one protection away: from the image's headers, as a binary scanner reads
        them, or from the link map, which alone shows the stack protector in a stripped image.
        The check then finds exactly that protection's problem."""
        exe = release.facts().codePath

        def flag_off(flag):
            mask = pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{flag}"]
            return lambda p: p.edit_executable(lambda pe: setattr(
                pe.OPTIONAL_HEADER, "DllCharacteristics",
                pe.OPTIONAL_HEADER.DllCharacteristics & ~mask))

        def executable_data(p):
            def change(pe):
                data = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".data")
                data.Characteristics |= pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
            p.edit_executable(change)

        def built_without_the_protector(p):
            lines = p.link_map.read_bytes().split(b"\n")
            p.link_map.write_bytes(b"\n".join(line for line in lines
                                              if b"__stack_chk" not in line))

        cases = [
            ("linked with --disable-dynamicbase", flag_off("DYNAMIC_BASE"),
             [f"{exe}: the dynamic base flag is off, so it is loaded at a fixed address: link "
              "with --dynamicbase"]),
            ("linked with --disable-high-entropy-va", flag_off("HIGH_ENTROPY_VA"),
             [f"{exe}: the high-entropy VA flag is off, so it is randomised in the low 4 GB "
              "only: link with --high-entropy-va"]),
            ("linked with --disable-nxcompat", flag_off("NX_COMPAT"),
             [f"{exe}: the NX compatible flag is off, so it runs without DEP: its data may be "
              "executed: link with --nxcompat"]),
            ("a data section that executes", executable_data,
             [f'{exe}: its section ".data" is both writable and executable']),
            ("built without -fstack-protector-strong", built_without_the_protector,
             [f"{release.link_map().name}: the executable links no stack protector (no "
              "__stack_chk_fail, __stack_chk_guard): compile and link with "
              "-fstack-protector-strong"]),
        ]
        for name, plant, expected in cases:
            with self.subTest(name):
                package = self.package()
                plant(package)
                self.assertEqual(package.check(), expected)

    def test_names_each_fault_of_the_language_files(self):
        def drop_tooltip(p):
            for language in p.facts.languages:
                p.edit(f"{language}.json", lambda l: l["com.orvanta.launcher.open"].pop("Tooltip"))

        cases = [
            ("language file without a key the others have", lambda p: p.edit(
                "ko.json", lambda l: l["Localization"].pop("Theme")),
             ['ko.json: lacks "Localization/Theme"']),
            ("key that only one language file has", lambda p: p.edit(
                "fr.json", lambda l: l["Localization"].update(Close="Fermer")),
             ['en.json: lacks "Localization/Close"', 'zh_TW.json: lacks "Localization/Close"']),
            ("action's tooltip in no language file", drop_tooltip,
             ['en.json: lacks "com.orvanta.launcher.open/Tooltip"',
              'ja.json: lacks "com.orvanta.launcher.open/Tooltip"']),
            ("language file without Localization", lambda p: p.edit(
                "de.json", lambda l: l.pop("Localization")), ['de.json: lacks "Localization"']),
            ("string that is not a string", lambda p: p.edit(
                "es.json", lambda l: l["Localization"].update(Page=1)),
             ['es.json: "Localization/Page" must be a string']),
            ("language file that is not strict JSON", lambda p: p.path("ja.json").write_text(
                '{"Name": "Orvanta",}', encoding="utf-8"), ["ja.json: not strict JSON"]),
            ("language file with a byte-order mark", lambda p: p.path("en.json").write_bytes(
                b"\xef\xbb\xbf" + p.path("en.json").read_bytes()),
             ["en.json: starts with a byte-order mark"]),
            ("missing language file", lambda p: remove(p, "zh_CN.json"), ["zh_CN.json: missing"]),
        ]
        self.expect_named(cases)

    def test_names_each_fault_of_the_notices(self):
        def zlib(version):
            return linked.Library("zlib", "Zlib", (
                linked.Package("zlib1g-dev", version, "amd64", "zlib", version),))

        def other_version(p):
            text = p.path("THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8")
            first = linked.read(p.linked)[0].packages[0]
            shown = f"{first.name} {first.version}"
            p.path("THIRD-PARTY-NOTICES.txt").write_text(text.replace(shown, shown + "+b1"),
                                                         encoding="utf-8")

        def without_licence_text(p):
            p.path("THIRD-PARTY-NOTICES.txt").write_text(
                linked.entry_head(zlib("1")) + "\nzlib\n", encoding="utf-8")
            linked.write(p.linked, [zlib("1")])

        def followed_by_another_entry(p):
            """An entry whose text is the next entry's: found, but holding no licence text."""
            first = linked.read(p.linked)[0]
            text = p.path("THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8")
            p.path("THIRD-PARTY-NOTICES.txt").write_text(
                linked.entry_head(zlib("1")) + "\nzlib\n\n" + text, encoding="utf-8")
            linked.write(p.linked, [zlib("1"), first])

        cases = [
            ("a linked library without its entry", lambda p: linked.write(
                p.linked, linked.read(p.linked) + [zlib("1:1.2.13")]),
             ['THIRD-PARTY-NOTICES.txt: no entry for "zlib (zlib1g-dev 1:1.2.13)"']),
            ("notices of another package version", other_version,
             ['THIRD-PARTY-NOTICES.txt: no entry for "websocketpp (libwebsocketpp-dev']),
            ("an entry without licence text", without_licence_text,
             ['THIRD-PARTY-NOTICES.txt: the entry "zlib (zlib1g-dev 1)" holds no licence text']),
            ("an entry without licence text before one with it", followed_by_another_entry,
             ['THIRD-PARTY-NOTICES.txt: the entry "zlib (zlib1g-dev 1)" holds no licence text']),
            ("missing notices", lambda p: remove(p, "THIRD-PARTY-NOTICES.txt"),
             ["THIRD-PARTY-NOTICES.txt: missing"]),
        ]
        self.expect_named(cases)

    def test_names_each_fault_of_the_archive(self):
        root = release.facts().folder + "/"
        archive = release.facts().archive

        def entry_the_folder_lacks(p):
            p.path("notes.txt").write_text("draft", encoding="utf-8")
            p.make_archive()
            remove(p, "notes.txt")

        def added(name, external_attr, data=b"x"):
            def change(entries):
                extra = entry(entries[0][0], name)
                extra.external_attr = external_attr
                return entries + [(extra, data)]
            return lambda p: p.rewrite_archive(change)

        cases = [
            ("entry the folder lacks", entry_the_folder_lacks,
             [f'{archive}: holds "{root}notes.txt", which the plugin folder does not']),
            ("file of the folder the archive lacks", lambda p: (
                p.make_archive(), p.copy_in(p.folder / "en.json", "images/extra.json")),
             [f'{archive}: lacks "{root}images/extra.json"']),
            ("archive older than the folder", lambda p: (
                p.make_archive(), p.edit("es.json", lambda l: l.update(Name="Orvanta 2"))),
             [f'{archive}: its "{root}es.json" differs from the plugin folder\'s']),
            ("damaged entry behind a sound directory", damage_manifest_entry,
             [f'{archive}: its "{root}manifest.json" cannot be unpacked']),
            ("the folder's files at the archive's root", lambda p: p.rewrite_archive(
                lambda entries: [(entry(i, i.filename[len(root):]), d) for i, d in entries
                                 if i.filename != root]),
             [f'{archive}: lacks "{root}manifest.json"', f'{archive}: holds "manifest.json"']),
            ("an entry twice", lambda p: p.rewrite_archive(
                lambda entries: entries + [e for e in entries
                                           if e[0].filename.endswith("/en.json")]),
             [f'{archive}: holds "{root}en.json" twice']),
            ("an entry that is neither a file nor a folder",
             added(root + "link", 0o120777 << 16, b"manifest.json"),
             [f'{archive}: holds "{root}link", which is neither a file nor a folder']),
            ("an entry named outside the folder", added("../x", 0o100644 << 16),
             [f'{archive}: holds "../x", which the plugin folder does not']),
            ("an archive that is no ZIP", lambda p: (
                p.archive.write_text("not a zip", encoding="utf-8"),
                setattr(p, "archive_changed", True)),
             [f"{archive}: cannot be read as a ZIP archive"]),
        ]
        self.expect_named(cases)

    def test_the_bill_takes_the_executable_the_check_takes(self):
        """One rule finds the manifest's executable for the check and for the bill of materials
        (bom.py): a "CodePathWin" that breaks its rules is passed over for "CodePath" by both."""
        package = self.package()
        code = package.facts.codePath
        package.edit("manifest.json", lambda m: m.update(CodePathWin=f"./{code}"))
        package.make_archive()
        problems, described = shipcheck.check_shipped_plugin(
            package.folder, package.archive, package.facts, package.linked, True)
        self.assertIn(f'manifest.json: CodePathWin: "./{code}" is not a path '
                      "relative to the plugin folder", problems)
        self.assertEqual(len(described), 1, problems)
        self.assertTrue(described[0].startswith(f"{code}: PE32+ "), described)

        bill = subprocess.run(
            [sys.executable, str(SHIPCHECK.with_name("bom.py")),
             "--linked", str(release.package_tree() / linked.FILE_NAME),
             str(package.archive)],
            capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH="315532800"))
        self.assertEqual(bill.returncode, 0, bill.stderr)
        document = json.loads(package.archive.with_name(package.archive.name + ".cdx.json")
                              .read_text(encoding="utf-8"))
        component = next(c for c in document["components"] if c["bom-ref"] == "executable")
        self.assertTrue(component["description"].startswith(
            f"{package.folder.name}/{code} in the archive."), component)

    def test_as_a_program(self):
        """The command line that tools/test.sh runs: the package passes with a line on the
        executable, a fault fails with its count, and the package step's manifest validation
        names a member the format does not know."""
        build = release.package_tree()
        command = [sys.executable, str(SHIPCHECK),
                   "--facts", str(build / "plugin-facts.json"),
                   "--linked", str(build / linked.FILE_NAME), "--link-map", str(release.link_map()),
                   "--require-version-resource"]
        good = subprocess.run(command + ["--package", str(release.default_package())],
                              capture_output=True, text=True)
        self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
        lines = good.stdout.splitlines()
        self.assertIn(f"{release.facts().codePath}: PE32+ x86-64 console program, version ",
                      lines[0])
        self.assertEqual(f"{release.link_map().name}: the stack protector is linked in", lines[1])
        self.assertTrue(lines[-1].startswith("Fit to ship: "), good.stdout)

        package = self.package()
        package.edit("manifest.json", lambda m: m.update(Settings={}))
        package.make_archive()
        bad = subprocess.run(command + ["--package", str(package.root)],
                             capture_output=True, text=True)
        self.assertEqual(bad.returncode, 1, bad.stdout + bad.stderr)
        # One problem, on a line that starts with the file and the member it is about.
        problem, count = bad.stdout.splitlines()
        self.assertTrue(problem.startswith("manifest.json: Settings: "), bad.stdout)
        self.assertTrue(count.startswith("1 problem(s) in "), bad.stdout)

        manifest = [sys.executable, str(SHIPCHECK), "--manifest"]
        built = subprocess.run(manifest + [str(package.folder / "manifest.json")],
                               capture_output=True, text=True)
        self.assertEqual(built.returncode, 1, built.stderr)
        self.assertEqual(built.stderr.splitlines()[0], problem)
        original = release.plugin_folder(release.default_package()) / "manifest.json"
        self.assertEqual(subprocess.run(manifest + [str(original)]).returncode, 0)

    def test_without_the_sign_group_it_stops_naming_it(self):
        """Reading the executable takes the sign group's asn1crypto (any executable) and
        osslsigncode (a signed one): without either, the check stops with a line that names the
        group, not with a traceback."""
        build = release.package_tree()
        arguments = ["--facts", str(build / "plugin-facts.json"), "--package"]
        # The check run as a program, as if python3-asn1crypto were not installed: its folder
        # first on the path, as Python runs a program.
        without_asn1crypto = [sys.executable, "-c", "import os, runpy, sys\n"
                              "sys.modules['asn1crypto'] = None\n"
                              "sys.argv = sys.argv[1:]\n"
                              "sys.path.insert(0, os.path.dirname(sys.argv[0]))\n"
                              "runpy.run_path(sys.argv[0], run_name='__main__')\n"]

        def signed(p):
            """Gives the executable a certificate table, which only osslsigncode reads."""
            data = p.path(p.facts.codePath).read_bytes()

            def at_the_end(pe):
                table = executable.certificate_directory(pe)
                table.VirtualAddress, table.Size = len(data), 8

            # An empty WIN_CERTIFICATE: its length, revision 2.0, PKCS#7 signed data.
            certificate = (8).to_bytes(4, "little") + bytes([0, 2, 2, 0])
            p.path(p.facts.codePath).write_bytes(executable.edited(data, at_the_end)
                                                         + certificate)
            p.make_archive()

        no_programs = Path(self.scratch.name) / "no programs"
        no_programs.mkdir()
        cases = [
            ("asn1crypto missing", lambda p: None, without_asn1crypto, {}),
            ("osslsigncode missing, the executable signed", signed, [sys.executable],
             {"PATH": str(no_programs)}),
        ]
        for name, plant, python, environment in cases:
            with self.subTest(name):
                package = self.package()
                plant(package)
                run = subprocess.run(
                    python + [str(SHIPCHECK)] + arguments + [str(package.root)],
                    capture_output=True, text=True, env=dict(os.environ, **environment))
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("tools/install-deps.sh sign", run.stderr)
                self.assertNotIn("Traceback", run.stderr)


if __name__ == "__main__":
    unittest.main()
