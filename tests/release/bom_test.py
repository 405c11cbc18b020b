#!/usr/bin/python3
"""Tests the bill of materials beside a package's archive: it validates against the CycloneDX
JSON Schema of its specVersion, as the CycloneDX maintainers publish it in their npm library
(the referenced SPDX and JSF schemas resolved from the same folder, never fetched); it lists
exactly the libraries of the notices in the archive, with the same packages and versions; its
hashes are those of the archive and of the executable in the folder. Copies with one fault each
show that the validator and the comparison catch what they should.

    bom_test.py SCHEMA_FOLDER PACKAGE_FOLDER...

SCHEMA_FOLDER is the library's res/schema folder.
"""
import copy
import hashlib
import json
import re
import sys
import urllib.parse
import zipfile
from pathlib import Path

from jsonschema import Draft7Validator, RefResolver

RULE = "=" * 80


def offline(uri):
    raise LookupError(f"{uri} is not among the schema files: nothing is fetched")


def validator(schema_folder, spec_version):
    """A validator of the CycloneDX format's schema that resolves every reference from the folder,
    by the address the reference names and by each file's own $id."""
    schema = json.loads((schema_folder / f"bom-{spec_version}.SNAPSHOT.schema.json").read_text())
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


def notice_headings(notices):
    """{library: "<package> <version>, ..."} from the notices' entry headings."""
    found = re.findall(rf"^{RULE}\n(.+) \(([^()]+)\)\n{RULE}$", notices, re.M)
    return dict(found)


def bom_libraries(document):
    return {component["name"]: ", ".join(
                " ".join(p["value"].split(" ")[:2]) for p in component.get("properties", [])
                if p["name"] == "orvanta:debian:package")
            for component in document.get("components", []) if component["type"] == "library"}


def disagreements(document, package):
    """How the document disagrees with the package it lies beside."""
    faults = []
    archive_path = next(package.glob("*.streamDeckPlugin"))
    with zipfile.ZipFile(archive_path) as archive:
        notices = next(archive.read(name).decode("utf-8") for name in archive.namelist()
                       if name.endswith("/THIRD-PARTY-NOTICES.txt"))
    in_notices, in_bom = notice_headings(notices), bom_libraries(document)
    if not in_notices:
        faults.append("the notices have no entries")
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
    executable = next(package.glob("*.sdPlugin/bin/orvanta-plugin.exe"))
    executables = [c for c in document.get("components", []) if c["type"] == "application"]
    if [c.get("hashes") for c in executables] != [[{"alg": "SHA-256", "content": hashlib.sha256(
            executable.read_bytes()).hexdigest()}]]:
        faults.append("the executable's hash is not that of the packaged executable")
    return faults


def libraries_of(document):
    return [c for c in document["components"] if c["type"] == "library"]


# (fault planted in a copy, what must catch it: "schema" or "comparison")
PLANTED = [
    ("no bomFormat", lambda d: d.pop("bomFormat"), "schema"),
    ("a component of an unknown type",
     lambda d: d["components"][0].update(type="program"), "schema"),
    # Only a resolved reference to the SPDX schema knows its identifiers.
    ("a licence id SPDX does not know",
     lambda d: libraries_of(d)[0].update(licenses=[{"license": {"id": "Not-A-Licence-1.0"}}]),
     "schema"),
    ("a hash of the wrong length",
     lambda d: d["metadata"]["component"]["hashes"][0].update(content="00"), "schema"),
    ("a library left out", lambda d: d["components"].remove(libraries_of(d)[-1]), "comparison"),
    ("a library the notices lack",
     lambda d: d["components"].append(dict(libraries_of(d)[0], name="zlib", **{"bom-ref": "z"})),
     "comparison"),
    ("another package version",
     lambda d: libraries_of(d)[0]["properties"][0].update(value="libfoo-dev 0.1 all"),
     "comparison"),
]


def main():
    schema_folder = Path(sys.argv[1])
    faults = []
    for package in map(Path, sys.argv[2:]):
        bom = next(package.glob("*.streamDeckPlugin.cdx.json"), None)
        if bom is None:
            faults.append(f"{package}: no bill of materials beside the archive")
            continue
        document = json.loads(bom.read_text(encoding="utf-8"))
        check = validator(schema_folder, document["specVersion"])
        faults += [f"{bom}: {error}" for error in schema_errors(check, document)]
        faults += [f"{bom}: {fault}" for fault in disagreements(document, package)]
        for what, plant, catcher in PLANTED:
            planted = copy.deepcopy(document)
            plant(planted)
            caught = (schema_errors(check, planted) if catcher == "schema"
                      else disagreements(planted, package))
            if not caught:
                faults.append(f"{bom}: a copy with {what} passes the {catcher}")
    if faults:
        sys.exit("\n".join(faults))
    print("The bills of materials validate and list what the notices list: "
          + ", ".join(map(str, sys.argv[2:])))


if __name__ == "__main__":
    main()
