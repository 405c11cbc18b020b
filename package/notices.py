#!/usr/bin/python3
"""Writes the notices file of orvanta-plugin.exe: one entry for each library linked into it,
headed by the library's name and the Debian packages (with their versions) it came from,
followed by the parts of those packages' copyright files that cover what is linked.

What is linked comes from the build itself: the linker's map (read by linkmap.py) names every
object and archive member in the executable, and the dependency files that keep-depfile.sh kept
name every header our objects were compiled from (websocketpp, asio and nlohmann/json are
header-only). Each of those files is traced to its Debian package with dpkg-query -S. A file of a
package that no rule below names stops the build, so a new dependency cannot ship without its
notice.

LINKED (linked-libraries.json, linked.py) gets the libraries, each with its packages
(version, architecture, source package and its version) and its licence as an SPDX expression.
It is the one record of what is linked: each entry of the notices is headed from it by
linked.entry_head(), the check of what ships finds each library's entry by that head, and the
bill of materials is written from it.

Paths are data throughout: a file is ours when its resolved path lies under the build or the
source tree, whatever characters the trees' paths hold.
"""
import argparse
import io
import os
import re
import subprocess
import sys
from pathlib import Path
from typing import NamedTuple

from debian.copyright import Copyright, NotMachineReadableError

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402
import linked  # noqa: E402
import linkmap  # noqa: E402

PROGRAM = "notices"


class Library(NamedTuple):
    """A library and the rule that finds its files and its notice.

    packages  regular expression over the whole name of the package that owns a file
    spdx      the licence as an SPDX expression, for the bill of materials: for a DEP-5
              copyright file a map from each licence name of the stanzas taken to its SPDX
              expression (a name the map lacks stops the build); for another file the expression
              of the parts taken
    files     regular expression searched in the file's path
    keep/drop DEP-5 copyright files: a "Files:" stanza is taken when one of its patterns matches
              keep and not drop; the stand-alone licences it names without their text follow it
    ranges    other copyright files: pairs of expressions for the first line and the line after
              the last line of each part taken
    """
    name: str
    packages: str
    spdx: object
    files: str = "."
    keep: str = "."
    drop: str = "^debian/"
    ranges: tuple = ()


# The libraries, in the order their entries appear; a file belongs to the first library whose
# package and file expressions both match it. Debian names licences its own way: "Expat" is
# SPDX's MIT, "Boost" its BSL-1.0; a licence SPDX has no identifier for keeps Debian's name
# after "LicenseRef-", and its text is in the notices.
LIBRARIES = (
    Library("websocketpp", "libwebsocketpp-dev",
            spdx={"BSD-3-clause": "BSD-3-Clause", "MIT": "MIT", "Zlib": "Zlib"}),
    Library("asio", "libasio-dev", spdx={"Boost": "BSL-1.0"}),
    Library("nlohmann/json", "nlohmann-json3-dev", spdx={"Expat": "MIT"},
            drop="^(debian|tests|tools)/"),
    # winpthreads ships in the MinGW-w64 runtime's packages: its archive and its own headers.
    # Lockless Inc.'s licence is the BSD 3-clause text with its own name.
    Library("winpthreads", "mingw-w64-(x86-64-dev|common)",
            spdx={"expat": "MIT", "BSD-3-clause": "BSD-3-Clause",
                  "BSD-3-clause-Lockless": "BSD-3-Clause",
                  "public-domain": "LicenseRef-public-domain"},
            files=r"/lib(win)?pthread(\.a|\.dll\.a)$|/include/(pthread[a-z_]*|sched|semaphore)\.h$",
            keep="^mingw-w64-libraries/winpthreads/", drop="/tests_pthread/"),
    # The C runtime start-up code, libmingw32, libmingwex, the msvcrt and system import libraries
    # and the Windows headers (public domain, in the first mingw-w64-crt stanza). The profiling
    # start-up code is not linked.
    # Debian's BSD-2-clause-NetBSD is SPDX's BSD-2-Clause, its Permissive-Sun SPDX's SunPro.
    Library("MinGW-w64 runtime", "mingw-w64-(x86-64-dev|common)",
            spdx={"ZPL-2.1": "ZPL-2.1", "BSD-2-clause-NetBSD": "BSD-2-Clause", "ISC": "ISC",
                  "BSD-3-clause": "BSD-3-Clause", "Permissive-Sun": "SunPro",
                  "David-Gay": "LicenseRef-David-Gay", "Lucent": "LicenseRef-Lucent",
                  "Keith-Marshall": "LicenseRef-Keith-Marshall",
                  "public-domain": "LicenseRef-public-domain"},
            keep=r"^\*$|^mingw-w64-crt/", drop="^mingw-w64-crt/profile/"),
    # libgcc, libgcc_eh, libstdc++, libssp (the stack protector and the checked string functions)
    # and the compiler's start-up objects and headers. Debian's GCC copyright file covers the
    # whole compiler collection; what applies to these runtime libraries is the copyright
    # statement with its list of libraries under the runtime library exception (libssp among
    # them), and the text of that exception.
    Library("GCC runtime libraries libgcc, libstdc++ and libssp",
            r"(gcc|g\+\+)-mingw-w64-(x86-64(-posix|-win32)?(-runtime)?|base)",
            spdx="GPL-3.0-or-later WITH GCC-exception-3.1",
            ranges=(("^COPYRIGHT STATEMENTS AND LICENSING TERMS$", "^The libbacktrace library"),
                    ("^GCC RUNTIME LIBRARY EXCEPTION$", "^libquadmath/"))),
)

