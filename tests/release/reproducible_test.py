"""The package rebuilt bit for bit from another folder: the checkout mirrored
(tools/suite-folder.sh --mirror) into a folder whose path holds a space, "+", parentheses,
brackets and a non-ASCII letter, packaged there by its own tools/package.sh at least a second
after the first package was made, and compared with it byte for byte
(tools/compare-packages.sh, which names what differs). Both packages date their files by the
same time: SOURCE_DATE_EPOCH when it is set, else the last commit's, read here once and given to
the copy's step.
"""
import math
import os
import shutil
import subprocess
import time
import unittest
from pathlib import Path

import release

# Seconds to wait for the clock to pass the second in which the first package was last written;
# more than that means the package is dated in the future.
CLOCK_BOUND = 10


def git(*arguments):
    """git in the source folder, which may itself be a mirror whose .git names the checkout's
    git folder; it reads, and never refreshes the index."""
    run = subprocess.run(["git", "-C", str(release.source_dir()), *arguments],
                         capture_output=True, text=True,
                         env=dict(os.environ, GIT_OPTIONAL_LOCKS="0"))
    if run.returncode != 0:
        raise AssertionError(f"git {' '.join(arguments)} failed:\n{run.stderr}")
    return run.stdout.strip()


def last_written(folder):
    """The modification time of the newest file below the folder, in seconds."""
    return max(path.stat().st_mtime for path in Path(folder).rglob("*") if path.is_file())


class Reproducible(unittest.TestCase):
    def test_the_package_made_in_another_folder_is_byte_for_byte_the_same(self):
        first = release.default_package()
        self.assertTrue(first.is_dir() and any(first.iterdir()),
                        f"no package in {first}: make it first (tools/package.sh)")
        folder = release.work() / "reproducible"
        shutil.rmtree(folder, ignore_errors=True)
        self.addCleanup(shutil.rmtree, folder, True)
        copy = folder / "c++ (copy) [ü]" / "orvanta"
        mirrored = subprocess.run(
            ["bash", str(release.source_dir() / "tools" / "suite-folder.sh"), "--mirror",
             str(copy)], capture_output=True, text=True)
        self.assertEqual(mirrored.returncode, 0, mirrored.stdout + mirrored.stderr)

        environment = {key: value for key, value in os.environ.items()
                       if key not in release.SIGNING_VARIABLES}
        environment.setdefault("SOURCE_DATE_EPOCH", git("log", "-1", "--format=%ct"))
        # The copy's files are a second newer at least: a step that took the time from them, or
        # from the clock, would show.
        made = math.floor(last_written(first))
        deadline = time.monotonic() + CLOCK_BOUND
        while math.floor(time.time()) <= made:
            self.assertLess(time.monotonic(), deadline,
                            f"the clock did not pass {made}, when {first} was last written, "
                            f"within {CLOCK_BOUND} s")
            time.sleep(0.1)

        packaged = subprocess.run(["bash", str(copy / "tools" / "package.sh")], cwd=copy,
                                  env=environment, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        self.assertEqual(packaged.returncode, 0,
                         f"packaging the copy in {copy} failed:\n{packaged.stdout[-4000:]}")
        second = copy / "build" / "package" / "plugin"
        compared = subprocess.run(
            [str(release.source_dir() / "tools" / "compare-packages.sh"), str(first),
             str(second)], capture_output=True, text=True)
        self.assertEqual(compared.returncode, 0,
                         f"not reproducible: the package made in {copy} differs from the one "
                         f"in {first}:\n{compared.stdout}{compared.stderr}")


if __name__ == "__main__":
    unittest.main()
