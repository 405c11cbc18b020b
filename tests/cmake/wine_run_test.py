#!/usr/bin/python3
"""Tests cmake/wine-run.sh, the MinGW tree's emulator, with a Wine of its own: a script in a
folder whose path holds a space, brackets and a non-ASCII letter, beside a wineserver that does
nothing. Its Wine behaves as Wine does when the server drops a program before it runs (status 0,
not a word) for as many starts as a case says, and then runs the program: prints its arguments,
to each stream, and exits with the status the case gives.

  wine_run_test.py <cmake/wine-run.sh>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

RUNNER = None  # the script under test, from the command line

FAKE_WINE = """#!/bin/sh
# Sets up the prefix as Wine's first program does; then each start of a program counts itself,
# and the first DROPPED starts end as a dropped one does.
if [ "$1" = cmd ]; then : >"$WINEPREFIX/system.reg"; exit 0; fi
count="$WINEPREFIX/../starts"
echo x >>"$count"
[ "$(wc -l <"$count")" -le "$(cat "$WINEPREFIX/../dropped")" ] && exit 0
echo "ran $*"
echo "and wrote to the error stream" >&2
exit "$(cat "$WINEPREFIX/../status")"
"""
LIST = "--gtest_list_tests"


class WineRunTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="wine run [ü] "))
        self.addCleanup(shutil.rmtree, self.work)
        self.wine = self.work / "wine64"
        self.wine.write_text(FAKE_WINE, encoding="utf-8")
        (self.work / "wineserver").write_text("#!/bin/sh\nexit 0\n", encoding="utf-8")
        for program in (self.wine, self.work / "wineserver"):
            program.chmod(0o755)
        self.prefix = self.work / "prefix"
        self.program = self.work / "host tests.exe"
        self.program.write_bytes(b"MZ")

    def run_with(self, argument, dropped, status=3):
        (self.work / "dropped").write_text(str(dropped), encoding="utf-8")
        (self.work / "status").write_text(str(status), encoding="utf-8")
        (self.work / "starts").write_text("", encoding="utf-8")
        ran = subprocess.run(["/bin/sh", RUNNER, str(self.wine), str(self.program), argument],
                             capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, WINEPREFIX=str(self.prefix)))
        return ran, (self.work / "starts").read_text(encoding="utf-8").count("x")

    def test_a_program_that_runs_passes_on_its_streams_and_its_status(self):
        ran, starts = self.run_with("--gtest_filter=A.B", dropped=0)
        self.assertEqual((ran.returncode, ran.stdout, starts),
                         (3, f"ran {self.program} --gtest_filter=A.B\n", 1))
        self.assertEqual(ran.stderr, "and wrote to the error stream\n")
        self.assertTrue((self.prefix / "system.reg").is_file(), "the prefix is set up when missing")

    def test_a_dropped_start_is_named_and_the_program_started_again(self):
        ran, starts = self.run_with("--gtest_filter=A.B", dropped=2)
        self.assertEqual((ran.returncode, ran.stdout, starts),
                         (3, f"ran {self.program} --gtest_filter=A.B\n", 3))
        said = ran.stderr.splitlines()
        self.assertEqual(len(said), 3, ran.stderr)
        for start, line in enumerate(said[:2], 1):
            self.assertTrue(line.startswith(f"wine-run.sh: {self.program} never ran: Wine ended "
                                            "it with status 0 after "), line)
            self.assertTrue(line.endswith(f"(start {start} of 3)"), line)

    def test_a_program_that_never_runs_fails_after_three_starts(self):
        ran, starts = self.run_with("--gtest_filter=A.B", dropped=5)
        self.assertEqual((ran.returncode, ran.stdout, starts), (125, "", 3))
        self.assertIn("(start 3 of 3)", ran.stderr)

    def test_a_failed_listing_lists_one_case_that_fails_saying_why(self):
        """Whether the program never ran or ended badly: the listing succeeds with the one case,
        which fails naming the cause and leaves the program newer than the listing."""
        for dropped, status, cause in ((5, 0, "never ran"), (0, 7, "ended with status 7")):
            with self.subTest(cause):
                listed, _ = self.run_with(LIST, dropped=dropped, status=status)
                self.assertEqual((listed.returncode, listed.stdout),
                                 (0, "WineDidNotList.\n  host_tests\n"))
                os.utime(self.program, (0, 0))
                ran, starts = self.run_with("--gtest_filter=WineDidNotList.host_tests", 0)
                self.assertEqual((ran.returncode, starts), (1, 0))
                self.assertIn(cause, ran.stderr)
                self.assertGreater(self.program.stat().st_mtime, 0)
                self.assertFalse(Path(f"{self.program}.not-listed").exists())


if __name__ == "__main__":
    RUNNER = sys.argv.pop(1)
    unittest.main()
