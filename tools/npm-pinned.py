#!/usr/bin/python3
"""Puts the pinned npm packages in FOLDER/node_modules, each checked against its pinned digest
before anything in it is used.

    npm-pinned.py PINS FOLDER

PINS holds one package a line, "NAME VERSION sha512-DIGEST" (the digest in base64, as npm writes
a package's integrity); "#" starts a comment. Each tarball is kept in FOLDER/tarballs once
fetched (`npm pack NAME@VERSION`, no scripts run). A tarball whose SHA-512 is not the pinned one
stops the run and is never unpacked: one fetched is deleted; one already kept is left for the
maintainer to look at, and named. FOLDER/node_modules is removed first and made anew once every
tarball passes, each package unpacked into node_modules/NAME; a package whose package.json names
another name or version, or a dependency that is not pinned, stops the run too, and a run that
stops leaves no node_modules.

Nothing here names a registry or writes a lockfile: npm fetches from the registry it is set up
with, and the digests decide what is used.
"""
import base64
import hashlib
import json
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path, PurePosixPath

# The packaging code's modules, imported as every program outside package/ imports them.
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "package"))
from failure import Failure  # noqa: E402

PROGRAM = "npm-pinned.py"


def read_pins(path):
    pins = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) != 3 or not fields[2].startswith("sha512-"):
            raise Failure(f"{path}:{number}: not \"NAME VERSION sha512-DIGEST\": {line!r}")
        pins.append(tuple(fields))
    return pins


def integrity(path):
    return "sha512-" + base64.b64encode(hashlib.sha512(path.read_bytes()).digest()).decode()


def tarball_name(name, version):
    # As npm pack names it: "@scope/name" gives "scope-name-VERSION.tgz".
    return f"{name.lstrip('@').replace('/', '-')}-{version}.tgz"


def fetch(missing, folder):
    """Fetches the tarballs of the (name, version) pairs with one `npm pack`, into
    FOLDER/tarballs as NAME.partial files: {(name, version): path}."""
    with tempfile.TemporaryDirectory(dir=folder) as temporary:
        temporary = Path(temporary).resolve()  # npm runs in it
        wanted = [f"{name}@{version}" for name, version in missing]
        result = subprocess.run(
            ["npm", "pack", "--ignore-scripts", "--silent", "--pack-destination", temporary]
            + wanted, cwd=temporary, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"npm pack {' '.join(wanted)} failed:\n"
                          + (result.stdout + result.stderr).strip())
        fetched = {}
        (folder / "tarballs").mkdir(exist_ok=True)
        for name, version in missing:
            tarball = temporary / tarball_name(name, version)
            if not tarball.is_file():
                raise Failure(f"npm pack {name}@{version} gave no {tarball.name}")
            partial = folder / "tarballs" / (tarball.name + ".partial")
            shutil.move(tarball, partial)
            fetched[(name, version)] = partial
        return fetched


def checked_tarballs(pins, folder):
    """The kept tarball of each pin, fetched when there is none, each checked against its
    pinned digest."""
    kept = {(name, version): folder / "tarballs" / tarball_name(name, version)
            for name, version, _ in pins}
    missing = [pin for pin, path in kept.items() if not path.exists()]
    fetched = fetch(missing, folder) if missing else {}
    try:
        for name, version, pinned in pins:
            path = fetched.get((name, version), kept[(name, version)])
            found = integrity(path)
            if found == pinned:
                continue
            if (name, version) in fetched:
                raise Failure(f"the tarball npm gave for {name}@{version} is not the pinned "
                              f"one: its digest is {found}, pinned {pinned}. It is deleted, "
                              "not used")
            raise Failure(f"{path} is not the pinned tarball of {name}@{version}: its digest "
                          f"is {found}, pinned {pinned}. It is not used; remove it to fetch it "
                          "again")
        for pin, partial in fetched.items():
            partial.replace(kept[pin])
    finally:
        for partial in fetched.values():
            partial.unlink(missing_ok=True)
    return [(name, version, kept[(name, version)]) for name, version, _ in pins]


def unpack(tarball, into):
    """The tarball's package/ folder as the folder `into`: its files and folders only, each
    under it (Debian 12's tarfile has no extraction filter, so the checks are made here)."""
    with tarfile.open(tarball) as archive:
        for member in archive.getmembers():
            path = PurePosixPath(member.name)
            if (path.is_absolute() or ".." in path.parts or path.parts[:1] != ("package",)
                    or not (member.isfile() or member.isdir())):
                raise Failure(f"{tarball} holds {member.name!r}, not a file or folder in its "
                              "package/ folder")
            target = into.joinpath(*path.parts[1:])
            if member.isdir():
                target.mkdir(parents=True, exist_ok=True)
            else:
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(archive.extractfile(member).read())


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    pins_path, folder = Path(sys.argv[1]), Path(sys.argv[2])
    try:
        pins = read_pins(pins_path)
        folder.mkdir(parents=True, exist_ok=True)
        # Whatever an earlier run unpacked goes first, and the packages are unpacked beside
        # node_modules: a run that fails leaves nothing to use.
        modules, partial = folder / "node_modules", folder / "node_modules.partial"
        shutil.rmtree(modules, ignore_errors=True)
        shutil.rmtree(partial, ignore_errors=True)
        tarballs = checked_tarballs(pins, folder)
        pinned_names = {name for name, _, _ in pins}
        for name, version, tarball in tarballs:
            unpack(tarball, partial / name)
            package = json.loads((partial / name / "package.json").read_text(encoding="utf-8"))
            if (package.get("name"), package.get("version")) != (name, version):
                raise Failure(f"{tarball} holds {package.get('name')}@{package.get('version')}, "
                              f"not {name}@{version}")
            for dependency in sorted(set(package.get("dependencies") or {}) - pinned_names):
                raise Failure(f"{name}@{version} depends on {dependency}, which {pins_path} "
                              "does not pin")
        partial.replace(modules)
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
    except (OSError, ValueError, tarfile.TarError) as error:
        sys.exit(f"{PROGRAM}: {error}")
    print(f"{PROGRAM}: " + ", ".join(f"{name} {version}" for name, version, _ in pins)
          + f", checked, in {folder / 'node_modules'}")


if __name__ == "__main__":
    main()
