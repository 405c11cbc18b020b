"""The pinned npm packages (tests/fixtures/npm-pinned.py) on a tarball that is not the pinned
one: a copy of the fixture's folder (NpmPackages), tarballs and node_modules as a run that passed
left them, with one byte of packageurl-js's tarball changed, is refused, the refusal names the
package, and no node_modules is left to use. The kept tarballs are all there, so npm is not
asked for anything.
"""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import release
import tamper


def npm_packages():
    """The folder the NpmPackages fixture fills: tarballs/ and node_modules/."""
    return release.folder("ORVANTA_NPM_PACKAGES")


class PinnedTarballs(unittest.TestCase):
    def test_a_tarball_with_one_byte_changed_is_refused_and_leaves_no_node_modules(self):
        release.work().mkdir(parents=True, exist_ok=True)
        folder = Path(tempfile.mkdtemp(prefix="npm-", dir=release.work()))
        self.addCleanup(shutil.rmtree, folder)
        for kept in ("tarballs", "node_modules"):
            shutil.copytree(npm_packages() / kept, folder / kept, symlinks=True)
        tarball = next(path for path in (folder / "tarballs").iterdir()
                       if path.name.startswith("packageurl-js-") and path.name.endswith(".tgz"))
        tamper.flipped(tarball, tarball, 100)
        fixtures = release.source_dir() / "tests" / "fixtures"
        run = subprocess.run(
            [sys.executable, str(fixtures / "npm-pinned.py"), str(fixtures / "npm-pins.txt"),
             str(folder)], capture_output=True, text=True)
        said = run.stdout + run.stderr
        self.assertNotEqual(run.returncode, 0, f"a changed tarball is used:\n{said}")
        self.assertIn("is not the pinned tarball of packageurl-js@", said)
        self.assertFalse((folder / "node_modules").exists(), "node_modules is left to use")
        self.assertFalse((folder / "node_modules.partial").exists(), "a part is left")


if __name__ == "__main__":
    unittest.main()
