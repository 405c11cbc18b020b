#!/usr/bin/python3
"""Writes the bill of materials of a plugin archive, in CycloneDX JSON, beside it.

    bom.py --linked LINKED [--source-dir DIR] [--signing-record FILE] ARCHIVE

ARCHIVE.cdx.json describes the plugin (the manifest's UUID and version, the archive's SHA-256),
the executable that the manifest names inside it (its SHA-256) and every library linked into
that executable, as the notices step recorded them in LINKED (linked-libraries.json, read by
linked.py, the record the notices' headings are written from): each
with its version, its licence as an SPDX expression and, as a package URL, the Debian source
package it was built from and the distribution release of this machine (/etc/os-release's ID
and VERSION_ID: "debian-12"). The executable depends on the libraries, the plugin on the
executable, and the document states that the executable's list is complete: the libraries come
from the link map. The Windows system DLLs the executable imports are part of Windows, not
components; a property of the executable names them.

The document names itself as made by this program, at the project's version. When the signing
step recorded its tool (sign.py --record: "osslsigncode 2.9"), the tool and its version are a
property of the executable, the component it changed.

It holds no time but SOURCE_DATE_EPOCH's (or the last commit's: sourcedate.py) and no random
value: its serial number is a name-based UUID of the SHA-256 of its own content (which holds the
archive's SHA-256), so the same archive and facts give the same bytes, and a document that
differs gets another serial number.
"""
import argparse
import hashlib
import json
import platform
import sys
import time
import urllib.parse
import uuid
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
import executable  # noqa: E402
from failure import Failure  # noqa: E402
import linked  # noqa: E402
from manifest import executable_path, parse_json, schema_problems  # noqa: E402
from sourcedate import source_date_epoch  # noqa: E402

PROGRAM = "bom.py"
SPEC_VERSION = "1.6"
# Property names of our own, under the project's name as the format asks.
DEBIAN_PACKAGE = "orvanta:debian:package"
SIGNING_TOOL = "orvanta:signing:tool"
WINDOWS_IMPORTS = "orvanta:windows:imports"


def sha256(data):
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()}]


def distribution():
    """The build machine's distribution, as (ID, "ID-VERSION_ID"): ("debian", "debian-12").

    VERSION_ID is the major release on Debian ("12", never the point release 12.8), so every
    build on Debian 12 names the same distribution: the release whose advisories apply."""
    try:
        release = platform.freedesktop_os_release()
    except OSError as error:
        raise Failure(f"cannot read the machine's release (/etc/os-release): {error}") from error
    name, version = release.get("ID", ""), release.get("VERSION_ID", "")
    if not name or not version:
        raise Failure("the machine's release (/etc/os-release) names no ID or no VERSION_ID "
                      "(a testing or unstable release has none): the package URLs cannot name "
                      "their distribution")
    return name, f"{name}-{version}"


def debian_purl(namespace, name, version, qualifiers):
    # Package URLs keep ":" (a Debian epoch) as it is and percent-encode the rest ("+" too);
    # qualifiers in the order of their keys.
    quote = urllib.parse.quote
    query = "&".join(f"{key}={quote(value, safe='')}" for key, value in sorted(qualifiers.items()))
    return (f"pkg:deb/{quote(namespace, safe='')}/{quote(name, safe='')}@"
            f"{quote(version, safe=':')}?{query}")


def library_component(library, release):
    packages = library.packages
    sources = {(package.source, package.sourceVersion) for package in packages}
    if len(sources) != 1:
        raise Failure(f"the packages of {library.name} come from several Debian source "
                      f"packages ({', '.join(sorted(' '.join(s) for s in sources))}): give each "
                      "its own rule in notices.py")
    (source, source_version), = sources
    namespace, distro = release
    return {
        "type": "library",
        "bom-ref": f"library:{library.name}",
        "name": library.name,
        "version": ", ".join(dict.fromkeys(package.version for package in packages)),
        "licenses": [{"expression": library.licence}],
        "purl": debian_purl(namespace, source, source_version,
                            {"arch": "source", "distro": distro}),
        "properties": [{"name": DEBIAN_PACKAGE,
                        "value": f"{package.name} {package.version} "
                                 f"{package.architecture}"} for package in packages],
    }


