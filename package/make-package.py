#!/usr/bin/python3
"""The package step: makes the package a user installs, from a built MinGW tree, in one folder.

    make-package.py --build-dir TREE --output FOLDER [--source-dir DIR]

Into FOLDER, afresh each time, so that nothing removed from the sources lingers there:

  1. the plugin folder, installed from TREE by its install rules (cmake --install);
  2. its executable signed, when the environment names a code-signing certificate
     (ORVANTA_SIGN_PKCS12 and ORVANTA_SIGN_PASSWORD_FILE, and ORVANTA_SIGN_TIMESTAMP_URL and
     ORVANTA_SIGN_TIMESTAMP_TIMEOUT for a time stamp: sign.py); the build tree's copy stays
     unsigned, so signing again rebuilds nothing;
  3. the archive of the folder and the archive's SHA-256 beside it (make-archive.py);
  4. the bill of materials beside the archive (bom.py), last, since it is written from it.

What it needs it reads from TREE, where the build wrote it: the names of the plugin folder, the
archive and the executable from plugin-facts.json (pluginfacts.py), the linked libraries from
linked-libraries.json (linked.py). Its only settings are its three options and the signing
variables of the environment: nothing is read from TREE's cache. The sources' time (for the
archive's entries, the signature and the bill) is SOURCE_DATE_EPOCH, else the last commit's of
the checkout in --source-dir (sourcedate.py).

Signing that was asked for and fails removes the plugin folder (sign.py), so a failed step leaves
no package, and never one with an unsigned executable. Any failure ends the step with status 1
and a line naming what failed.
"""
import argparse
import hashlib
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402
import linked  # noqa: E402
import pluginfacts  # noqa: E402

PROGRAM = "make-package.py"
HERE = Path(__file__).resolve().parent


def run(program, *arguments):
    """One program of the step, under this Python (or cmake): its output goes to ours."""
    command = ([sys.executable, str(HERE / program)] if program.endswith(".py") else [program])
    status = subprocess.run(command + [str(argument) for argument in arguments]).returncode
    if status != 0:
        raise Failure(f"{program} failed (status {status})")


def make_package(tree, output, source_dir):
    """Makes the package from TREE in OUTPUT; gives the paths of what it made."""
    if not output.is_absolute():
        raise Failure(f"the output folder is not an absolute path: {output}")
    facts = pluginfacts.read(tree)
    folder, archive = output / facts.folder, output / facts.archive
    checksum = archive.with_name(archive.name + ".sha256")
    bill = archive.with_name(archive.name + ".cdx.json")
    # The signing tool, as sign.py records it for bom.py: a record of each output folder's own,
    # so that two steps into two folders never read each other's.
    records = tree / "signing-records"
    records.mkdir(exist_ok=True)
    record = records / (hashlib.sha256(str(output).encode("utf-8")).hexdigest() + ".txt")

    shutil.rmtree(folder, ignore_errors=True)
    for made in (archive, checksum, bill):
        made.unlink(missing_ok=True)
    run("cmake", "--install", tree, "--prefix", output)
    run("sign.py", "--source-dir", source_dir, "--record", record, "--package-folder", folder,
        folder / facts.codePath)
    run("make-archive.py", "--source-dir", source_dir, folder, archive)
    run("bom.py", "--source-dir", source_dir, "--linked", tree / linked.FILE_NAME,
        "--signing-record", record, archive)
    return [("Plugin folder", folder), ("Archive", archive), ("Checksum", checksum),
            ("Bill of materials", bill)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True, type=Path, help="the built MinGW tree")
    parser.add_argument("--output", required=True, type=Path,
                        help="the folder that receives the package (absolute)")
    parser.add_argument("--source-dir", default=".",
                        help="the checkout whose last commit dates the package")
    arguments = parser.parse_args()
    try:
        made = make_package(arguments.build_dir.resolve(), arguments.output,
                            arguments.source_dir)
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
    for what, path in made:
        print(f"{what + ':':<19}{path}")


if __name__ == "__main__":
    main()
