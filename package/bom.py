#!/usr/bin/python3
"""Writes the bill of materials of a plugin archive, in CycloneDX JSON, beside it.

    bom.py --facts LINKED.json [--source-dir DIR] [--signing-record FILE] ARCHIVE

ARCHIVE.cdx.json describes the plugin (the manifest's UUID and version, the archive's SHA-256),
the executable that the manifest names inside it (its SHA-256) and every library linked into
that executable, as the notices step recorded them in LINKED.json (notices.py --facts): each
with its version, its licence as an SPDX expression and, as a package URL, the Debian source
package it was built from. The executable depends on the libraries, the plugin on the
executable.

It holds no time but SOURCE_DATE_EPOCH's (or the last commit's: sourcedate.py) and no random
value: its serial number is derived from the archive's SHA-256, so the same archive gives the
same bytes. When the signing step recorded its tool (sign.py --record), the tool is named.
"""
import argparse
import hashlib
import json
import sys
import time
import urllib.parse
import uuid
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
from sourcedate import source_date_epoch  # noqa: E402

PROGRAM = "bom.py"
SPEC_VERSION = "1.6"


class Failure(Exception):
    pass


def sha256(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]


def debian_purl(name, version, arch):
    # Package URLs keep ":" (a Debian epoch) as it is and percent-encode the rest ("+" too).
    return (f"pkg:deb/debian/{urllib.parse.quote(name, safe='')}@"
            f"{urllib.parse.quote(version, safe=':')}?arch={urllib.parse.quote(arch, safe='')}")


def library_component(library):
    packages = library["packages"]
    sources = {(package["source"], package["sourceVersion"]) for package in packages}
    if len(sources) != 1:
        raise Failure(f"the packages of {library['name']} come from several Debian source "
                      f"packages ({', '.join(sorted(' '.join(s) for s in sources))}): give each "
                      "its own rule in notices.py")
    (source, source_version), = sources
    return {
        "type": "library",
        "bom-ref": f"library:{library['name']}",
        "name": library["name"],
        "version": ", ".join(dict.fromkeys(package["version"] for package in packages)),
        "licenses": [{"expression": library["licence"]}],
        "purl": debian_purl(source, source_version, "source"),
        "properties": [{"name": "orvanta:debian:package",
                        "value": f"{package['name']} {package['version']} "
                                 f"{package['architecture']}"} for package in packages],
    }


def read_archive(archive_path):
    """The manifest, the executable's path inside the archive, and the executable's bytes."""
    with zipfile.ZipFile(archive_path) as archive:
        roots = {name.split("/", 1)[0] for name in archive.namelist()}
        if len(roots) != 1:
            raise Failure(f"{archive_path} holds no single plugin folder at its root")
        root, = roots
        manifest = json.loads(archive.read(f"{root}/manifest.json"))
        code_path = manifest.get("CodePathWin") or manifest.get("CodePath")
        if not isinstance(code_path, str):
            raise Failure(f"the manifest in {archive_path} names no executable")
        member = f"{root}/{code_path}"
        return manifest, member, archive.read(member)


def bill_of_materials(archive_path, facts, epoch, signing_tool):
    manifest, member, executable = read_archive(archive_path)
    archive_hashes = sha256(archive_path.read_bytes())
    libraries = [library_component(library) for library in facts["libraries"]]
    metadata = {"timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))}
    if signing_tool:
        name, _, version = signing_tool.partition(" ")
        metadata["tools"] = {"components": [
            {"type": "application", "name": name, "version": version,
             "description": "signed the executable"}]}
    metadata["component"] = {
        "type": "application",
        "bom-ref": "plugin",
        "name": manifest["UUID"],
        "version": manifest["Version"],
        "description": f"{manifest['Name']}: the plugin archive {archive_path.name}",
        "hashes": archive_hashes,
    }
    # A name-based UUID of the archive's hash: the same archive, the same serial number.
    serial = uuid.uuid5(uuid.NAMESPACE_URL, "urn:sha256:" + archive_hashes[0]["content"])
    return {
        "$schema": f"http://cyclonedx.org/schema/bom-{SPEC_VERSION}.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": SPEC_VERSION,
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": metadata,
        "components": [{
            "type": "application",
            "bom-ref": "executable",
            "name": Path(member).name,
            "version": manifest["Version"],
            "description": f"{member} in the archive",
            "hashes": sha256(executable),
        }] + libraries,
        "dependencies": [
            {"ref": "plugin", "dependsOn": ["executable"]},
            {"ref": "executable", "dependsOn": [library["bom-ref"] for library in libraries]},
        ] + [{"ref": library["bom-ref"], "dependsOn": []} for library in libraries],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--facts", required=True, type=Path,
                        help="the linked libraries as notices.py --facts wrote them")
    parser.add_argument("--source-dir", help="the checkout whose last commit dates the document")
    parser.add_argument("--signing-record", type=Path,
                        help="the tool that signed the executable, when the file exists")
    parser.add_argument("archive", type=Path)
    arguments = parser.parse_args()

    epoch = source_date_epoch(arguments.source_dir, PROGRAM)
    record = arguments.signing_record
    signing_tool = record.read_text(encoding="utf-8").strip() if record and record.exists() else ""
    try:
        facts = json.loads(arguments.facts.read_text(encoding="utf-8"))
        document = bill_of_materials(arguments.archive, facts, epoch, signing_tool)
    except (OSError, KeyError, ValueError, zipfile.BadZipFile, Failure) as error:
        sys.exit(f"{PROGRAM}: {error}")
    output = arguments.archive.with_name(arguments.archive.name + ".cdx.json")
    partial = output.with_name(output.name + ".partial")
    partial.write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n",
                       encoding="utf-8", newline="\n")
    partial.replace(output)


if __name__ == "__main__":
    main()
