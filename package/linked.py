"""The libraries linked into the executable, in one file with one writer and one reader:
linked-libraries.json in the MinGW tree, written by the notices step (notices.py) and read
through read() by the check of what ships, the bill of materials and the tests.

Each library has its name, its licence as an SPDX expression, and the Debian packages it came
from (each with its version, architecture, source package and the source's version).

The notices file heads each library's entry with entry_head(), and entry_text() finds that
entry again by the same head: the writer and every reader share the one rule, so nothing parses
the notices' headings back.
"""
import json
from typing import NamedTuple

from failure import Failure

FILE_NAME = "linked-libraries.json"
# The line above and below an entry's heading in the notices.
RULE = "=" * 80


class Package(NamedTuple):
    name: str
    version: str
    architecture: str
    source: str
    sourceVersion: str


class Library(NamedTuple):
    name: str
    licence: str
    packages: tuple


def heading(library):
    """The library's heading in the notices: its name and its packages with their versions."""
    packages = ", ".join(f"{package.name} {package.version}" for package in library.packages)
    return f"{library.name} ({packages})"


def entry_head(library):
    """The lines that open the library's entry in the notices: a rule, its heading, a rule."""
    return f"{RULE}\n{heading(library)}\n{RULE}\n"


def entry_text(notices, library):
    """The text of the library's entry in the notices (up to the next entry or the end), or
    None when the notices hold no entry opened by entry_head(library)."""
    text, head = "\n" + notices, "\n" + entry_head(library)
    start = text.find(head)
    if start < 0:
        return None
    return text[start + len(head):].split("\n" + RULE + "\n", 1)[0]


def write(path, libraries):
    document = {"libraries": [
        {"name": library.name, "licence": library.licence,
         "packages": [package._asdict() for package in library.packages]}
        for library in libraries]}
    path.write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


def read(path):
    """The libraries of a linked-libraries.json, in their order. A file that is missing, empty
    or not of this form is a Failure: the build did not say what it linked."""
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
        libraries = [Library(entry["name"], entry["licence"],
                             tuple(Package(**package) for package in entry["packages"]))
                     for entry in document["libraries"]]
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise Failure(f"{path} does not say what the executable links ({error}): the MinGW "
                      "tree's build writes it") from None
    if not libraries:
        raise Failure(f"{path} names no library: the build did not say what it linked")
    return libraries
