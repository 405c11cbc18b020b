"""Tests the bill of materials beside a package's archive, as a scanner and a dependency tracker
would read it:

- it validates against the CycloneDX JSON Schema of the format's version 1.6, as the CycloneDX
  maintainers publish it in their npm library (the referenced SPDX and JSF schemas resolved
  from the same folder, never fetched), and it is of that version;
- its references hold: every bom-ref is unique, every dependency and composition names one that
  exists, every component has its entry in the dependency graph, and the composition states that
  the executable's list of what is linked into it is complete;
- every package URL parses with packageurl-js into the Debian source package (as dpkg knows it
  here) of the component's binary packages, at its version, with arch=source and this machine's
  distribution release ("debian-12"); every licence parses with spdx-expression-parse into
  current SPDX identifiers (or LicenseRef-), an identifier the parser stops at named unknown or
  deprecated as the lists have it; and every SPDX identifier notices.py writes is on the SPDX
  lists those libraries know;
- the document names bom.py as its maker, and the executable's signing tool (the osslsigncode
  installed here) exactly when the executable is signed;
- its serial number is the one its own content gives (bom.py's serial_number); it is dated at
  the sources' time, as the package step takes it (package/sourcedate.py: SOURCE_DATE_EPOCH,
  else the last commit's); it is what package/bom.py writes now from the archive and the notices
  step's facts at that time, and that program gives another serial number to a document that
  differs for the same archive;
- it lists exactly the libraries the notices step recorded (linked.read), with the same packages
  and versions, each of which has its entry in the notices in the archive, found by the head the
  notices were written with (linked.entry_text: no heading is parsed back); and its hashes are
  those of the archive and of the executable in the folder.

Copies with one fault each show that each check catches what it should: each copy names the
check and the words of the one rule that must refuse it, and any other fault of that check fails
the copy's row. Each check, package and planted row is a subtest of its own, so one that fails
hides none of the others.

They read the package tools/package.sh made (build/package/plugin) and the signed one of the
release fixture (ReleasePackages: signed-1), the record of the linked libraries the notices step
wrote (build/windows/linked-libraries.json), and the pinned npm packages of the NpmPackages fixture
(tests/fixtures/npm-pinned.py), whose folder ORVANTA_NPM_PACKAGES names.
"""
import copy
import hashlib
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zipfile
from pathlib import Path

from jsonschema import Draft7Validator, RefResolver

import executable
import linked
import notices
import release
import sign
from bom import serial_number
from failure import Failure
from sourcedate import source_date_epoch

SPEC_VERSION = "1.6"
SCHEMA_FOLDER = "@cyclonedx/cyclonedx-library/res/schema"


def offline(uri):
    raise LookupError(f"{uri} is not among the schema files: nothing is fetched")


def validator(schema_folder):
    """A validator of the CycloneDX format's schema that resolves every reference from the folder,
    by the address the reference names and by each file's own $id."""
    schema = json.loads((schema_folder / f"bom-{SPEC_VERSION}.SNAPSHOT.schema.json").read_text())
    Draft7Validator.check_schema(schema)
    store = {}
    for path in sorted(schema_folder.glob("*.schema.json")):
        document = json.loads(path.read_text(encoding="utf-8"))
        store[urllib.parse.urljoin(schema["$id"], path.name)] = document
        if isinstance(document, dict) and "$id" in document:
            store[document["$id"]] = document
    resolver = RefResolver(schema["$id"], schema, store=store,
                           handlers={"http": offline, "https": offline})
    return Draft7Validator(schema, resolver=resolver,
                           format_checker=Draft7Validator.FORMAT_CHECKER)


def schema_errors(check, document):
    return [f"{'/'.join(map(str, error.absolute_path)) or '(document)'}: {error.message}"
            for error in check.iter_errors(document)]


