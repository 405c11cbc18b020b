#!/usr/bin/python3
"""Tests that every script a person or CI starts (each tools/*.sh and .ci/run) installs the
Debian packages it needs, through tools/install-deps.sh, before it runs any program that a
minimal Debian lacks. A minimal Debian is what debootstrap's minbase variant installs: the
packages of priority "required" (and apt, which is one).

Each script runs from a copy of the checkout's scripts in which tools/install-deps.sh is a
stand-in that records its groups and ends the run with status 97, with a PATH that holds only
the programs of this machine's packages of priority "required", and no other variable but HOME
(so no locale either). Every other program this machine has on its PATH is there too, as a
stand-in that records its name and fails as a missing program does: a script that runs git,
cmake, python3 or any other such program before it installs is named, even where it silences
the call and goes on (`git describe 2>/dev/null || echo unknown`). The few scripts that install nothing
run whole, and must pass, with that PATH: tools/compare-packages.sh on two small packages, and
tools/install-deps.sh itself on a group that is installed.

  install_first_test.py <checkout>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKOUT = None  # from the command line

STAND_IN = """#!/bin/bash
printf '%s\\n' "$*" >>"${0%/*}/../installed"
exit 97
"""
# A program a minimal Debian lacks: records its name in $HOME/ran and fails as a missing one does.
MISSING = """#!/bin/sh
printf '%s\\n' "${0##*/}" >>"$HOME/ran"
echo "${0##*/}: not on a minimal Debian" >&2
exit 127
"""
PATH_FOLDERS = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin")

# What a script is given, for those that need something to reach their installs.
ARGUMENTS = {"suite-folder.sh": ["tools/test.sh"]}
# The scripts that install nothing, each with what it is run on and must pass.
INSTALL_NOTHING = {"compare-packages.sh", "install-deps.sh"}


def required_programs():
    """The programs on this machine's PATH that packages of priority "required" ship, by name,
    with where each resolves to (alternatives and the merged /usr followed)."""
    listing = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\\t${Priority}\\t${db:Status-Status}\\n"],
        check=True, capture_output=True, text=True).stdout
    packages = [line.split("\t")[0] for line in listing.splitlines()
                if line.split("\t")[1:] == ["required", "installed"]]
    shipped = set()
    for line in subprocess.run(["dpkg-query", "-L", *packages], check=True,
                               capture_output=True, text=True).stdout.splitlines():
        if line.startswith("/") and os.path.isfile(line):
            shipped.add(os.path.realpath(line))
    programs = {}
    for folder in PATH_FOLDERS:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            real = os.path.realpath(os.path.join(folder, name))
            if name not in programs and real in shipped and os.access(real, os.X_OK):
                programs[name] = real
    return programs


class InstallFirstTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="install-first-"))
        cls.bin = cls.work / "bin"
        cls.bin.mkdir()
        cls.programs = required_programs()
        for name, real in cls.programs.items():
            (cls.bin / name).symlink_to(real)
        # Every other program on this machine's PATH, after them, as a recording stand-in.
        cls.missing = cls.work / "missing"
        cls.missing.mkdir()
        for folder in PATH_FOLDERS:
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                stand_in = cls.missing / name
                if name in cls.programs or stand_in.exists():
                    continue
                if os.access(os.path.join(folder, name), os.X_OK):
                    stand_in.write_text(MISSING)
                    stand_in.chmod(0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def run_bare(self, command, cwd):
        """Runs COMMAND as on a minimal Debian; gives its result and the programs it ran that
        such a Debian lacks, in order."""
        ran = self.work / "ran"
        ran.unlink(missing_ok=True)
        result = subprocess.run(command, cwd=cwd,
                                env={"PATH": f"{self.bin}:{self.missing}", "HOME": str(self.work)},
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        return result, ran.read_text().split() if ran.exists() else []

    def test_the_path_holds_what_minbase_has_and_not_what_it_lacks(self):
        for name in ("bash", "env", "dirname", "id", "grep", "sed", "tar", "find", "sort",
                     "dpkg-query", "apt-get"):
            self.assertIn(name, self.programs)
        for name in ("git", "cmake", "python3", "sudo", "wine64", "clang-format-14"):
            self.assertNotIn(name, self.programs)
        for name in ("git", "cmake", "python3"):
            self.assertTrue((self.missing / name).is_file(), f"no stand-in for {name}")

    def copy_of_scripts(self, name):
        """A folder with the checkout's scripts and the stand-in for tools/install-deps.sh."""
        folder = self.work / name
        (folder / "tools").mkdir(parents=True)
        (folder / ".ci").mkdir()
        for script in (CHECKOUT / "tools").glob("*.sh"):
            shutil.copy2(script, folder / "tools" / script.name)
        shutil.copy2(CHECKOUT / ".ci" / "run", folder / ".ci" / "run")
        stand_in = folder / "tools" / "install-deps.sh"
        stand_in.write_text(STAND_IN)
        stand_in.chmod(0o755)
        return folder

    def test_each_script_installs_before_it_uses_what_minbase_lacks(self):
        scripts = [Path(".ci", "run")] + sorted(
            Path("tools", script.name) for script in (CHECKOUT / "tools").glob("*.sh")
            if script.name not in INSTALL_NOTHING)
        self.assertIn(Path("tools", "test.sh"), scripts)
        for script in scripts:
            with self.subTest(script=str(script)):
                folder = self.copy_of_scripts(script.name)
                # As the documents start each: .ci/run through bash, the tools as programs.
                command = (["bash", str(script)] if script.parts[0] == ".ci"
                           else [str(script), *ARGUMENTS.get(script.name, [])])
                result, ran = self.run_bare(command, folder)
                output = result.stdout + result.stderr
                if script.name == "test-bare-debian.sh" and os.geteuid() != 0:
                    # It says it needs root, with nothing run before.
                    self.assertEqual(result.returncode, 2, output)
                    self.assertIn("needs root", output)
                    continue
                self.assertEqual(ran, [], f"{script} ran what a minimal Debian lacks before "
                                         f"tools/install-deps.sh:\n{output}")
                self.assertEqual(result.returncode, 97,
                                 f"{script} did not reach tools/install-deps.sh first:\n{output}")
                self.assertNotIn("command not found", output)
                self.assertTrue((folder / "installed").read_text().strip())

    def test_compare_packages_runs_on_what_minbase_has(self):
        folder = self.work / "compare"
        for side in ("first", "second"):
            (folder / side / "a b").mkdir(parents=True)
            (folder / side / "a b" / "file").write_bytes(b"bytes\n")
        result, ran = self.run_bare([str(CHECKOUT / "tools" / "compare-packages.sh"),
                                     str(folder / "first"), str(folder / "second")], folder)
        self.assertEqual((result.returncode, result.stdout, result.stderr, ran), (0, "", "", []))

    def test_install_deps_runs_on_what_minbase_has(self):
        # The group every run installs first; the suite runs after it is installed, so nothing
        # is missing and nothing is installed here.
        result, ran = self.run_bare([str(CHECKOUT / "tools" / "install-deps.sh"), "native"],
                                    self.work)
        self.assertEqual((result.returncode, result.stdout, result.stderr, ran), (0, "", "", []))


if __name__ == "__main__":
    CHECKOUT = Path(sys.argv.pop(1)).resolve()
    unittest.main()
