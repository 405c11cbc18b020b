#!/usr/bin/python3
"""Archives an installed plugin folder as the host installs it, and writes its checksum.

    make-archive.py [--source-dir DIR] FOLDER ARCHIVE

ARCHIVE becomes a ZIP holding FOLDER under its own name at the root; ARCHIVE.sha256 gets the
archive's SHA-256 in the format of sha256sum ("<hex>  <archive name>").

The same folder gives the same bytes wherever, whenever and by whomever it is archived: the
entries stand in the byte order of their names, folders with mode 755 and files with mode 644,
every entry carries the time SOURCE_DATE_EPOCH gives (when it is unset, the time of the last
commit of the checkout in --source-dir: sourcedate.py), in UTC, as a ZIP entry holds a time
(rounded down to an even second, and no earlier than 1980), and no entry carries an owner, a
group or any other time.
"""
import argparse
import hashlib
import os
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402
from sourcedate import source_date_epoch  # noqa: E402

PROGRAM = "make-archive.py"

# ZIP times start in 1980 and have a resolution of two seconds.
EARLIEST_ZIP_TIME = 315532800


def entries(folder):
    """The folder's own name and every folder and file below it, as archive names, in order."""
    root = os.path.basename(os.path.normpath(folder))
    names = [(root + "/", folder)]
    for directory, subdirectories, files in os.walk(folder):
        relative = os.path.relpath(directory, folder)
        prefix = root + "/" if relative == "." else root + "/" + relative.replace(os.sep, "/") + "/"
        for name in subdirectories:
            names.append((prefix + name + "/", os.path.join(directory, name)))
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                raise Failure(f"{path} is not a plain file")
            names.append((prefix + name, path))
    return sorted(names, key=lambda entry: entry[0].encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description="Archives an installed plugin folder.")
    parser.add_argument("--source-dir", help="the checkout whose last commit dates the entries")
    parser.add_argument("folder")
    parser.add_argument("archive")
    arguments = parser.parse_args()

    try:
        epoch = max(source_date_epoch(arguments.source_dir), EARLIEST_ZIP_TIME)
        listed = entries(arguments.folder)
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
    stamp = time.gmtime(epoch)[:6]
    partial = arguments.archive + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, path in listed:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are read as such
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # a folder (and its MS-DOS flag)
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as file:
                    archive.writestr(info, file.read(), compresslevel=9)
    os.replace(partial, arguments.archive)

    with open(arguments.archive, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    with open(arguments.archive + ".sha256", "w", encoding="utf-8", newline="\n") as file:
        file.write(f"{digest}  {os.path.basename(arguments.archive)}\n")


if __name__ == "__main__":
    main()