class Names:
    """Package URLs and licence expressions as the maintained npm libraries read them
    (read-names.js), each asked once; and the SPDX lists spdx-expression-parse knows."""

    def __init__(self, modules):
        self.modules = modules
        self.read = {"purls": {}, "expressions": {}}
        self.licences = self.listed("spdx-license-ids")
        self.exceptions = self.listed("spdx-exceptions")

    def listed(self, package):
        folder = self.modules / package
        current = set(json.loads((folder / "index.json").read_text(encoding="utf-8")))
        deprecated = set(json.loads((folder / "deprecated.json").read_text(encoding="utf-8")))
        return current, deprecated

    def ask(self, purls=(), expressions=()):
        asked = {"purls": sorted(set(purls) - self.read["purls"].keys()),
                 "expressions": sorted(set(expressions) - self.read["expressions"].keys())}
        if asked["purls"] or asked["expressions"]:
            result = subprocess.run(
                ["node", str(Path(__file__).with_name("read-names.js")), str(self.modules)],
                input=json.dumps(asked), capture_output=True, text=True)
            if result.returncode != 0:
                raise Failure(f"read-names.js could not read the names:\n{result.stderr}")
            answer = json.loads(result.stdout)
            for kind in self.read:
                self.read[kind].update(answer[kind])

    def purl(self, purl):
        self.ask(purls=[purl])
        return self.read["purls"][purl]

    def unlisted(self, expression, kind, identifier):
        """Why the identifier is not on the current SPDX list of its kind, if it is not."""
        if identifier.startswith("LicenseRef-"):
            return None
        current, deprecated = self.licences if kind == "licence" else self.exceptions
        if identifier in current:
            return None
        state = "deprecated" if identifier in deprecated else "unknown"
        return f"{expression!r}: the {kind} {identifier} is {state} in the SPDX list"

    def expression_faults(self, expression):
        """Why the expression is no SPDX expression of current identifiers, if it is not. The
        parser refuses an identifier on none of its lists: the one it stopped at is named as
        the lists know it, unknown or deprecated."""
        self.ask(expressions=[expression])
        parsed = self.read["expressions"][expression]
        if "error" in parsed:
            stopped = parsed.get("unlisted")
            fault = stopped and self.unlisted(expression, stopped["kind"], stopped["identifier"])
            return [fault or f"{expression!r} is no SPDX expression: {parsed['error']}"]
        found = [self.unlisted(expression, kind, identifier)
                 for kind, identifiers in (("licence", parsed["licenses"]),
                                           ("exception", parsed["exceptions"]))
                 for identifier in identifiers]
        return [fault for fault in found if fault]


def notices_identifier_faults(names, expressions):
    """Whether the SPDX lists hold every identifier in the expressions notices.py writes."""
    return [fault for expression in sorted(expressions)
            for fault in names.expression_faults(expression)]


def notices_expressions():
    found = set()
    for library in notices.LIBRARIES:
        found.update([library.spdx] if isinstance(library.spdx, str) else library.spdx.values())
    return found


def this_release():
    os_release = platform.freedesktop_os_release()
    return os_release["ID"], f"{os_release['ID']}-{os_release['VERSION_ID']}"


def debian_sources(packages):
    """{(package, version, architecture): (source package, source version)} as dpkg knows
    them here."""
    result = subprocess.run(
        ["dpkg-query", "-W",
         "-f=${Package} ${Version} ${Architecture} ${source:Package} ${source:Version}\n"]
        + sorted({name for name, _, _ in packages}), capture_output=True, text=True)
    known = {}
    for line in result.stdout.splitlines():
        name, version, architecture, source, source_version = line.split(" ")
        known[(name, version, architecture)] = (source, source_version)
    return known


def debian_packages(component):
    return [tuple(p["value"].split(" ")) for p in component.get("properties", [])
            if p["name"] == "orvanta:debian:package"]


def properties(component, name):
    return [p["value"] for p in component.get("properties", []) if p["name"] == name]


def signed(path):
    offset, size = executable.read(path).certificate_table()
    return offset != 0 and size != 0


def bom_refs(value):
    """Every bom-ref in the document, wherever it is."""
    if isinstance(value, dict):
        own = [value["bom-ref"]] if "bom-ref" in value else []
        return own + [ref for member in value.values() for ref in bom_refs(member)]
    if isinstance(value, list):
        return [ref for item in value for ref in bom_refs(item)]
    return []