PREAMBLE = """\
Third-party notices of orvanta-plugin.exe

orvanta-plugin.exe contains code of these libraries, linked statically:
  {names}

Each entry is headed by the library's name and the Debian packages, with their versions, that
the executable was built from, and holds the parts of those packages' copyright files that
cover what is linked.

"""


def under(path, folders):
    return any(path.is_relative_to(folder) for folder in folders)


def resolved(name, build_dir):
    """The real path of a file named in the map or a dependency file (relative: to build_dir)."""
    return Path(os.path.realpath(build_dir / name))


def read_map(map_file, build_dir):
    """Returns the objects of ours, the members of our archives and the other files (objects and
    archives) the link map names."""
    link = linkmap.read(map_file)
    objects, members, others = set(), set(), set()
    for archive, member in link.members:
        archive = resolved(archive, build_dir)
        if under(archive, [build_dir]):
            members.add(member)
        else:
            others.add(archive)
    # Archives count by their members, above.
    for loaded in link.loaded:
        if not loaded.endswith(".a"):
            loaded = resolved(loaded, build_dir)
            (objects if under(loaded, [build_dir]) else others).add(loaded)
    if not objects and not members:
        raise Failure(f"{map_file} names none of the plugin's own objects: not a GNU ld map?")
    return objects, members, others


def kept_depfiles(objects, members, build_dir):
    """The dependency files keep-depfile.sh kept for our objects and archive members."""
    depfiles = []
    for obj in sorted(objects):
        # Compiled resources (the version information and the manifest) hold data of ours only:
        # the resource compiler reads the Windows headers for constants, and puts no code of
        # theirs in.
        if obj.suffix == ".res":
            continue
        depfile = obj.with_name(obj.name + ".d.headers")
        if not depfile.exists():
            raise Failure(f"No kept dependency file {depfile}: was {obj} compiled through "
                          "keep-depfile.sh?")
        depfiles.append(depfile)
    wanted = {member + ".d.headers": member for member in members}
    found = set()
    for folder, _, names in os.walk(build_dir):
        for name in sorted(wanted.keys() & set(names)):
            depfiles.append(Path(folder, name))
            found.add(wanted[name])
    if members - found:
        raise Failure("No kept dependency file for the archive members "
                      f"{', '.join(sorted(members - found))}: were they compiled through "
                      "keep-depfile.sh?")
    return depfiles


def depfile_names(text):
    """The file names in a make rule as GCC writes it: a backslash before a line end joins the
    lines, "\\ ", "\\<tab>" and "\\#" stand for the character, "$$" for "$"."""
    words = re.findall(r"(?:\\[ \t#]|\$\$|\S)+", text.replace("\\\n", " "))
    return [re.sub(r"\\([ \t#])|\$(\$)", lambda m: m[1] or m[2], word) for word in words]


