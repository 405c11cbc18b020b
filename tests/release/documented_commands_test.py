"""The commands the README and docs/ give, run as typed, wherever they can run here: each block of
shell commands (a ```sh block) is read from its document and run whole by bash, stopping at the
first command that fails, from a folder laid out as a checkout's root, on packages made in this
run:

  build/package/plugin/   a copy of the package the case names: the one tools/package.sh made
                          (unsigned), or one the release fixture signed (signed-1) or signed and
                          time-stamped (stamped) with the throwaway CA and the suite's own
                          time-stamping authority
  build/windows           the MinGW tree (its plugin-facts.json and linked-libraries.json)
  package/, tools/        the checkout's

The folder's path holds a space, "+", parentheses, brackets and a non-ASCII letter, as a
checkout's may. A placeholder a command holds (<the CA's certificates>) is replaced, shell-quoted,
by the file it stands for, and each case names every placeholder of its block; the names in the
commands are typed as the docs give them, so a document that names a file the package does not
hold (the folder's and the archive's names come from plugin-facts.json) fails its case.

A line that cannot run here is left out of its block, named in the case with the reason, and
must still be in the block; a block none of whose commands can run here is named in UNRUNNABLE
with the reason. Every ```sh block of the README and docs/ is in one table or the other, so a
new block is run or said to be unrunnable.
"""
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from typing import NamedTuple

import release

DOCUMENTS = ("README.md", "docs")
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")
PLACEHOLDER = re.compile(r"<[^<>\n]+>")

# Why the commands that build or test are not run here: they make or run the very trees, package
# and suite this test is part of.
BUILDS = "it builds or tests the trees this test runs in, and runs in the suite's own stages"


class Case(NamedTuple):
    document: str
    first: str               # the start of the block's first line
    package: str             # "default", or the release fixture's package copied in its place
    expect: tuple            # words the commands' output must hold
    folder: str = "."        # where the block runs, from the checkout's root
    placeholders: dict = {}  # placeholder: what it stands for (a function of the case's folder)
    left_out: dict = {}      # the start of a line not run: why
    released: str = ""       # the release fixture's package whose archive lies in the root


def ca_file(_):
    return release.certificates() / "ca.pem"


def tsa_file(_):
    return release.authority("stamp")[1]


def unsigned_archive(_):
    """An archive made by a second run of the package step: what a rebuild compares with."""
    return release.archive(release.packages() / "unsigned")


CERTIFICATES = {"<the CA's certificates>": ca_file,
                "<the time-stamping authority's certificates>": tsa_file}

RUN = [
    Case("README.md", "sha256sum -c", "default", ("OK",), folder="build/package/plugin"),
    Case("docs/packaging.md", "git clone", "default", ("OK",),
         placeholders={"<the released archive>": unsigned_archive},
         left_out={"git clone": "it clones the published repository; the rebuild that follows "
                                "is the reproducible test's, in a copy of this checkout",
                   "tools/package.sh": BUILDS}),
    Case("docs/packaging.md", "osslsigncode verify", "stamped",
         ("Timestamp Server Signature verification: ok",), folder="build/package/plugin",
         placeholders={"<the CA's certificates>": ca_file,
                       "<the TSA's certificates>": tsa_file}),
    Case("docs/packaging.md", "mkdir released", "default", (), released="signed-1"),
    Case("docs/releasing.md", "(cd build/package/plugin && sha256sum -c", "stamped",
         (": OK", "signed by Common Name: Orvanta release test", ", time-stamped ",
          "the stack protector is linked in", "Fit to ship: "), placeholders=CERTIFICATES),
]

UNRUNNABLE = {
    ("README.md", "tools/demo.sh"): BUILDS,
    ("docs/packaging.md", "tools/package.sh   #"): BUILDS,
    ("docs/packaging.md", "ORVANTA_SIGN_PKCS12="): BUILDS + " (the signing tests run its step "
                                                   "with a throwaway certificate)",
    ("docs/running-by-hand.md", "tools/install-deps.sh native"): BUILDS,
    ("docs/running-by-hand.md", "cmake --build --preset plugin"): BUILDS,
    ("docs/running-by-hand.md", "tools/package.sh"):
        BUILDS + " (and it runs orvanta-host from the plugin preset's tree, build/plugin, which "
        "the suite does not make; the Wine-only tests play the same session on the package)",
    ("docs/releasing.md", "cmake --preset linux"): BUILDS,
    ("docs/static-analysis.md", "tools/tidy.sh"): BUILDS,
    ("docs/testing.md", "CI=true bash .ci/run"): BUILDS,
    ("docs/testing.md", 'cd "build/suite/'): BUILDS,
    ("docs/testing.md", "ctest --preset release -R"): BUILDS,
    ("docs/testing.md", "tools/test-bare-debian.sh"): BUILDS + " (in a minimal Debian root)",
    ("docs/windows.md", "tools/install-deps.sh native windows"): BUILDS,
}