def reference_faults(document):
    faults = []
    refs = bom_refs(document)
    for ref in sorted({ref for ref in refs if refs.count(ref) > 1}):
        faults.append(f"the bom-ref {ref!r} is not unique")
    named = [("dependencies", entry["ref"]) for entry in document.get("dependencies", [])]
    named += [("dependsOn", ref) for entry in document.get("dependencies", [])
              for ref in entry.get("dependsOn", [])]
    named += [("compositions", ref) for entry in document.get("compositions", [])
              for key in ("assemblies", "dependencies") for ref in entry.get(key, [])]
    for where, ref in named:
        if ref not in refs:
            faults.append(f"{where} names {ref!r}, which no bom-ref is")
    in_graph = {entry["ref"] for entry in document.get("dependencies", [])}
    components = [document["metadata"]["component"]] + document.get("components", [])
    for component in components:
        if component.get("bom-ref") not in in_graph:
            faults.append(f"{component['name']} has no entry in the dependency graph")
    if not any(entry.get("aggregate") == "complete" and "executable" in entry.get(
            "dependencies", []) for entry in document.get("compositions", [])):
        faults.append("no composition states that the executable's list is complete")
    return faults


def scanner_faults(document, package, names, distribution, sources):
    """What a scanner would not find in the document as it should."""
    faults = []
    if document.get("specVersion") != SPEC_VERSION or document.get("$schema") != (
            f"http://cyclonedx.org/schema/bom-{SPEC_VERSION}.schema.json"):
        faults.append(f"the document is not of the format's version {SPEC_VERSION}")
    faults += reference_faults(document)
    namespace, distro = distribution
    libraries = [c for c in document.get("components", []) if c["type"] == "library"]
    for library in libraries:
        if "purl" not in library:
            faults.append(f"{library['name']} has no package URL")
            continue
        parsed = names.purl(library["purl"])
        if "error" in parsed:
            faults.append(f"{library['name']}: {library['purl']} does not parse: "
                          f"{parsed['error']}")
            continue
        origins = {sources.get(p, ("(not installed here)", "")) for p in
                   debian_packages(library)}
        expected = [{"type": "deb", "namespace": namespace, "name": source, "version": version,
                     "qualifiers": {"arch": "source", "distro": distro}}
                    for source, version in origins]
        if [parsed] != expected:
            faults.append(f"{library['name']}: {library['purl']} reads as {parsed}, not as "
                          f"{' or '.join(map(str, expected))}")
        licences = library.get("licenses", [])
        if not licences or any("expression" not in entry for entry in licences):
            faults.append(f"{library['name']}: its licence is not given as an SPDX expression")
        for entry in licences:
            if "expression" in entry:
                faults += [f"{library['name']}: {fault}"
                           for fault in names.expression_faults(entry["expression"])]
    tools = document.get("metadata", {}).get("tools", {}).get("components", [])
    if [tool.get("name") for tool in tools] != ["bom.py"]:
        faults.append(f"metadata.tools names {[tool.get('name') for tool in tools]}, not what "
                      "made the document (bom.py)")
    executable = next((c for c in document.get("components", [])
                       if c.get("bom-ref") == "executable"), {})
    expected = ([f"osslsigncode {sign.tool_version()}"] if signed(release.executable(package))
                else [])
    if properties(executable, "orvanta:signing:tool") != expected:
        faults.append(f"the executable's signing tool is "
                      f"{properties(executable, 'orvanta:signing:tool')}, not {expected}")
    return faults


