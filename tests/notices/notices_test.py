#!/usr/bin/python3
"""Runs package/notices.py on a made-up link, in a work folder whose path holds a space, "+",
parentheses, brackets and a non-ASCII letter, as a checkout's may:
  build/main.cpp.obj                     an object of ours, compiled from a header of asio
  <work>/build/lib own (1).a(own.cpp.obj)  a member of an archive of ours, named by its full
                                         path, compiled from the case's header
  build/version.rc.res                   compiled resources, which have no dependency file
The dependency files are written as GCC writes them, with the spaces of the paths escaped.

The record of the linked libraries is read back through package/linked.py, the one reader the
check of what ships and the bill of materials use, and each library's entry is found in the
notices by the head that module gives it: the notices' headings are never parsed.

  notices_test.py <notices.py> <work folder> <case>
"""
import shutil
import subprocess
import sys
from pathlib import Path

import linked

# A machine-readable copyright file whose only licence no rule maps to an SPDX expression.
UNMAPPED_LICENCE = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2020 Someone
License: Made-Up-1
 Whatever the author allows.
"""

# case: (header compiled into the archive member, the copyright files of a folder under the work
# folder as {package: text, or None for the real file}, or None for the real folder, the step's
# outcome: the libraries it lists with their SPDX expressions, or words of its failure)
CASES = {
    # A header of a package with a rule gives its library's entry.
    "entry": ("/usr/include/nlohmann/json.hpp", None, {"asio": "BSL-1.0", "nlohmann/json": "MIT"}),
    # A file of a package without a rule stops the step, which names it.
    "failure": ("/usr/include/stdio.h", None,
                ("has no rule for their packages", "/usr/include/stdio.h (package libc6-dev)")),
    # So does a package whose copyright file is missing.
    "missing_copyright": ("/usr/include/nlohmann/json.hpp", {},
                          ("{work}/doc/libasio-dev/copyright is missing",)),
    # And a licence that the library's rule gives no SPDX expression.
    "unmapped_licence": ("/usr/include/nlohmann/json.hpp",
                         {"libasio-dev": None, "nlohmann-json3-dev": UNMAPPED_LICENCE},
                         ('no SPDX expression for the licence "Made-Up-1" of nlohmann/json',)),
}


def escaped(path):
    return str(path).replace(" ", "\\ ")


def version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout


def main():
    script, work, case = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    header, doc, expected = CASES[case]
    shutil.rmtree(work, ignore_errors=True)
    build = work / "build"
    (build / "objects").mkdir(parents=True)
    (work / "doc").mkdir()
    archive = build / "lib own (1).a"
    (build / "orvanta-plugin.map").write_text(
        "Archive member included to satisfy reference by file (symbol)\n\n"
        f"{archive}(own.cpp.obj)\n"
        "                              main.cpp.obj (own_function)\n\n"
        "Memory Configuration\n\n"
        "LOAD main.cpp.obj\nLOAD version.rc.res\nLOAD dll stuff\n"
        f"LOAD {archive}\n", encoding="utf-8")
    for name in ["main.cpp.obj", "version.rc.res", "lib own (1).a", "objects/own.cpp.obj"]:
        (build / name).write_bytes(b"")
    (build / "main.cpp.obj.d.headers").write_text(
        f"main.cpp.obj: {escaped(work / 'main.cpp')} \\\n /usr/include/asio.hpp\n",
        encoding="utf-8")
    (build / "objects/own.cpp.obj.d.headers").write_text(
        f"objects/own.cpp.obj: {escaped(work / 'own file.cpp')} {escaped(build / 'own.h')} \\\n"
        f" {header}\n", encoding="utf-8")

    for package, text in (doc or {}).items():
        (work / "doc" / package).mkdir()
        if text is None:
            shutil.copy(Path("/usr/share/doc", package, "copyright"), work / "doc" / package)
        else:
            (work / "doc" / package / "copyright").write_text(text, encoding="utf-8")
    doc_dir = ["--doc-dir", str(work / "doc")] if doc is not None else []
    run = subprocess.run(
        [sys.executable, str(script), "--map", str(build / "orvanta-plugin.map"),
         "--build-dir", str(build), "--source-dir", str(work),
         "--notices", str(work / "notices.txt"), "--linked", str(work / "linked.json"),
         *doc_dir],
        capture_output=True, text=True)

    if isinstance(expected, tuple):
        words = [fragment.format(work=work) for fragment in expected]
        said = " ".join(run.stderr.split())
        if run.returncode == 0 or not all(fragment in said for fragment in words):
            sys.exit(f"expected a failure saying {words}, got status {run.returncode}:\n"
                     f"{run.stderr}")
        return
    if run.returncode != 0:
        sys.exit(f"notices.py failed:\n{run.stderr}")
    notices = (work / "notices.txt").read_text(encoding="utf-8")
    record = (work / "linked.json").read_text(encoding="utf-8")
    libraries = linked.read(work / "linked.json")
    faults = []
    # Each library's entry, headed as the record gives it, and asio's holding its licence.
    entries = {library.name: linked.entry_text(notices, library) for library in libraries}
    for name, text in entries.items():
        if text is None:
            faults.append(f"{name} has no entry headed by its packages and versions")
    if "Boost Software License - Version 1.0" not in (entries.get("asio") or ""):
        faults.append("asio's entry lacks its licence")
    if "Files: debian/*" in notices:
        faults.append("the entries hold the stanzas of Debian's packaging")
    if str(work) in notices + record:
        faults.append("the output names the work folder")
    # The record the bill of materials is written from: the libraries, each with its SPDX
    # expression and the packages of its heading, traced to their Debian source packages.
    licences = {library.name: library.licence for library in libraries}
    if list(licences) != list(expected) or licences != expected:
        faults.append(f"libraries and licences {licences}, expected {expected}")
    asio = [library.packages for library in libraries if library.name == "asio"]
    if asio != [(linked.Package("libasio-dev", version("libasio-dev"), "all", "asio",
                                version("libasio-dev")),)]:
        faults.append(f"asio's packages are given as {asio}")
    if faults:
        sys.exit("\n".join(faults) + f"\n{record}\n{notices}")


if __name__ == "__main__":
    main()