def linked_files(map_file, build_dir, source_dir):
    objects, members, files = read_map(map_file, build_dir)
    for depfile in kept_depfiles(objects, members, build_dir):
        text = os.fsdecode(depfile.read_bytes())
        for name in depfile_names(text):
            if not name.endswith(":"):
                header = resolved(name, build_dir)
                if not under(header, [source_dir, build_dir]):
                    files.add(header)
    return sorted(files)


def owners(files):
    """Maps each of the files that a Debian package owns to the package's name."""
    # dpkg-query -S takes its arguments as patterns: the wildcard characters are escaped.
    patterns = [re.sub(r"([*?\[\\])", r"\\\1", str(path)) for path in files]
    query = subprocess.run(["dpkg-query", "-S", *patterns], capture_output=True, text=True)
    owned = {}
    for line in query.stdout.splitlines():
        # "package[:arch][, package[:arch]...]: /path"; diversion notes are not ownership.
        packages, separator, path = line.partition(": ")
        if separator and not line.startswith("diversion "):
            owned[Path(path)] = re.split(r"[:, ]", packages)[0]
    return owned, query.stderr


PACKAGE_FIELDS = ("version", "architecture", "source", "sourceVersion")


def package_facts(package):
    """The installed package's version and architecture, and its source package and version,
    as a linked.Package."""
    query = subprocess.run(
        ["dpkg-query", "-W",
         "-f=${Version}\t${Architecture}\t${source:Package}\t${source:Version}", package],
        capture_output=True, text=True)
    values = query.stdout.split("\t")
    if query.returncode != 0 or len(values) != len(PACKAGE_FIELDS) or not all(values):
        raise Failure(f"dpkg-query cannot tell the version of the installed package {package}")
    return linked.Package(package, *values)


def spdx_terms(library, synopses):
    """The SPDX expressions of the licences the copyright file's stanzas name, in their order.
    A synopsis is looked up whole, else name by name when one kind of operator joins them."""
    if isinstance(library.spdx, str):
        return [library.spdx]
    terms = []
    for synopsis in synopses:
        if synopsis in library.spdx:
            mapped = library.spdx[synopsis]
            terms.append(f"({mapped})" if " OR " in mapped else mapped)
            continue
        names = re.split(r" (and|or) ", synopsis)
        operators = set(names[1::2])
        names = names[::2]
        unmapped = [name for name in names if name not in library.spdx]
        if unmapped or len(operators) > 1 or any(re.search(r",| with ", n) for n in names):
            raise Failure(f'package/notices.py has no SPDX expression for the licence "{synopsis}" '
                          f"of {library.name}: add the Debian name and its SPDX expression to the "
                          "library's spdx map")
        mapped = [library.spdx[name] for name in names]
        if operators == {"or"}:
            terms.append("(" + " OR ".join(mapped) + ")")
        else:
            terms.extend(mapped)
    return terms


def dep5_parts(parsed, keep, drop):
    """The stanzas of a DEP-5 copyright file chosen by keep/drop, then the stand-alone licence
    paragraphs they refer to; and the licence names of those stanzas."""
    stanzas = [stanza for stanza in parsed.all_files_paragraphs()
               if any(re.search(keep, f) and not re.search(drop, f) for f in stanza.files)]
    if not stanzas:
        raise Failure(f'No stanza of the copyright file matches "{keep}"')
    texts = {p.license.synopsis: p for p in parsed.all_license_paragraphs()}
    named = dict.fromkeys(name for stanza in stanzas if not stanza.license.text
                          for name in re.split(r" (?:and|or) |, ", stanza.license.synopsis))
    for name in named:
        if name not in texts:
            raise Failure(f"The copyright file names the licence {name} but has no text for it")
    return ("".join(p.dump() + "\n" for p in stanzas + [texts[name] for name in named]),
            [stanza.license.synopsis for stanza in stanzas])


def ranged_parts(text, ranges):
    """The parts of a copyright file from each first line up to the line after its last."""
    lines = text.split("\n")
    taken = []
    for first, after in ranges:
        start = next((i for i, line in enumerate(lines) if re.search(first, line)), len(lines))
        end = next((i for i in range(start + 1, len(lines)) if re.search(after, lines[i])), None)
        if end is None:
            raise Failure(f'The copyright file has no part from "{first}" to "{after}"')
        taken += lines[start:end]
    return "\n".join(taken).strip() + "\n\n"


