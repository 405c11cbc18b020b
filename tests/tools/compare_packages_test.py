#!/usr/bin/python3
"""Tests tools/compare-packages.sh on small package folders of its own, under a path with a
space, brackets and a non-ASCII letter: the same names and bytes compare equal and print
nothing; a changed byte, a file or an empty folder on one side only differ (status 1, naming
it); and a name that is no folder, or a folder holding no file, on either side is no package
(status 2), so that two packages never made never compare equal.

  compare_packages_test.py <tools/compare-packages.sh>
"""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

COMPARE = None  # the script under test, from the command line


def package(folder):
    """A small package folder: a plugin folder with a file in a subfolder, and an archive."""
    (folder / "p [1].sdPlugin" / "bin").mkdir(parents=True)
    (folder / "p [1].sdPlugin" / "manifest ü.json").write_bytes(b'{"a": 1}\n')
    (folder / "p [1].sdPlugin" / "bin" / "p.exe").write_bytes(bytes(range(256)))
    (folder / "p.streamDeckPlugin").write_bytes(b"PK\x03\x04 archive")
    return folder


class ComparePackagesTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="compare packages [ü] "))
        self.addCleanup(shutil.rmtree, self.work)
        self.first = self.work / "first"
        self.second = self.work / "second"

    def compare(self):
        return subprocess.run([COMPARE, str(self.first), str(self.second)],
                              capture_output=True, text=True, timeout=60)

    def test_the_same_package_compares_equal_and_prints_nothing(self):
        package(self.first)
        package(self.second)
        result = self.compare()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_a_difference_is_named(self):
        def changed_byte(folder):
            (folder / "p [1].sdPlugin" / "bin" / "p.exe").write_bytes(bytes(range(255)) + b"x")

        def extra_file(folder):
            (folder / "p [1].sdPlugin" / "extra").write_bytes(b"")

        def empty_folder(folder):
            (folder / "p [1].sdPlugin" / "empty").mkdir()

        def missing_file(folder):
            (folder / "p.streamDeckPlugin").unlink()

        cases = [(changed_byte, "bin/p.exe and "),
                 (extra_file, "p [1].sdPlugin: extra"),
                 (empty_folder, "p [1].sdPlugin: empty"),
                 (missing_file, ": p.streamDeckPlugin")]
        for change, named in cases:
            for side in ("first", "second"):
                with self.subTest(change=change.__name__, side=side):
                    shutil.rmtree(self.first, ignore_errors=True)
                    shutil.rmtree(self.second, ignore_errors=True)
                    package(self.first)
                    package(self.second)
                    change(self.first if side == "first" else self.second)
                    result = self.compare()
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(named, result.stderr)

    def test_what_is_no_package_never_compares_equal(self):
        def missing(folder):
            pass

        def empty(folder):
            folder.mkdir()

        def only_folders(folder):
            (folder / "p [1].sdPlugin" / "bin").mkdir(parents=True)

        def a_file(folder):
            folder.write_bytes(b"not a folder")

        makes = [missing, empty, only_folders, a_file]
        for make in makes:
            for other in [package, make]:
                for first_is_bad in (True, False):
                    with self.subTest(bad=make.__name__, other=other.__name__,
                                      first_is_bad=first_is_bad):
                        for path in (self.first, self.second):
                            if path.is_dir():
                                shutil.rmtree(path)
                            elif path.exists():
                                path.unlink()
                        bad, good = ((self.first, self.second) if first_is_bad
                                     else (self.second, self.first))
                        make(bad)
                        other(good)
                        result = self.compare()
                        self.assertEqual(result.returncode, 2, result.stderr)
                        self.assertRegex(result.stderr,
                                         "^No (package folder at|file in the package folder) ")


if __name__ == "__main__":
    COMPARE = sys.argv.pop(1)
    unittest.main()