def read_archive(archive_path):
    """The manifest, the executable's path inside the archive, and the executable's bytes."""
    with zipfile.ZipFile(archive_path) as archive:
        roots = {name.split("/", 1)[0] for name in archive.namelist()}
        if len(roots) != 1:
            raise Failure(f"{archive_path} holds no single plugin folder at its root")
        root, = roots
        problems = []
        manifest = parse_json(archive.read(f"{root}/manifest.json"), f"{root}/manifest.json",
                              problems)
        if manifest is None:
            raise Failure("; ".join(problems))
        # The executable the check of what ships reads, by the same rule.
        code_path = executable_path(manifest, schema_problems(manifest)[1])
        if not code_path:
            raise Failure(f"the manifest in {archive_path} names no executable")
        member = f"{root}/{code_path}"
        return manifest, member, archive.read(member)


def imported_dlls(member, data):
    try:
        names, _ = executable.read(data).imports()
    except executable.NotAnExecutable as error:
        raise Failure(f"{member} is no Windows executable: {error}") from error
    return sorted(set(names), key=str.lower)


def serial_number(document):
    """The document's serial number: a name-based UUID of the SHA-256 of everything in it but
    the serial number, so that any change in it changes the number."""
    content = json.dumps({key: value for key, value in document.items()
                          if key != "serialNumber"},
                         sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    digest = hashlib.sha256(content.encode("utf-8")).hexdigest()
    return f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, 'urn:sha256:' + digest)}"


def with_serial_number(document):
    """The document with its serial number first after the format's fields."""
    head = {key: document[key] for key in ("$schema", "bomFormat", "specVersion")}
    return {**head, "serialNumber": serial_number(document),
            **{key: value for key, value in document.items() if key not in head}}


def bill_of_materials(archive_path, libraries, epoch, signing_tool, release):
    manifest, member, data = read_archive(archive_path)
    archive_hashes = sha256(archive_path.read_bytes())
    libraries = [library_component(library, release) for library in libraries]
    metadata = {
        "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
        "tools": {"components": [{
            "type": "application",
            "name": PROGRAM,
            "version": manifest["Version"],
            "description": "package/bom.py of the plugin's sources, which wrote this document",
        }]},
        "component": {
            "type": "application",
            "bom-ref": "plugin",
            "name": manifest["UUID"],
            "version": manifest["Version"],
            "description": f"{manifest['Name']}: the plugin archive {archive_path.name}",
            "hashes": archive_hashes,
        },
    }
    properties = [{"name": WINDOWS_IMPORTS, "value": ", ".join(imported_dlls(member, data))}]
    if signing_tool:
        properties.append({"name": SIGNING_TOOL, "value": signing_tool})
    return with_serial_number({
        "$schema": f"http://cyclonedx.org/schema/bom-{SPEC_VERSION}.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": SPEC_VERSION,
        "version": 1,
        "metadata": metadata,
        "components": [{
            "type": "application",
            "bom-ref": "executable",
            "name": Path(member).name,
            "version": manifest["Version"],
            "description": (f"{member} in the archive. Its components are the libraries linked "
                            f"into it; the Windows system DLLs it imports ({WINDOWS_IMPORTS}) "
                            "are part of Windows and not components."),
            "hashes": sha256(data),
            "properties": properties,
        }] + libraries,
        "dependencies": [
            {"ref": "plugin", "dependsOn": ["executable"]},
            {"ref": "executable", "dependsOn": [library["bom-ref"] for library in libraries]},
        ] + [{"ref": library["bom-ref"], "dependsOn": []} for library in libraries],
        # What is linked into the executable comes from the link map: the list is complete.
        "compositions": [{"bom-ref": "composition:linked", "aggregate": "complete",
                          "dependencies": ["executable"]}],
    })


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linked", required=True, type=Path,
                        help="the linked libraries as the notices step recorded them "
                             f"({linked.FILE_NAME})")
    parser.add_argument("--source-dir", help="the checkout whose last commit dates the document")
    parser.add_argument("--signing-record", type=Path,
                        help="the tool that signed the executable, when the file exists")
    parser.add_argument("archive", type=Path)
    arguments = parser.parse_args()

    record = arguments.signing_record
    signing_tool = record.read_text(encoding="utf-8").strip() if record and record.exists() else ""
    try:
        epoch = source_date_epoch(arguments.source_dir)
        document = bill_of_materials(arguments.archive, linked.read(arguments.linked), epoch,
                                     signing_tool, distribution())
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
    except (OSError, KeyError, ValueError, zipfile.BadZipFile) as error:
        sys.exit(f"{PROGRAM}: {error}")
    output = arguments.archive.with_name(arguments.archive.name + ".cdx.json")
    partial = output.with_name(output.name + ".partial")
    partial.write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n",
                       encoding="utf-8", newline="\n")
    partial.replace(output)


if __name__ == "__main__":
    main()