def notice_text(library, package, copyright_file):
    """The parts of the copyright file that the library's rule takes, and their licences as
    SPDX expressions."""
    if not copyright_file.exists():
        raise Failure(f"{copyright_file} is missing, so the notice of {library.name} cannot be "
                      f"written: reinstall {package} (apt-get install --reinstall {package}) on a "
                      "system that keeps /usr/share/doc/*/copyright")
    text = copyright_file.read_text(encoding="utf-8")
    if library.ranges:
        return ranged_parts(text, library.ranges), spdx_terms(library, [])
    try:
        parts, synopses = dep5_parts(Copyright(io.StringIO(text)), library.keep, library.drop)
        return parts, spdx_terms(library, synopses)
    except NotMachineReadableError:
        raise Failure(f"{copyright_file} is not in the machine-readable format and no parts of it are "
                      f"named for {library.name}") from None


def write_notices(files, doc_dir, notices_file, linked_file):
    owned, owner_errors = owners(files)
    used = {library.name: set() for library in LIBRARIES}
    unowned, unruled = [], []
    for path in files:
        package = owned.get(path)
        library = next((library for library in LIBRARIES if package
                        and re.fullmatch(library.packages, package)
                        and re.search(library.files, str(path))), None)
        if not package:
            unowned.append(str(path))
        elif not library:
            unruled.append(f"{path} (package {package})")
        else:
            used[library.name].add(package)
    if unowned:
        raise Failure("These files are linked into the plugin but belong to no Debian package, so "
                      "their licences are unknown:\n  " + "\n  ".join(unowned) + "\n"
                      + owner_errors)
    if unruled:
        raise Failure("These files are linked into the plugin, but package/notices.py has no rule "
                      "for their packages; add one with the copyright stanzas that cover them:\n  "
                      + "\n  ".join(unruled))

    libraries, bodies = [], []
    for library in LIBRARIES:
        packages = used[library.name]
        if not packages:
            continue
        body, texts, terms, package_list = "", set(), [], []
        for package in sorted(packages):
            package_list.append(package_facts(package))
            copyright_file = doc_dir / package / "copyright"
            text, licences = notice_text(library, package, copyright_file)
            terms += licences
            # Packages of one source (the GCC ones) share one copyright file: its text once.
            if text not in texts:
                texts.add(text)
                body += f"From {copyright_file}:\n\n{text}"
        libraries.append(linked.Library(library.name, " AND ".join(dict.fromkeys(terms)),
                                        tuple(package_list)))
        bodies.append(body)

    # The record first; each entry's heading is written from it.
    linked.write(linked_file, libraries)
    entries = "".join(f"{linked.entry_head(library)}\n{body}"
                      for library, body in zip(libraries, bodies))
    notices = PREAMBLE.format(names="\n  ".join(library.name for library in libraries)) + entries
    notices_file.write_text(notices.strip() + "\n", encoding="utf-8")


def main():
    arguments = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    arguments.add_argument("--map", required=True, type=Path, help="the executable's link map")
    arguments.add_argument("--build-dir", required=True, type=Path)
    arguments.add_argument("--source-dir", required=True, type=Path)
    arguments.add_argument("--notices", required=True, type=Path, help="notices file to write")
    arguments.add_argument("--linked", required=True, type=Path,
                           help=f"the record of the linked libraries to write ({linked.FILE_NAME}):"
                                " each with its packages, their sources and its licence as an "
                                "SPDX expression")
    arguments.add_argument("--doc-dir", type=Path, default=Path("/usr/share/doc"),
                           help="where the packages' copyright files are")
    args = arguments.parse_args()
    build_dir = Path(os.path.realpath(args.build_dir))
    source_dir = Path(os.path.realpath(args.source_dir))
    try:
        files = linked_files(args.map, build_dir, source_dir)
        write_notices(files, args.doc_dir, args.notices, args.linked)
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))


if __name__ == "__main__":
    main()