def blocks(source):
    """{(document, first line): its lines} for each ```sh block of the README and docs/."""
    found = {}
    paths = [source / DOCUMENTS[0]] + sorted((source / DOCUMENTS[1]).glob("*.md"))
    for path in paths:
        document = path.relative_to(source).as_posix()
        lines, block, indent = path.read_text(encoding="utf-8").split("\n"), None, ""
        for line in lines:
            fence = FENCE.match(line)
            if fence and block is None:
                block, indent = ([] if fence[2] == "sh" else "other"), fence[1]
            elif fence:
                if block != "other" and block:
                    found[(document, block[0])] = block
                block = None
            elif isinstance(block, list):
                block.append(line[len(indent):] if line.startswith(indent) else line)
    return found


def find(found, document, first):
    named = [lines for (each, line), lines in found.items()
             if each == document and line.startswith(first)]
    if len(named) != 1:
        raise AssertionError(f"{len(named)} blocks of {document} begin with {first!r}")
    return named[0]


class DocumentedCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.found = blocks(release.source_dir())

    def checkout(self, case):
        """A folder laid out as a checkout's root, holding the case's package."""
        scratch = tempfile.mkdtemp(prefix="documented-", dir=release.work())
        self.addCleanup(shutil.rmtree, scratch)
        root = Path(scratch) / "c++ (docs) [1] ü"
        package = root / "build" / "package" / "plugin"
        package.parent.mkdir(parents=True)
        source = (release.default_package() if case.package == "default"
                  else release.packages() / case.package)
        shutil.copytree(source, package, symlinks=True,
                        ignore=shutil.ignore_patterns("*.log"))
        (root / "build" / "windows").symlink_to(release.package_tree())
        for name in ("package", "tools"):
            (root / name).symlink_to(release.source_dir() / name)
        if case.released:
            shutil.copy(release.archive(release.packages() / case.released), root)
        return root

    def script(self, case, lines, root):
        """The block as typed, but the lines left out, with its placeholders filled in."""
        kept = []
        for line in lines:
            if any(line.startswith(start) for start in case.left_out):
                continue
            kept.append(line)
        for start in case.left_out:
            self.assertTrue(any(line.startswith(start) for line in lines),
                            f"no line of the block begins with {start!r}, which the case leaves "
                            "out: take it out of the case")
        text = "\n".join(kept)
        for placeholder in set(PLACEHOLDER.findall(text)):
            self.assertIn(placeholder, case.placeholders,
                          f"the block holds {placeholder}, for which the case names no file")
            text = text.replace(placeholder,
                                shlex.quote(str(case.placeholders[placeholder](root))))
        return text

    def test_each_runnable_block_works_as_typed(self):
        for case in RUN:
            with self.subTest(f"{case.document}: {case.first}"):
                lines = find(self.found, case.document, case.first)
                root = self.checkout(case)
                script = self.script(case, lines, root)
                ran = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script],
                                     cwd=root / case.folder, capture_output=True, text=True)
                said = ran.stdout + ran.stderr
                self.assertEqual(ran.returncode, 0, f"in {root / case.folder}:\n{script}\n{said}")
                for words in case.expect:
                    self.assertIn(words, said, f"in {root / case.folder}:\n{script}\n{said}")

    def test_every_block_is_run_or_said_to_be_unrunnable(self):
        named = [(case.document, case.first) for case in RUN] + list(UNRUNNABLE)
        for (document, first_line) in self.found:
            with self.subTest(f"{document}: {first_line}"):
                matches = [each for each in named
                           if each[0] == document and first_line.startswith(each[1])]
                self.assertEqual(len(matches), 1,
                                 "each ```sh block is run here (RUN) or named with the reason it "
                                 "cannot be (UNRUNNABLE), once")
        for document, first in UNRUNNABLE:
            with self.subTest(f"{document}: {first}"):
                find(self.found, document, first)


if __name__ == "__main__":
    unittest.main()
