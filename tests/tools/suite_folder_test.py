#!/usr/bin/python3
"""Tests tools/suite-folder.sh on small git checkouts of its own, in a temporary folder: from a
path that lacks any of a space, "[", "]", "(", ")", "+" and a non-ASCII letter it mirrors the
checkout into build/suite/[orvanta] c++ (1) ü/ and runs the script there, keeping the mirror
true to the checkout from run to run without touching its build trees; from a path that holds
them all it runs the script in place; with --mirror FOLDER it only mirrors the checkout there.

  suite_folder_test.py <tools/suite-folder.sh>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ODD = "[orvanta] c++ (1) ü"
MIRROR = Path("build", "suite", ODD)

# The script run through suite-folder.sh: records where it ran, what it was given and what git
# says there.
SHOW = """#!/usr/bin/env bash
set -euo pipefail
{ printf '%s\\n' "$PWD" "$ORVANTA_SUITE_FOLDER" "$@"; git log -1 --format=%s; } >"$RECORD"
"""

SUITE_FOLDER = None  # the script under test, from the command line


def git(folder, *arguments):
    return subprocess.run(["git", "-C", str(folder), *arguments], check=True,
                          capture_output=True, text=True).stdout


def files_below(folder):
    """The files and links below `folder` as relative paths, without its build/ and .git."""
    found = set()
    for directory, subdirectories, names in os.walk(folder):
        if Path(directory) == folder:
            subdirectories[:] = [d for d in subdirectories if d not in ("build", ".git")]
            names = [n for n in names if n != ".git"]
        found |= {str(Path(directory, n).relative_to(folder)) for n in names}
        found |= {str(Path(directory, d).relative_to(folder)) for d in subdirectories
                  if Path(directory, d).is_symlink()}
    return found


class SuiteFolderTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="suite-folder-"))
        self.addCleanup(shutil.rmtree, self.work)
        self.record = self.work / "record"
        # The cases' own folders decide which kinds of character their paths hold.
        kinds = [c for c in " []()+" if c in str(self.work)] + [
            "non-ASCII" for _ in [0] if not str(self.work).isascii()]
        self.assertEqual(kinds, [], f"the temporary folder {self.work} holds these already")

    def checkout(self, folder):
        """A git checkout in `folder` with suite-folder.sh and the recording script, committed,
        and files of every kind git lists or ignores."""
        folder.mkdir(parents=True)
        git(folder, "init", "-q")
        (folder / "tools").mkdir()
        shutil.copy2(SUITE_FOLDER, folder / "tools" / "suite-folder.sh")
        # Which it runs first (the packages it needs are installed by the time this test runs).
        shutil.copy2(SUITE_FOLDER.parent / "install-deps.sh", folder / "tools" / "install-deps.sh")
        (folder / "tools" / "show.sh").write_text(SHOW)
        (folder / "tools" / "show.sh").chmod(0o755)
        (folder / ".gitignore").write_text("/build/\n*.log\n")
        (folder / "a dir [1] (x)").mkdir()
        (folder / "a dir [1] (x)" / "c++ *?.txt").write_text("tracked\n")
        (folder / "deleted.txt").write_text("deleted from the working tree\n")
        (folder / "changed.txt").write_text("as committed\n")
        (folder / "link").symlink_to("changed.txt")
        git(folder, "add", "-A")
        git(folder, "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
            "commit", "-q", "-m", "the commit")
        (folder / "deleted.txt").unlink()
        (folder / "changed.txt").write_text("as in the working tree\n")
        (folder / "untracked ü").mkdir()
        (folder / "untracked ü" / "new.txt").write_text("untracked\n")
        (folder / "ignored.log").write_text("ignored\n")
        (folder / "build").mkdir()
        (folder / "build" / "object").write_text("a build tree's\n")
        return folder

    def run_script(self, checkout, *arguments):
        """Runs tools/show.sh through suite-folder.sh; gives what it recorded."""
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("ORVANTA_SUITE_FOLDER", "GIT_OPTIONAL_LOCKS")}
        environment["RECORD"] = str(self.record)
        run = subprocess.run(["bash", str(checkout / "tools" / "suite-folder.sh"), "tools/show.sh",
                              *arguments], env=environment, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = self.record.read_text().splitlines()
        self.assertEqual(run.stdout, f"Running tools/show.sh in {lines[0]}\n")
        return lines

    def test_a_path_that_lacks_any_kind_is_mirrored_and_one_with_all_is_not(self):
        # Each path lacks one kind of character, but the last, which holds them all.
        paths = ["c++(1)[x]ü", "c++ (1) x]ü", "c++ (1) [xü", "c++ 1) [x]ü", "c++ (1 [x]ü",
                 "c (1) [x]ü", "c++ (1) [x]u", ODD]
        for number, name in enumerate(paths):
            with self.subTest(path=name):
                checkout = self.checkout(self.work / str(number) / name)
                ran = Path(self.run_script(checkout)[0])
                expected = checkout if name == ODD else checkout / MIRROR
                self.assertEqual(ran, expected)
                self.assertEqual((checkout / "build" / "suite").exists(), name != ODD)

    def test_the_mirror_holds_the_checkout_as_it_is_and_git_works_there(self):
        checkout = self.checkout(self.work / "plain")
        lines = self.run_script(checkout, "an argument", "[x] *")
        mirror = checkout / MIRROR
        self.assertEqual(lines, [str(mirror), str(mirror), "an argument", "[x] *", "the commit"])
        self.assertEqual(files_below(mirror), {
            ".gitignore", "tools/suite-folder.sh", "tools/install-deps.sh", "tools/show.sh",
            "a dir [1] (x)/c++ *?.txt",
            "changed.txt", "link", "untracked ü/new.txt"})
        for name in files_below(mirror):
            original, copy = checkout / name, mirror / name
            self.assertEqual(copy.is_symlink(), original.is_symlink(), name)
            if original.is_symlink():
                self.assertEqual(os.readlink(copy), os.readlink(original))
                continue
            self.assertEqual(copy.read_bytes(), original.read_bytes(), name)
            self.assertEqual(copy.stat().st_mtime_ns, original.stat().st_mtime_ns, name)
            self.assertEqual(copy.stat().st_mode, original.stat().st_mode, name)
        # git works on the mirror as its own working tree, not as a folder of the checkout's.
        self.assertEqual(git(mirror, "rev-parse", "--show-toplevel"), f"{mirror}\n")
        listing = ["ls-files", "--cached", "--others", "--exclude-standard"]
        self.assertEqual(git(mirror, *listing), git(checkout, *listing))

    def test_each_run_brings_the_mirror_up_to_date_and_leaves_its_build_trees(self):
        checkout = self.checkout(self.work / "plain")
        self.run_script(checkout)
        mirror = checkout / MIRROR
        (mirror / "build").mkdir()
        (mirror / "build" / "object").write_text("the mirror's build tree's\n")
        (mirror / "kept.log").write_text("ignored in the mirror\n")
        (mirror / "stray.txt").write_text("the checkout never had it\n")
        unchanged = (mirror / ".gitignore").stat().st_mtime_ns
        shutil.rmtree(checkout / "untracked ü")
        (checkout / "a dir [1] (x)" / "c++ *?.txt").unlink()
        (checkout / "changed.txt").write_text("changed again\n")
        os.utime(checkout / "changed.txt", ns=(10**18, 10**18))
        (checkout / "added.txt").write_text("added\n")

        self.run_script(checkout)
        self.assertEqual(files_below(mirror) - {"kept.log"},
                         files_below(checkout) - {"ignored.log"})
        self.assertFalse((mirror / "untracked ü").exists())
        self.assertFalse((mirror / "a dir [1] (x)").exists())
        self.assertEqual((mirror / "changed.txt").read_text(), "changed again\n")
        self.assertEqual((mirror / "changed.txt").stat().st_mtime_ns, 10**18)
        self.assertEqual((mirror / ".gitignore").stat().st_mtime_ns, unchanged)
        self.assertEqual((mirror / "build" / "object").read_text(), "the mirror's build tree's\n")
        self.assertEqual((mirror / "kept.log").read_text(), "ignored in the mirror\n")

    def test_mirror_alone_copies_into_the_folder_named_from_the_callers_and_runs_nothing(self):
        checkout = self.checkout(self.work / "plain")
        environment = {k: v for k, v in os.environ.items() if k != "ORVANTA_SUITE_FOLDER"}
        run = subprocess.run(["bash", str(checkout / "tools" / "suite-folder.sh"), "--mirror",
                              "c++ (copy) [ü]/orvanta"], cwd=self.work, env=environment,
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "")
        copy = self.work / "c++ (copy) [ü]" / "orvanta"
        self.assertEqual(files_below(copy), files_below(checkout) - {"ignored.log"})
        self.assertEqual((copy / "changed.txt").read_text(), "as in the working tree\n")
        self.assertEqual(git(copy, "rev-parse", "--show-toplevel"), f"{copy}\n")
        self.assertEqual(git(copy, "log", "-1", "--format=%s"), "the commit\n")
        self.assertFalse((checkout / "build" / "suite").exists(), "it made the suite's mirror")
        self.assertFalse(self.record.exists(), "it ran a script")


def main():
    global SUITE_FOLDER
    SUITE_FOLDER = Path(sys.argv.pop(1)).resolve()
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