def regenerated(package, linked_path, epoch, work):
    """The documents package/bom.py writes now for the package's archive, at the sources' time:
    from the linked libraries, and from them with one library's licence changed."""
    archive = release.archive(package)
    documents = []
    for number, change in enumerate((False, True)):
        folder = work / f"{package.name}-{number}"
        folder.mkdir(parents=True)
        (folder / archive.name).write_bytes(archive.read_bytes())
        libraries = linked.read(linked_path)
        if change:
            libraries[0] = libraries[0]._replace(licence=libraries[0].licence + " AND ISC")
        linked.write(folder / linked.FILE_NAME, libraries)
        command = [sys.executable, str(release.source_dir() / "package" / "bom.py"),
                   "--linked", str(folder / linked.FILE_NAME)]
        if signed(release.executable(package)):
            (folder / "record").write_text(f"osslsigncode {sign.tool_version()}\n")
            command += ["--signing-record", str(folder / "record")]
        subprocess.run(command + [str(folder / archive.name)], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
        documents.append(json.loads((folder / (archive.name + ".cdx.json")).read_text()))
    return documents


def differences(first, second, path=""):
    """Where two JSON values differ, as paths."""
    if isinstance(first, dict) and isinstance(second, dict):
        return [found for key in sorted(first.keys() | second.keys(), key=str)
                for found in differences(first.get(key), second.get(key), f"{path}/{key}")]
    if isinstance(first, list) and isinstance(second, list) and len(first) == len(second):
        return [found for index, (a, b) in enumerate(zip(first, second))
                for found in differences(a, b, f"{path}/{index}")]
    return [] if first == second else [path or "(document)"]


def regeneration_faults(document, same, changed):
    faults = []
    if document != same:
        faults.append("it is not what package/bom.py writes from the archive and the facts "
                      f"(at {', '.join(differences(document, same)[:3])})")
    if changed.get("serialNumber") == same.get("serialNumber"):
        faults.append("package/bom.py gives a document that differs for the same archive the "
                      "same serial number")
    return faults


def serial_faults(document):
    """Whether the document's serial number is the one its own content gives, so that nothing
    in it changed under that number."""
    given, own = document.get("serialNumber"), serial_number(document)
    if given != own:
        return [f"its serial number {given} is not that of its content ({own})"]
    return []


def source_time(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


def date_faults(document, epoch):
    """Whether the document is dated at the sources' time, as package/sourcedate.py takes it."""
    given = document.get("metadata", {}).get("timestamp")
    if given != source_time(epoch):
        return [f"it is dated {given}, not at the sources' time {source_time(epoch)} "
                "(SOURCE_DATE_EPOCH, else the last commit's)"]
    return []


def bom_libraries(document):
    return {component["name"]: ", ".join(" ".join(p[:2]) for p in debian_packages(component))
            for component in document.get("components", []) if component["type"] == "library"}


def disagreements(document, package):
    """How the document disagrees with the package it lies beside."""
    faults = []
    archive_path = release.archive(package)
    with zipfile.ZipFile(archive_path) as archive:
        notices_text = next(archive.read(name).decode("utf-8") for name in archive.namelist()
                            if name.endswith("/THIRD-PARTY-NOTICES.txt"))
    libraries = linked.read(release.package_tree() / linked.FILE_NAME)
    for library in libraries:
        if linked.entry_text(notices_text, library) is None:
            faults.append(f"the notices in the archive have no entry for {library.name}, which "
                          f"is linked: none headed {linked.heading(library)!r}")
    in_notices = {library.name: ", ".join(f"{p.name} {p.version}" for p in library.packages)
                  for library in libraries}
    in_bom = bom_libraries(document)
    for name in sorted(in_notices.keys() - in_bom.keys()):
        faults.append(f"{name} is in the notices, not in the bill of materials")
    for name in sorted(in_bom.keys() - in_notices.keys()):
        faults.append(f"{name} is in the bill of materials, not in the notices")
    for name in sorted(in_bom.keys() & in_notices.keys()):
        if in_bom[name] != in_notices[name]:
            faults.append(f"{name}: packages {in_bom[name]!r} in the bill of materials, "
                          f"{in_notices[name]!r} in the notices")
    plugin = document.get("metadata", {}).get("component", {})
    if plugin.get("hashes") != [{"alg": "SHA-256", "content": hashlib.sha256(
            archive_path.read_bytes()).hexdigest()}]:
        faults.append("the plugin's hash is not the archive's")
    executables = [c for c in document.get("components", []) if c["type"] == "application"]
    if [c.get("hashes") for c in executables] != [[{"alg": "SHA-256", "content": hashlib.sha256(
            release.executable(package).read_bytes()).hexdigest()}]]:
        faults.append("the executable's hash is not that of the packaged executable")
    return faults


def libraries_of(document):
    return [c for c in document["components"] if c["type"] == "library"]


def executable_of(document):
    return next(c for c in document["components"] if c.get("bom-ref") == "executable")


def toggle_signing_tool(document):
    executable = executable_of(document)
    kept = [p for p in executable["properties"] if p["name"] != "orvanta:signing:tool"]
    if len(kept) == len(executable["properties"]):
        kept.append({"name": "orvanta:signing:tool", "value": "osslsigncode 2.9"})
    executable["properties"] = kept


def set_purl(document, change):
    library = libraries_of(document)[0]
    library["purl"] = change(library["purl"])


def set_licence(document, expression):
    libraries_of(document)[0]["licenses"] = [{"expression": expression}]


def resealed(change):
    """The change, with the serial number made that of the changed content: the serial rule
    has nothing to say, so another rule must refuse the copy."""
    def plant(document):
        change(document)
        document["serialNumber"] = serial_number(document)
    return plant


# (fault planted in a copy, the check that must refuse it, the words of its one rule that
# refuses it): every fault that check finds in the copy holds the words, so the copy is refused
# by that rule and no other.
PLANTED = [
    ("no bomFormat", lambda d: d.pop("bomFormat"), "schema",
     "'bomFormat' is a required property"),
    ("a component of an unknown type",
     lambda d: d["components"][0].update(type="program"), "schema", "'program' is not one of"),
    # Only a resolved reference to the SPDX schema knows its identifiers.
    ("a licence id SPDX does not know",
     lambda d: libraries_of(d)[0].update(licenses=[{"license": {"id": "Not-A-Licence-1.0"}}]),
     "schema", "licenses: [{'license': {'id': 'Not-A-Licence-1.0'}}] is not valid under any"),
    ("a hash of the wrong length",
     lambda d: d["metadata"]["component"]["hashes"][0].update(content="00"), "schema",
     "'00' does not match"),
    # The 1.5 schema takes this document as it is: only the version check catches it.
    ("the format's version 1.5", lambda d: d.update(specVersion="1.5"), "scanner",
     "the document is not of the format's version 1.6"),
    # Nothing names the composition's own bom-ref: the copy's references all still resolve.
    ("a bom-ref twice", lambda d: d["compositions"][0].update({"bom-ref": "executable"}),
     "scanner", "the bom-ref 'executable' is not unique"),
    ("a dependency on a bom-ref that is not there",
     lambda d: d["dependencies"][1]["dependsOn"].append("library:zlib"), "scanner",
     "dependsOn names 'library:zlib', which no bom-ref is"),
    ("a composition of a bom-ref that is not there",
     lambda d: d["compositions"][0]["dependencies"].append("library:zlib"), "scanner",
     "compositions names 'library:zlib', which no bom-ref is"),
    ("a library without its entry in the dependency graph",
     lambda d: d["dependencies"].pop(), "scanner", "has no entry in the dependency graph"),
    ("no statement that the list is complete",
     lambda d: d["compositions"][0].update(aggregate="unknown"), "scanner",
     "no composition states that the executable's list is complete"),
    ("a package URL that does not parse",
     lambda d: set_purl(d, lambda purl: purl.replace("?arch=", "?a rch=")), "scanner",
     "does not parse: Invalid purl"),
    ("a package URL without its distribution",
     lambda d: set_purl(d, lambda purl: purl.replace("&distro=", "&other=")), "scanner",
     "reads as"),
    ("a package URL with the point release as distribution",
     lambda d: set_purl(d, lambda purl: purl + ".8"), "scanner", "reads as"),
    ("a package URL naming the binary package, not the source",
     lambda d: set_purl(d, lambda purl: re.sub(r"/[^/@]+@", "/libwebsocketpp-dev@", purl)),
     "scanner", "reads as"),
    ("a licence expression cut short", lambda d: set_licence(d, "MIT AND"), "scanner",
     "'MIT AND' is no SPDX expression"),
    ("a licence SPDX does not know", lambda d: set_licence(d, "MIT AND Not-A-Licence-1.0"),
     "scanner", "the licence Not-A-Licence-1.0 is unknown in the SPDX list"),
    ("a licence where an exception belongs",
     lambda d: set_licence(d, "GPL-3.0-or-later WITH MIT"), "scanner",
     "is no SPDX expression: Expected exception after `WITH`"),
    ("a deprecated SPDX identifier", lambda d: set_licence(d, "GPL-2.0+"), "scanner",
     "the licence GPL-2.0 is deprecated in the SPDX list"),
    ("the signing tool among the document's makers",
     lambda d: d["metadata"]["tools"]["components"].append(
         {"type": "application", "name": "osslsigncode", "version": "2.9"}), "scanner",
     "metadata.tools names ['bom.py', 'osslsigncode'], not what made the document"),
    ("a signing tool for an unsigned executable, or none for a signed one",
     toggle_signing_tool, "scanner", "the executable's signing tool is"),
    ("another licence under the same serial number", lambda d: set_licence(d, "MIT"),
     "serial", "is not that of its content"),
    ("another licence under its own serial number", resealed(lambda d: set_licence(d, "MIT")),
     "regeneration", "it is not what package/bom.py writes"),
    ("the date of 1970, not the sources'",
     resealed(lambda d: d["metadata"].update(timestamp="1970-01-01T00:00:00Z")), "date",
     "it is dated 1970-01-01T00:00:00Z, not at the sources' time"),
    ("a library left out", lambda d: d["components"].remove(libraries_of(d)[-1]), "comparison",
     "is in the notices, not in the bill of materials"),
    ("a library the notices lack",
     lambda d: d["components"].append(dict(libraries_of(d)[0], name="zlib", **{"bom-ref": "z"})),
     "comparison", "zlib is in the bill of materials, not in the notices"),
    ("another package version",
     lambda d: libraries_of(d)[0]["properties"][0].update(value="libfoo-dev 0.1 all"),
     "comparison", "packages 'libfoo-dev 0.1' in the bill of materials"),
]

# Expressions notices.py could write, each with an identifier the SPDX lists would refuse, and
# the words of the refusal.
PLANTED_IN_NOTICES = [
    ("an unknown licence", "Not-A-Licence-1.0",
     "the licence Not-A-Licence-1.0 is unknown in the SPDX list"),
    ("a deprecated licence", "GPL-2.0+ AND MIT",
     "the licence GPL-2.0 is deprecated in the SPDX list"),
    ("an unknown exception", "GPL-3.0-or-later WITH Not-An-Exception",
     "the exception Not-An-Exception is unknown in the SPDX list"),
    ("a deprecated exception", "GPL-2.0-only WITH Nokia-Qt-exception-1.1",
     "the exception Nokia-Qt-exception-1.1 is deprecated in the SPDX list"),
]


def refused_for(said, words):
    """Whether some fault is said, and every fault said holds the words of the one rule."""
    return bool(said) and all(words in fault for fault in said)


def names_in(document):
    """The package URLs and licence expressions of the document's libraries."""
    libraries = [c for c in document.get("components", []) if c["type"] == "library"]
    return ({c["purl"] for c in libraries if "purl" in c},
            {entry["expression"] for c in libraries for entry in c.get("licenses", [])
             if "expression" in entry})


def bill_of(package):
    """The bill of materials beside the package's archive."""
    return Path(f"{release.archive(package)}.cdx.json")


def packages():
    """The packages whose bills are read: the one tools/package.sh made, and one signed."""
    return {"unsigned": release.default_package(), "signed": release.packages() / "signed-1"}


def npm_packages():
    """The node_modules folder of the NpmPackages fixture."""
    return release.folder("ORVANTA_NPM_PACKAGES") / "node_modules"


class NoticesExpressions(unittest.TestCase):
    """The SPDX expressions notices.py writes, against the lists spdx-expression-parse knows."""

    @classmethod
    def setUpClass(cls):
        cls.names = Names(npm_packages())
        cls.names.ask(expressions=notices_expressions()
                      | {expression for _, expression, _ in PLANTED_IN_NOTICES})

    def test_every_identifier_notices_writes_is_on_the_spdx_lists(self):
        self.assertEqual(notices_identifier_faults(self.names, notices_expressions()), [])

    def test_an_identifier_the_lists_refuse_is_named_for_what_it_is(self):
        for what, expression, words in PLANTED_IN_NOTICES:
            with self.subTest(what, expression=expression):
                said = notices_identifier_faults(self.names, notices_expressions() | {expression})
                self.assertTrue(refused_for(said, words),
                                f"the SPDX lists' check does not say only {words!r}: {said}")


class BillsOfMaterials(unittest.TestCase):
    """The bills beside the unsigned and the signed package, and copies with a fault planted."""

    @classmethod
    def setUpClass(cls):
        cls.documents, cls.copies = {}, {}
        for name, package in packages().items():
            bill = bill_of(package)
            if bill.is_file():
                cls.documents[name] = json.loads(bill.read_text(encoding="utf-8"))
                cls.copies[name] = planted_copies(cls.documents[name])
        # Every name any check reads, read at once: each run of the libraries takes a while.
        cls.names = Names(npm_packages())
        purls, expressions = set(), set()
        for name, document in cls.documents.items():
            for found in [document] + [planted for _, planted, _, _ in cls.copies[name]]:
                more_purls, more_expressions = names_in(found)
                purls |= more_purls
                expressions |= more_expressions
        cls.names.ask(purls, expressions)
        cls.validator = validator(npm_packages() / SCHEMA_FOLDER)
        cls.distribution = this_release()
        # The time the package step dated the bills with, taken as it takes it.
        cls.epoch = source_date_epoch(str(release.source_dir()))
        release.work().mkdir(parents=True, exist_ok=True)
        work = Path(tempfile.mkdtemp(prefix="bom-", dir=release.work()))
        cls.addClassCleanup(shutil.rmtree, work)
        cls.regenerated = {name: regenerated(package, release.package_tree()
                                             / linked.FILE_NAME, cls.epoch, work)
                           for name, package in packages().items() if name in cls.documents}

    def checks(self, name):
        """{check: what it finds wrong in a document} for the package's bill."""
        package, document = packages()[name], self.documents[name]
        sources = debian_sources([p for c in libraries_of(document) for p in debian_packages(c)])
        same, changed = self.regenerated[name]
        return {
            "schema": lambda d: schema_errors(self.validator, d),
            "scanner": lambda d: scanner_faults(d, package, self.names, self.distribution,
                                                 sources),
            "serial": serial_faults,
            "date": lambda d: date_faults(d, self.epoch),
            "regeneration": lambda d: regeneration_faults(d, same, changed),
            "comparison": lambda d: disagreements(d, package),
        }

    def bills(self):
        """The names of the packages whose bill is there; a subtest fails for each that is
        not."""
        present = []
        for name, package in packages().items():
            with self.subTest(name, bill=str(bill_of(package))):
                self.assertIn(name, self.documents, "no bill of materials beside the archive")
                present.append(name)
        return present

    def test_each_bill_passes_every_check(self):
        for name in self.bills():
            for check, faults in self.checks(name).items():
                with self.subTest(name, check=check):
                    self.assertEqual(faults(self.documents[name]), [])

    def test_each_planted_fault_is_refused_by_its_rule_alone(self):
        for name in self.bills():
            checks = self.checks(name)
            for what, planted, check, words in self.copies[name]:
                with self.subTest(name, planted=what):
                    said = checks[check](planted)
                    self.assertTrue(refused_for(said, words),
                                    f"not refused by the {check} check's rule {words!r} alone: "
                                    f"it says {said}")


def planted_copies(document):
    """(what, the copy, the check that must refuse it, its rule's words) for each PLANTED row."""
    copies = []
    for what, plant, check, words in PLANTED:
        planted = copy.deepcopy(document)
        plant(planted)
        copies.append((what, planted, check, words))
    return copies


if __name__ == "__main__":
    unittest.main()
