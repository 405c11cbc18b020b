"""cmake/wine-run.sh, which runs every Windows program of the cross tree's tests and their
discovery, on a prefix that is not there yet, as a fresh build's parallel test discovery meets
it: two test programs started through it at once both run and list their tests. Without one of
them making the prefix alone, one in two such starts failed ("wine: chdir to …/server-…: No such
file or directory"), so the test starts them on a fresh prefix several times.

    wine_run_test.py WINE_RUN WINE WORK PROGRAM PROGRAM
"""
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

ROUNDS = 6
BOUND = 120  # seconds for one round's two programs, a prefix made among them


class FreshPrefix(unittest.TestCase):
    def test_two_programs_started_at_once_both_run(self):
        wine_run, wine, work = sys.argv[1], sys.argv[2], Path(sys.argv[3])
        programs = sys.argv[4:6]
        for number in range(1, ROUNDS + 1):
            prefix = work / f"round {number}" / "wineprefix"
            shutil.rmtree(prefix.parent, ignore_errors=True)
            prefix.parent.mkdir(parents=True)
            environment = dict(os.environ, WINEPREFIX=str(prefix))
            with self.subTest(round=number):
                started = [subprocess.Popen(["/bin/sh", wine_run, wine, program,
                                             "--gtest_list_tests"],
                                            env=environment, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, text=True,
                                            start_new_session=True)
                           for program in programs]
                try:
                    for program, process in zip(programs, started):
                        said, _ = process.communicate(timeout=BOUND)
                        self.assertEqual(process.returncode, 0, f"{program}:\n{said}")
                        self.assertIn("Test.", said, f"{program} listed no tests:\n{said}")
                finally:
                    for process in started:
                        if process.poll() is None:
                            os.killpg(process.pid, 9)
                    server = str(Path(wine).with_name("wineserver"))
                    subprocess.run([server, "-k"], env=environment, capture_output=True)
                    subprocess.run([server, "-w"], env=environment, capture_output=True,
                                   timeout=BOUND)
            shutil.rmtree(prefix.parent, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
